// ImageMain: the picture at one screen pixel per picture pixel, sized to the
// picture, inside the main window's scroll box. A run draws into the picture
// on its own thread meanwhile: the view reads it under the picture's lock. It reports where the pointer
// is in picture pixels, when it leaves, and right clicks.
#pragma once

#include "Picture.h"

#include <QPoint>
#include <QWidget>

class TPictureImage : public QWidget {
  Q_OBJECT

 public:
  // The size it keeps while there is no picture to show.
  static constexpr QSize kDesignSize{177, 81};

  explicit TPictureImage(QWidget* parent = nullptr);

  // Shows `picture` as it is at each paint, so what a run draws into it
  // shows as soon as Changed() is called; each paint reads it under its
  // shared lock. Not owned; must outlive the showing.
  void ShowLive(const orbicast::TSharedPicture* picture);
  // Shows a copy of `picture`; later changes to it do not show.
  void ShowCopy(const orbicast::TSharedPicture& picture);
  // The picture shown has been drawn into: resize to it and repaint.
  void Changed();

  const orbicast::TSharedPicture* Shown() const { return FShown; }

  // The picture pixel under a point of this widget (device pixels may be
  // smaller than the widget's own).
  QPoint PicturePixelAt(const QPointF& position) const;

 signals:
  void PointerMoved(QPoint picturePixel);
  void PointerLeft();
  void ContextPopup();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QSize ShownSize() const;

  const orbicast::TSharedPicture* FShown = nullptr;
  orbicast::TSharedPicture FCopy;
};
