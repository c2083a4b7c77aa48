// Files dragged from the file manager onto a widget, and URLs dragged from a
// browser (a link, or its text): accepted with the copy action and handed
// over, local files as full paths and URLs as they are, first one first.
// Other drags are refused.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace kel {

// The inputs of a drag, in the order given: local files and URLs
// (http://, https://, s3://; what the run cannot read it says so).
QStringList DroppedInputsOf(const QMimeData* data);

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
