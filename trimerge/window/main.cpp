// Trimerge: merges the red, green and blue bands of a Sentinel-2 set into one
// 48-bit PNG or TIFF.
#include "window/Trimergeform.h"
#include "image/ImageFile.h"
#include "controls/MessageSink.h"
#include "sources/RemoteReading.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Trimerge");
  QApplication::setApplicationVersion(QUILLMARK_FILE_VERSION);
  kel::QuietImageLibraries();
  kel::InstallRemoteReading();
  kel::TSettingsNoticeBox settingsNotice;
  TFormTrimerge form(application.arguments().mid(1));
  form.show();
  settingsNotice.ShowWhenShown(form, kel::MessageBoxSink(&form));
  return application.exec();
}
