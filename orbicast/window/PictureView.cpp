/*
 * Shows a picture that a run may still be changing, and lets the user pan, zoom and read the pixel
 * under the pointer. FX and FY hold each axis's extent, scale and the place of the picture's left
 * or top edge, in device pixels of the viewport. Zooming, dragging, scrolling and resizing change
 * these places, and the painting, the scroll bars and the pointer readout are worked out from
 * them. Changed has to follow a change of the picture: it rebuilds the reduced copies and lays out
 * again.
 */
#include "window/PictureView.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <tuple>

namespace {

bool IsEmpty(const orbicast::TPicture& picture) { return picture.Width <= 0 || picture.Height <= 0; }

// One wheel notch, in eighths of a degree.
constexpr int kWheelStep = 120;

// The pixels of `picture` in [left, right) x [top, bottom) as an image,
// without copying them: valid while the picture's lock is held. Only this
// part is ever converted for painting, never the whole picture.
QImage WrappedPart(const orbicast::TPicture& picture, int left, int top, int right, int bottom) {
  // The stride is the whole picture's row length, not the part's, so each image line starts one
  // picture row further down.
  return QImage(picture.Row(top) + static_cast<std::size_t>(left) * orbicast::TPicture::kBytesPerPixel, right - left,
                bottom - top, static_cast<qsizetype>(picture.RowBytes()), QImage::Format_BGR888);
}

}  // namespace

// Tracking is on so that moves arrive with no button pressed; the readout depends on them.
TPictureImage::TPictureImage(QWidget* parent) : QAbstractScrollArea(parent) {
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  viewport()->setCursor(Qt::CrossCursor);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

// Keeps the pointer only, so the picture has to outlive its showing here; null shows nothing. An
// earlier copy's pixels are dropped.
void TPictureImage::ShowLive(const orbicast::TSharedPicture* picture) {
  FShown = picture;
  FCopy.Picture = orbicast::TPicture{};
  Changed();
}

void TPictureImage::ShowCopy(const orbicast::TSharedPicture& picture) {
  // Showing the view's own copy again must not empty it first, as the steps below would.
  if (&picture != &FCopy) {
    const std::shared_lock<std::shared_mutex> reading(picture.Lock);
    FCopy.Picture = orbicast::TPicture{};  // the old bytes go before the new ones come
    FCopy.Picture = picture.Picture;
  }
  FShown = &FCopy;
  Changed();
}

// The lock ends with the inner block, before the layout and the signals, so a slot that locks the
// picture itself does not lock it twice on one thread. The place in view is centred anew only when
// the size differs; new pixels at the same size leave it where the user put it.
void TPictureImage::Changed() {
  QSize size;
  if (FShown) {
    // The run waits meanwhile: one read of the picture.
    const std::shared_lock<std::shared_mutex> reading(FShown->Lock);
    const orbicast::TPicture& picture = FShown->Picture;
    if (IsEmpty(picture)) FPyramid.Clear();
    else FPyramid.Build(picture);
    if (!IsEmpty(picture)) size = QSize(picture.Width, picture.Height);
  } else {
    FPyramid.Clear();
  }
  const bool resized = size != FPictureSize;
  FPictureSize = size;
  Relayout(resized);
  if (resized) emit ZoomChanged();  // a fitted zoom's figure follows the picture
  ReportPointer();
}

void TPictureImage::Centre() { Relayout(true); }

// The layout counts in device pixels: a viewport 401 wide at a scale of 1.5 is 602 across.
QSize TPictureImage::ViewDevice() const {
  const double scale = DeviceScale();
  return QSize(static_cast<int>(std::lround(viewport()->width() * scale)),
               static_cast<int>(std::lround(viewport()->height() * scale)));
}

QSize TPictureImage::OuterDevice() const {
  const double scale = DeviceScale();
  return QSize(static_cast<int>(std::lround(width() * scale)), static_cast<int>(std::lround(height() * scale)));
}

double TPictureImage::FitNow() const {
  const QSize view = ViewDevice();
  return orbicast::FitScale(FPictureSize.width(), FPictureSize.height(), view.width(), view.height());
}

std::string TPictureImage::ZoomText() const { return orbicast::ZoomText(FZoom, FitNow()); }

// Places the picture in the middle, or keeps what is at the middle of the view there when the
// window or the scale changes.
void TPictureImage::Relayout(bool centre) {
  const QSize view = ViewDevice(), outer = OuterDevice();
  const double scale = orbicast::ScaleOf(FZoom, FitNow());
  const bool rescaled = scale != FX.Scale;
  FX.Extent = FPictureSize.width();
  FY.Extent = FPictureSize.height();
  if (centre) {
    FX.Edge = orbicast::CentredEdge(scale, FX.Extent, view.width(), outer.width());
    FY.Edge = orbicast::CentredEdge(scale, FY.Extent, view.height(), outer.height());
  } else {
    FX.Edge = orbicast::EdgeZoomedAround(FX, scale, view.width() / 2.0, view.width());
    FY.Edge = orbicast::EdgeZoomedAround(FY, scale, view.height() / 2.0, view.height());
  }
  // Set after the edges: EdgeZoomedAround is handed FX and FY while they still hold the old scale.
  FX.Scale = FY.Scale = scale;
  UpdateBars();
  viewport()->update();
  // A fitted scale follows the window, so its figure has to be told anew; a chosen zoom stays as
  // it is.
  if (rescaled && FZoom.Fit) emit ZoomChanged();
}

void TPictureImage::SetZoom(const orbicast::TZoom& zoom) {
  const QSize view = ViewDevice();
  ZoomTo(zoom, QPointF(view.width() / 2.0, view.height() / 2.0));
}

void TPictureImage::FitPicture() { ZoomTo({true, 0}, ZoomAnchor()); }

void TPictureImage::ShowActualSize() { ZoomTo({false, 0}, ZoomAnchor()); }

void TPictureImage::StepZoom(int steps) { ZoomTo(orbicast::StepZoom(FZoom, FitNow(), steps), ZoomAnchor()); }

// Key zooms hold the point under the pointer, or the middle of the view when the pointer is
// elsewhere.
QPointF TPictureImage::ZoomAnchor() const {
  if (FPointer) return *FPointer * DeviceScale();
  const QSize view = ViewDevice();
  return QPointF(view.width() / 2.0, view.height() / 2.0);
}

// Changes the zoom around `anchor`, given in device pixels. The pointer is reported at the end
// because another picture pixel may now lie under it although it has not moved.
void TPictureImage::ZoomTo(const orbicast::TZoom& zoom, QPointF anchor) {
  const QSize view = ViewDevice();
  const double scale = orbicast::ScaleOf(zoom, FitNow());
  FZoom = zoom;
  FX.Edge = orbicast::EdgeZoomedAround(FX, scale, anchor.x(), view.width());
  FY.Edge = orbicast::EdgeZoomedAround(FY, scale, anchor.y(), view.height());
  FX.Scale = FY.Scale = scale;
  UpdateBars();
  viewport()->update();
  emit ZoomChanged();
  ReportPointer();
}

void TPictureImage::UpdateBars() {
  // Setting a bar can call scrollContentsBy, which would replace an edge that has a fraction with
  // the bar's whole number; the flag makes it return at once.
  FSettingBars = true;
  const QSize view = ViewDevice();
  const double scale = DeviceScale();
  for (auto [bar, place, extent] : {std::tuple{horizontalScrollBar(), &FX, view.width()},
                                    std::tuple{verticalScrollBar(), &FY, view.height()}}) {
    // A picture shown 1000.4 wide in a view of 600 gives a range of 401; an edge at -150 puts the
    // bar at 150. A picture that fits has range 0.
    const int range = std::max(0, static_cast<int>(std::ceil(place->Shown())) - extent);
    bar->setRange(0, range);
    bar->setPageStep(extent);
    bar->setSingleStep(static_cast<int>(20 * scale));
    bar->setValue(static_cast<int>(std::lround(-place->Edge)));
  }
  FSettingBars = false;
}

// An axis whose bar has no range keeps its edge: the bar stands at 0 there, which says nothing of
// where a smaller picture was placed.
void TPictureImage::scrollContentsBy(int, int) {
  if (FSettingBars) return;
  const QSize view = ViewDevice();
  if (horizontalScrollBar()->maximum() > 0)
    FX.Edge = orbicast::HeldEdge(-horizontalScrollBar()->value(), FX.Scale, FX.Extent, view.width());
  if (verticalScrollBar()->maximum() > 0)
    FY.Edge = orbicast::HeldEdge(-verticalScrollBar()->value(), FY.Scale, FY.Extent, view.height());
  viewport()->update();
  ReportPointer();
}

void TPictureImage::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  Relayout(false);
}

// The corners are the first and last pixels touched, both included: an edge at 10.5 with 100 shown
// covers device pixels 10 to 110, which at a scale of 2 are the viewport's 5 to 55.
QRect TPictureImage::PictureRectInView() const {
  if (FPictureSize.isEmpty()) return {};
  const double scale = DeviceScale();
  const auto first = [](const orbicast::TAxisPlace& place) { return std::floor(place.Edge); };
  const auto last = [](const orbicast::TAxisPlace& place) { return std::ceil(place.Edge + place.Shown()) - 1; };
  // Device pixels to the viewport's own, rounded to those that touch it.
  return QRect(QPoint(static_cast<int>(std::floor(first(FX) / scale)), static_cast<int>(std::floor(first(FY) / scale))),
               QPoint(static_cast<int>(std::floor(last(FX) / scale)), static_cast<int>(std::floor(last(FY) / scale))));
}

// Rounds down rather than towards zero, so a position of -0.5 becomes -1 and not the first pixel.
// Gives nothing when either axis misses the picture.
std::optional<QPoint> TPictureImage::PicturePixelAt(const QPointF& position) const {
  const double scale = DeviceScale();
  const auto x = orbicast::PicturePixelAt(FX, static_cast<int>(std::floor(position.x() * scale)));
  const auto y = orbicast::PicturePixelAt(FY, static_cast<int>(std::floor(position.y() * scale)));
  if (!x || !y) return std::nullopt;
  return QPoint(*x, *y);
}

// Called also when the picture moves under a resting pointer, by scrolling, zooming or new pixels.
void TPictureImage::ReportPointer() {
  if (!FPointer) return;
  if (const auto pixel = PicturePixelAt(*FPointer)) emit PointerMoved(*pixel);
  else emit PointerLeft();
}

void TPictureImage::paintEvent(QPaintEvent* event) {
  if (!FShown || FPictureSize.isEmpty()) return;
  QPainter painter(viewport());
  // Device pixels from here on: at 1:1 one device pixel is one picture pixel.
  const double scale = DeviceScale();
  painter.scale(1 / scale, 1 / scale);
  const QRectF exposed(event->rect().x() * scale, event->rect().y() * scale, event->rect().width() * scale,
                       event->rect().height() * scale);
  // Rounded outwards, so that no partly exposed device pixel is left unpainted.
  PaintPicture(painter, exposed.toAlignedRect());
}

// Draws the exposed part from the kept level that suits the scale: at a zoom of 0.2, level 2 is a
// quarter of the size and is drawn at 0.8.
void TPictureImage::PaintPicture(QPainter& painter, const QRect& exposed) {
  const int level = FPyramid.KeptLevelAtMost(orbicast::PyramidLevelFor(FX.Scale, FPyramid.Levels()));
  const double factor = std::ldexp(1.0, level), levelScale = FX.Scale * factor;
  // Held to the end of the method when the picture itself is read, because the image drawn below
  // shares its bytes. Painting from a reduced copy does not hold up the run.
  std::shared_lock<std::shared_mutex> reading(FShown->Lock, std::defer_lock);
  if (level == 0) reading.lock();  // the reduced copies are the view's own
  const orbicast::TPicture& source = level == 0 ? FShown->Picture : FPyramid.Reduced(level);
  // The source pixels that cover the exposed part, whatever size the
  // picture has now (a run may have recreated it since the last Changed).
  const auto from = [&](double screen, double edge, int extent) {
    return std::clamp(static_cast<int>(std::floor((screen - edge) / levelScale)), 0, extent);
  };
  const auto to = [&](double screen, double edge, int extent) {
    return std::clamp(static_cast<int>(std::ceil((screen - edge) / levelScale)), 0, extent);
  };
  // QRect's right and bottom are the last pixels inside, hence the + 1. With the edge at -30 and a
  // level scale of 0.5, exposed pixels 10 to 109 need source columns 80 up to, but not including,
  // 280.
  const int left = from(exposed.left(), FX.Edge, source.Width), right = to(exposed.right() + 1, FX.Edge, source.Width);
  const int top = from(exposed.top(), FY.Edge, source.Height), bottom = to(exposed.bottom() + 1, FY.Edge, source.Height);
  if (left >= right || top >= bottom) return;
  // Spans whole source pixels, so it may reach a little past the exposed part; this keeps partial
  // repaints in line with what is already on screen.
  const QRectF target(FX.Edge + left * levelScale, FY.Edge + top * levelScale, (right - left) * levelScale,
                      (bottom - top) * levelScale);
  // Smooths only when shrinking; enlarged pixels keep their hard borders.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, levelScale < 1);
  painter.drawImage(target, WrappedPart(source, left, top, right, bottom));
}

void TPictureImage::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FDragFrom = event->position();
    // A drag is measured from the edges at the press, not from the last move: after pulling past a
    // limit, the picture returns to its place when the pointer does.
    FDragEdges = QPointF(FX.Edge, FY.Edge);
    viewport()->setCursor(Qt::ClosedHandCursor);
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void TPictureImage::mouseMoveEvent(QMouseEvent* event) {
  FPointer = event->position();
  if (FDragFrom && (event->buttons() & Qt::LeftButton)) {
    const QSize view = ViewDevice();
    const QPointF moved = (event->position() - *FDragFrom) * DeviceScale();
    FX.Edge = orbicast::HeldEdge(FDragEdges.x() + moved.x(), FX.Scale, FX.Extent, view.width());
    FY.Edge = orbicast::HeldEdge(FDragEdges.y() + moved.y(), FY.Scale, FY.Extent, view.height());
    UpdateBars();
    viewport()->update();
  }
  ReportPointer();
  QAbstractScrollArea::mouseMoveEvent(event);
}

void TPictureImage::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FDragFrom.reset();
    viewport()->setCursor(Qt::CrossCursor);
  }
  QAbstractScrollArea::mouseReleaseEvent(event);
}

// Without Ctrl the wheel scrolls as usual; with it, the zoom steps around the pointer.
void TPictureImage::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(event);
    return;
  }
  event->accept();
  FPointer = event->position();
  // Fine-grained wheels send parts of a notch: whole notches make steps.
  FWheelEighths += event->angleDelta().y();
  // The division drops the fraction and the rest is carried over: three turns of 50 make 150,
  // which is one step with 30 left for the next.
  const int steps = FWheelEighths / kWheelStep;
  FWheelEighths -= steps * kWheelStep;
  if (steps != 0) ZoomTo(orbicast::StepZoom(FZoom, FitNow(), steps), *FPointer * DeviceScale());
}

void TPictureImage::leaveEvent(QEvent* event) {
  FPointer.reset();
  emit PointerLeft();
  QAbstractScrollArea::leaveEvent(event);
}

// Forgetting the pointer here also sends later key zooms to the middle of the view.
bool TPictureImage::viewportEvent(QEvent* event) {
  // Leaving the viewport for a scroll bar leaves the picture too.
  if (event->type() == QEvent::Leave) {
    FPointer.reset();
    emit PointerLeft();
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TPictureImage::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted, so that the event does not go on to the parent widget.
  event->accept();
  emit ContextPopup();
}
