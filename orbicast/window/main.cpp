// Orbicast: turns one band file of a Sentinel-2 set into a colour JPEG and
// shows it.
#include "window/Orbicastform.h"
#include "image/ImageFile.h"
#include "controls/MessageSink.h"
#include "sources/RemoteReading.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QUILLMARK_FILE_VERSION);
  kel::QuietImageLibraries();
  kel::InstallRemoteReading();
  // The window makes the setup dialog after itself; both live until the end,
  // when they store the placement and the settings.
  kel::TSettingsNoticeBox settingsNotice;
  TFormOrbicast form(application.arguments().mid(1),
                     QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  form.show();
  settingsNotice.ShowWhenShown(form, kel::MessageBoxSink(&form));
  return application.exec();
}
