// ImageMain: the picture box. It shows the picture fitted to the box or at a
// zoom level from the fitted size to 4x, scrolled with its scroll bars or
// by dragging with the left button, and paints only what the box shows,
// from the picture or from its reduced copies, so no widget is ever as large
// as the scaled picture. A run draws into the picture on its own thread
// meanwhile: the box reads it under the picture's shared lock. It reports
// the picture pixel under the pointer, when the pointer leaves the picture,
// right clicks, and changes of zoom.
#pragma once

#include "conversion/Picture.h"
#include "window/PicturePyramid.h"
#include "window/PictureZoom.h"

#include <QAbstractScrollArea>
#include <QPoint>

#include <optional>
#include <string>

class TPictureImage : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TPictureImage(QWidget* parent = nullptr);

  // Shows `picture` as it is at each paint, so what a run draws into it
  // shows as soon as Changed() is called. Not owned; must outlive the showing.
  void ShowLive(const orbicast::TSharedPicture* picture);
  // Shows a copy of `picture`; later changes to it do not show.
  void ShowCopy(const orbicast::TSharedPicture& picture);
  // The picture shown has been drawn into, perhaps recreated at another
  // size: its reduced copies are made afresh and it is painted again. A
  // picture of another size is placed as a new one (Centre).
  void Changed();
  // Places the picture as a new one: centred at the zoom in use.
  void Centre();

  const orbicast::TSharedPicture* Shown() const { return FShown; }
  // The size of the picture shown; empty while there is none.
  QSize ShownPictureSize() const { return FPictureSize; }

  orbicast::TZoom Zoom() const { return FZoom; }
  // The picture's scale now: device pixels per picture pixel.
  double Scale() const { return FX.Scale; }
  std::string ZoomText() const;
  // Sets the zoom around the view's centre (as it is at start).
  void SetZoom(const orbicast::TZoom& zoom);
  void FitPicture();
  void ShowActualSize();
  // Steps up (positive) or down the zoom levels around the pointer when it
  // is over the picture box, else around the box's centre.
  void StepZoom(int steps);

  // The viewport's pixels that the picture covers, in the viewport's
  // coordinates; empty while there is no picture.
  QRect PictureRectInView() const;
  // The picture pixel under a point of the viewport; nothing off the picture.
  std::optional<QPoint> PicturePixelAt(const QPointF& position) const;

 signals:
  void PointerMoved(QPoint picturePixel);
  void PointerLeft();
  void ContextPopup();
  void ZoomChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  double DeviceScale() const { return devicePixelRatioF(); }
  QSize ViewDevice() const;
  QSize OuterDevice() const;
  double FitNow() const;
  // Scale and edges anew for the view's size; centred when `centre`.
  void Relayout(bool centre);
  // The new zoom keeps the picture point at `anchor` (device pixels of the
  // viewport) where it is.
  void ZoomTo(const orbicast::TZoom& zoom, QPointF anchor);
  QPointF ZoomAnchor() const;
  void UpdateBars();
  void ReportPointer();
  void PaintPicture(QPainter& painter, const QRect& exposed);

  const orbicast::TSharedPicture* FShown = nullptr;
  orbicast::TSharedPicture FCopy;
  orbicast::TPicturePyramid FPyramid;
  QSize FPictureSize;
  orbicast::TZoom FZoom;
  orbicast::TAxisPlace FX, FY;
  bool FSettingBars = false;
  std::optional<QPointF> FPointer;  // over the viewport, in its coordinates
  std::optional<QPointF> FDragFrom;
  QPointF FDragEdges;
  int FWheelEighths = 0;  // a wheel's turn not yet a whole step
};
