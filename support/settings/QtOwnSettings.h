// Qt's widgets keep some state of their own in a settings file of Qt's: the
// file dialog its history and last folder, in QtProject.conf in the same
// folder as the program's own settings, read when a dialog is made and
// written when it is destroyed. Like the program's own file, one that is no
// plain small file (a named pipe would block the window's start) must never
// reach QSettings: the run then points Qt's settings away from it while a
// dialog is made or destroyed.
#pragma once

namespace kel {

// Whether this run may let Qt use its own settings files: each is absent or
// a plain file of at most kMaxSettingsFileBytes (SettingsFileRefusal). Taken
// at the run's first call (a run begins with InitialiseProfile) and kept to
// its end; when not, the settings notice says so once, naming the file.
bool QtOwnSettingsUsable();

// While one lives, and only when QtOwnSettingsUsable() is false, the native
// format's settings of both scopes are read from and written to a folder of
// the run's own that starts empty, so Qt's own file is never opened. The
// program's own settings are never used meanwhile (they are left alone too).
class TQtOwnSettingsAway {
 public:
  TQtOwnSettingsAway();
  ~TQtOwnSettingsAway();
  TQtOwnSettingsAway(const TQtOwnSettingsAway&) = delete;
  TQtOwnSettingsAway& operator=(const TQtOwnSettingsAway&) = delete;

 private:
  bool FAway;
};

}  // namespace kel
