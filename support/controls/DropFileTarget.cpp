/*
 * Turns drags of local files and URLs into a list of inputs for a callback. An event filter on the
 * target widget runs DroppedInputsOf on each drag event and again on the drop, so what is accepted
 * while hovering follows the same rule as what is delivered.
 */
#include "controls/DropFileTarget.h"

#include "core/Paths.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace kel {

QStringList DroppedInputsOf(const QMimeData* data) {
  QStringList inputs;
  if (!data) return inputs;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) inputs << url.toLocalFile();
    else if (NamesUrl(url.toString().toStdString())) inputs << QString::fromUtf8(url.toEncoded());
  }
  // A URL selected as text in a browser's address bar or a page.
  const QString text = data->hasUrls() ? QString() : data->text().trimmed();
  // Text counts only when the drag has no URL list, and only as a single line, so one link is not
  // added twice.
  if (!text.contains(QLatin1Char('\n')) && NamesUrl(text.toStdString())) inputs << text;
  return inputs;
}

TDropFileTarget::TDropFileTarget(QWidget& target, TDrop onDrop) : QObject(&target), FOnDrop(std::move(onDrop)) {
  target.setAcceptDrops(true);
  target.installEventFilter(this);
}

bool TDropFileTarget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DroppedInputsOf(drag->mimeData()).isEmpty()) {
        drag->ignore();
      } else {
        // Copy is set whatever action the source proposed, since a source told "move" may delete
        // its files afterwards.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      // Returning true, even after a refusal, keeps the event from the widget's own handlers.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList files = DroppedInputsOf(drop->mimeData());
      if (files.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      FOnDrop(files);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace kel
