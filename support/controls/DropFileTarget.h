// Files dragged from the file manager onto a widget: accepted with the copy
// action when they include local files, and handed over as full paths,
// first file first. Other drags (text, remote URLs) are refused.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace kel {

// The local files of a drag, in the order given.
QStringList LocalFilesOf(const QMimeData* data);

class TDropFileTarget : public QObject {
  Q_OBJECT

 public:
  using TDrop = std::function<void(const QStringList& files)>;

  // Makes `target` accept drops; `target` owns this object.
  TDropFileTarget(QWidget& target, TDrop onDrop);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDrop FOnDrop;
};

}  // namespace kel
