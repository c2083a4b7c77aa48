// The notice that a start leaves its settings file alone reaches the window's
// message sink once the window is up, once; a start with a usable file shows
// nothing.
#include "support/settings/SettingsSandbox.h"
#include "controls/MessageSink.h"
#include "settings/kelRegistryVariables.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace {

class SettingsNoticeBox : public SettingsSandbox {
 protected:
  // What a start shows, given what stands at the settings path.
  QStringList ShownAtStart(bool folderAtSettingsPath) {
    UseFreshSettings();
    if (folderAtSettingsPath) QDir().mkpath(FilePath(kOrbicastFile));
    QStringList shown;
    kel::TSettingsNoticeBox notice;
    kel::TRegistryInteger setting("Setting", 7);  // the window's controls read theirs
    QWidget window;
    notice.ShowWhenShown(window, [&shown](const QString& text) { shown << text; });
    EXPECT_TRUE(shown.isEmpty()) << "not while the window is being set up";
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return shown;
  }
};

TEST_F(SettingsNoticeBox, AStartOverAFolderSaysSoOnceTheWindowIsUp) {
  const QStringList shown = ShownAtStart(true);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown.first(), FilePath(kOrbicastFile) +
                               " is a folder; settings start from their defaults and are not stored this run.");
}

TEST_F(SettingsNoticeBox, AStartOverAUsableFileShowsNothing) { EXPECT_TRUE(ShownAtStart(false).isEmpty()); }

}  // namespace
