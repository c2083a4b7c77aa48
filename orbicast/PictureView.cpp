/*
 * Paints through one pointer either a picture owned elsewhere, which a run may be drawing into, or
 * the widget's own copy. Both ways of showing end in Changed, which fits the widget to the picture
 * and requests a paint. Sizing and painting each take the picture's lock shared, so neither may be
 * called with that lock already held.
 */
#include "PictureView.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <mutex>

namespace {

bool IsEmpty(const orbicast::TPicture& picture) { return picture.Width <= 0 || picture.Height <= 0; }

// The picture's bytes as an image, without copying them: valid while the
// picture's lock is held.
QImage Wrapped(const orbicast::TPicture& picture) {
  // The row length is passed because QImage otherwise expects rows aligned to 4 bytes, and these
  // are packed.
  return QImage(picture.Bytes.data(), picture.Width, picture.Height, static_cast<qsizetype>(picture.RowBytes()),
                QImage::Format_BGR888);
}

}  // namespace

TPictureImage::TPictureImage(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  resize(kDesignSize);
}

void TPictureImage::ShowLive(const orbicast::TSharedPicture* picture) {
  FShown = picture;
  FCopy.Picture = orbicast::TPicture{};
  Changed();
}

void TPictureImage::ShowCopy(const orbicast::TSharedPicture& picture) {
  // Copying FCopy onto itself would clear the bytes before they are read.
  if (&picture != &FCopy) {
    const std::shared_lock<std::shared_mutex> reading(picture.Lock);
    FCopy.Picture = orbicast::TPicture{};  // the old bytes go before the new ones come
    FCopy.Picture = picture.Picture;
  }
  FShown = &FCopy;
  Changed();
}

void TPictureImage::Changed() {
  resize(ShownSize());
  update();
}

QSize TPictureImage::ShownSize() const {
  if (!FShown) return kDesignSize;
  const std::shared_lock<std::shared_mutex> reading(FShown->Lock);
  const orbicast::TPicture& picture = FShown->Picture;
  if (IsEmpty(picture)) return kDesignSize;
  // One device pixel per picture pixel, whatever the screen's scale.
  const double scale = devicePixelRatioF();
  // Rounded up so that no edge pixel is lost: 1001 pixels at scale 2 need 501.
  return QSize(static_cast<int>(std::ceil(picture.Width / scale)), static_cast<int>(std::ceil(picture.Height / scale)));
}

QPoint TPictureImage::PicturePixelAt(const QPointF& position) const {
  const double scale = devicePixelRatioF();
  // Floor, unlike a bare cast, keeps points left of or above the widget negative: -0.5 gives -1,
  // not 0.
  return QPoint(static_cast<int>(std::floor(position.x() * scale)), static_cast<int>(std::floor(position.y() * scale)));
}

void TPictureImage::paintEvent(QPaintEvent* event) {
  if (!FShown) return;
  // Held until the draw ends, since the wrapped image borrows the picture's bytes.
  const std::shared_lock<std::shared_mutex> reading(FShown->Lock);
  if (IsEmpty(FShown->Picture)) return;
  QImage image = Wrapped(FShown->Picture);
  image.setDevicePixelRatio(devicePixelRatioF());
  QPainter painter(this);
  // Only the exposed part: a full tile is far larger than the view.
  const QRect exposed = event->rect();
  const double scale = devicePixelRatioF();
  // In picture pixels: at scale 2, an exposed 200 x 100 at (100, 50) reads 400 x 200 from (200,
  // 100).
  const QRectF source(exposed.x() * scale, exposed.y() * scale, exposed.width() * scale, exposed.height() * scale);
  painter.drawImage(QRectF(exposed), image, source);
}

void TPictureImage::mouseMoveEvent(QMouseEvent* event) {
  emit PointerMoved(PicturePixelAt(event->position()));
  QWidget::mouseMoveEvent(event);
}

void TPictureImage::leaveEvent(QEvent* event) {
  emit PointerLeft();
  QWidget::leaveEvent(event);
}

void TPictureImage::contextMenuEvent(QContextMenuEvent* event) {
  // Accepted, so that the event does not go on to the parent widget.
  event->accept();
  emit ContextPopup();
}
