#include "kelMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace kel {

TMessageSink MessageBoxSink(QWidget* parent) {
  // The parent may be gone by the time a late message comes.
  return [owner = QPointer<QWidget>(parent)](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, owner.data());
    box.exec();
  };
}

}  // namespace kel
