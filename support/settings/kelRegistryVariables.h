// Values that persist between runs in the program's own settings key, and the
// remembered placement of a window.
//
// Each program keeps one key, Software/<ProfileFolder>/<program file name>,
// stored through QSettings' native format: the registry on Windows, a file
// under the XDG config folder elsewhere (~/.config/Quillmark/Orbicast.conf).
// A value is read once when its variable is made and written back when the
// variable is destroyed. Failures are never reported: a failed read leaves the
// default, a failed write is dropped. The one exception is a settings file
// that is no plain small file (see SettingsFileRefusal): the run then leaves
// the key alone and says so once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVariant;

namespace kel {

enum class TRootKey { CurrentUser, LocalMachine };

struct TProfile {
  std::string folder = "Quillmark";      // folder under Software
  TRootKey rootKey = TRootKey::CurrentUser;
  std::string programName;               // executable's file name without folder and last extension
};

// Sets the unit state from an executable's path and begins a run: the next
// use of the key decides anew whether its files may be touched. Programs call
// it once at start; without a call the running executable's own path is used.
void InitialiseProfile(const std::string& executablePath);
const TProfile& Profile();
// Which run this is: each InitialiseProfile begins the next.
unsigned SettingsRun();

// "/Software/<folder>/<program>" for the current profile.
std::string ProfilePath();

// A stored value, read as a 32-bit integer; nothing when it is absent or of
// another type (text that is not a whole 32-bit number counts as another type).
std::optional<std::int32_t> StoredDword(const QVariant& stored);

// The value stored under `name` in the current profile's key, read without
// making a variable (so nothing is written back); nothing when absent or of
// another type.
std::optional<std::int32_t> ReadStoredInteger(const std::string& name);

// A text value under `name` in the current profile's key (a folder, say),
// read and written at once; nothing when absent, empty or not text.
std::optional<std::string> ReadStoredText(const std::string& name);
void StoreText(const std::string& name, const std::string& value);

// QSettings opens a settings file without a time limit and reads it whole, so
// anything but a plain small file must never reach it: opening a named pipe
// blocks until a writer comes, a device or a huge file may never end or fill
// memory.
constexpr std::int64_t kMaxSettingsFileBytes = 1 << 20;

// Why the file at `path` may not be given to QSettings, as a phrase that
// follows the path ("is a named pipe", "links to a device"); nothing when it
// is absent or a regular file of at most kMaxSettingsFileBytes. Links are
// followed to decide. Looks at the path's kind only: it never opens it.
std::optional<std::string> SettingsFileRefusal(const std::string& path);

// Where the notice goes when a run leaves its settings key alone: one line of
// text, once a run. Standard error unless set, and again when set empty (the
// notice comes while the windows are being built, before anything could show
// a message).
using TSettingsNotice = std::function<void(const std::string& text)>;
void SetSettingsNotice(TSettingsNotice notice);
// Gives `text` to the notice (also for settings files of Qt's own).
void TellSettingsNotice(const std::string& text);

// The folder (ending in "/") where QSettings keeps the native format's files
// of the user's scope, or with false of the machine's, as set now (see
// QSettings::setPath); nothing where that format is no file (the registry).
std::optional<std::string> NativeSettingsFolder(bool userScope);

class TRegistryVariable {
 public:
  explicit TRegistryVariable(std::string name);
  virtual ~TRegistryVariable();
  TRegistryVariable(const TRegistryVariable&) = delete;
  TRegistryVariable& operator=(const TRegistryVariable&) = delete;

  virtual void Flush() = 0;  // write the value now

  bool DeletePending() const { return FDeletePending; }
  void SetDeletePending(bool pending) { FDeletePending = pending; }
  const std::string& KeyName() const { return FKeyName; }
  const std::string& ProfilePathName() const { return FProfilePath; }

 protected:
  std::optional<std::int32_t> ReadStored() const;
  void WriteStored(std::int32_t value) const;
  // The derived destructor calls this after its own Flush.
  void DeleteIfPending() const;

 private:
  bool FDeletePending = false;
  std::string FKeyName;
  std::string FProfilePath;
  TProfile FProfile;
};

class TRegistryBoolean : public TRegistryVariable {
 public:
  TRegistryBoolean(std::string name, bool defaultValue);  // CreateValue
  ~TRegistryBoolean() override;
  bool Value() const { return FValue; }
  void SetValue(bool value) { FValue = value; }
  void Flush() override;

 private:
  bool FValue;
};

class TRegistryInteger : public TRegistryVariable {
 public:
  TRegistryInteger(std::string name, std::int32_t defaultValue);  // CreateValue
  ~TRegistryInteger() override;
  std::int32_t Value() const { return FValue; }
  void SetValue(std::int32_t value) { FValue = value; }
  void Flush() override;

 private:
  std::int32_t FValue;
};

// The seven figures of a window's placement.
struct TFormFigures {
  std::int32_t state = 0;  // 0 normal, 1 minimized, 2 maximized
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  std::int32_t clientWidth = 0, clientHeight = 0;
};

// What the placement needs of a window; the windows implement it.
class TPlacedWindow {
 public:
  virtual ~TPlacedWindow() = default;
  virtual TFormFigures CurrentFigures() const = 0;
  virtual void ApplyWindowState(std::uint8_t state) = 0;
  virtual void ApplyLeft(std::int32_t left) = 0;
  virtual void ApplyTop(std::int32_t top) = 0;
  virtual void ApplyClientWidth(std::int32_t width) = 0;
  virtual void ApplyClientHeight(std::int32_t height) = 0;
};

// A window's remembered state, position and size. Made when the window is
// created (its figures then are the defaults), destroyed with it, which stores
// the figures of that moment.
class TRegistryFormInfo {
 public:
  explicit TRegistryFormInfo(TPlacedWindow& owner, const std::string& subName = {});
  virtual ~TRegistryFormInfo();

  void GetSavedPosition();
  void GetSavedLocationOnly();
  void GetSavedSizeOnly();
  void Flush();
  std::uint8_t WindowState() const;

 private:
  void Capture();

  TPlacedWindow& FOwner;
  std::unique_ptr<TRegistryInteger> FWindowState, FWindowLeft, FWindowTop, FWindowWidth,
      FWindowHeight, FClientWidth, FClientHeight;
};

}  // namespace kel
