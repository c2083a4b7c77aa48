/*
 * Decides once per run whether Qt's own settings files may be opened, and redirects QSettings when
 * one of them is refused. Guard objects share one static record that counts them: the outermost
 * points both native scopes at a temporary folder, and the last to go puts the earlier folders
 * back.
 */
#include "settings/QtOwnSettings.h"

#include "settings/kelRegistryVariables.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kel {
namespace {

// Qt's own files, as QSettings(QSettings::UserScope, "QtProject") opens
// them: the user's and the machine's QtProject.conf, and, to write, the
// user's file's lock.
std::vector<std::string> QtOwnFiles() {
  std::vector<std::string> files;
  if (const auto user = NativeSettingsFolder(true)) files = {*user + "QtProject.conf", *user + "QtProject.conf.lock"};
  if (const auto machine = NativeSettingsFolder(false)) files.push_back(*machine + "QtProject.conf");
  return files;
}

bool DecideUsable() {
  for (const std::string& file : QtOwnFiles())
    if (const auto refusal = SettingsFileRefusal(file)) {
      TellSettingsNotice(file + " " + *refusal +
                         "; the open dialog starts from its defaults and stores nothing this run.");
      return false;
    }
  return true;
}

// Where the settings point while away, and where they pointed before.
struct TAway {
  unsigned depth = 0;
  // Made at the first redirection and kept for later ones, so state that one dialog stores is
  // there for the next.
  std::unique_ptr<QTemporaryDir> folder;
  std::optional<std::string> user, machine;
};

TAway& Away() {
  static TAway away;
  return away;
}

void PointTo(const std::optional<std::string>& user, const std::optional<std::string>& machine) {
  if (user) QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QFile::decodeName(user->c_str()));
  if (machine) QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, QFile::decodeName(machine->c_str()));
}

}  // namespace

bool QtOwnSettingsUsable() {
  // A verdict holds only for its run number: once InitialiseProfile has begun run 2, that of run 1
  // is stale and the files are checked again.
  static std::optional<std::pair<unsigned, bool>> decided;  // in which run, and what
  if (!decided || decided->first != SettingsRun()) decided = std::pair(SettingsRun(), DecideUsable());
  return decided->second;
}

TQtOwnSettingsAway::TQtOwnSettingsAway() : FAway(!QtOwnSettingsUsable()) {
  if (!FAway) return;
  TAway& away = Away();
  // Nested guards only count: with two alive the depth goes 0, 1, 2, and just the first redirects.
  if (away.depth++ > 0) return;
  if (!away.folder) away.folder = std::make_unique<QTemporaryDir>();
  // Must be read before PointTo, since NativeSettingsFolder reports the path in force and would
  // afterwards give the temporary folder.
  away.user = NativeSettingsFolder(true);
  away.machine = NativeSettingsFolder(false);
  const std::string empty = QFile::encodeName(away.folder->path()).toStdString() + "/";
  PointTo(std::optional(empty + "user/"), std::optional(empty + "machine/"));
}

TQtOwnSettingsAway::~TQtOwnSettingsAway() {
  if (!FAway) return;
  TAway& away = Away();
  if (--away.depth == 0) PointTo(away.user, away.machine);
}

}  // namespace kel
