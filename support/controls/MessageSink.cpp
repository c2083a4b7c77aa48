#include "controls/MessageSink.h"

#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <iostream>

namespace kel {

TMessageSink MessageBoxSink(QWidget* parent) {
  // The parent may be gone by the time a late message comes.
  return [owner = QPointer<QWidget>(parent)](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, owner.data());
    box.exec();
  };
}

TSettingsNoticeBox::TSettingsNoticeBox() {
  SetSettingsNotice([this](const std::string& text) {
    std::cerr << text << std::endl;
    FNotice = QString::fromStdString(text);
  });
}

TSettingsNoticeBox::~TSettingsNoticeBox() { SetSettingsNotice({}); }

void TSettingsNoticeBox::ShowWhenShown(QWidget& window, TMessageSink sink) {
  if (FNotice.isEmpty()) return;
  // From the event loop, after the window has been painted.
  QTimer::singleShot(0, &window, [text = FNotice, sink = std::move(sink)] { sink(text); });
}

}  // namespace kel
