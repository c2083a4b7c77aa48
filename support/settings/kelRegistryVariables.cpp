#include "settings/kelRegistryVariables.h"

#include "core/Paths.h"

#include <QFile>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <iostream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

std::string BaseName(const std::string& path) {
  const auto cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string RunningExecutablePath() {
  const std::string path = ExecutablePath();
  return path.empty() ? std::string("program") : path;
}

TProfile ProfileFor(const std::string& executablePath) {
  TProfile profile;
  const std::string fileName = BaseName(executablePath);
  const std::string upper = UpperAscii(fileName);
  // The Fenworth build keeps machine-wide settings. Programs have no ".exe"
  // on Linux, so the bare name counts as well.
  if (upper == "FENWORTH.EXE" || upper == "FENWORTH") {
    profile.folder = "Bramblecote";
    profile.rootKey = TRootKey::LocalMachine;
  }
  profile.programName = WithoutExtension(fileName);
  return profile;
}

// The unit state of the run.
struct TRunState {
  std::optional<TProfile> profile;
  std::optional<bool> keyUsable;  // taken at the run's first use of the key
  unsigned number = 0;
};

TRunState& RunState() {
  static TRunState state;
  return state;
}

void NoticeOnStandardError(const std::string& text) { std::cerr << text << std::endl; }

TSettingsNotice& Notice() {
  static TSettingsNotice notice = NoticeOnStandardError;
  return notice;
}

std::string KindOf(const struct stat& target) {
  if (S_ISREG(target.st_mode)) return "a file larger than 1 MiB";
  if (S_ISFIFO(target.st_mode)) return "a named pipe";
  if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode)) return "a device";
  if (S_ISDIR(target.st_mode)) return "a folder";
  if (S_ISSOCK(target.st_mode)) return "a socket";
  return "no regular file";
}

bool IsLink(const std::string& path) {
  struct stat entry {};
  return lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

// QSettings::setPath has no getter, so the folder is read off a settings
// object for names that no file has: making it touches only those names.
std::optional<std::string> ScopeFolder(QSettings::Scope scope) {
  const QString probeFile = QStringLiteral(".quillmark-settings-probe/probe.conf");
  const QSettings probe(QSettings::NativeFormat, scope, QStringLiteral(".quillmark-settings-probe"),
                        QStringLiteral("probe"));
  const QString file = probe.fileName();
  if (!file.endsWith(probeFile)) return std::nullopt;
  return QFile::encodeName(file.chopped(probeFile.size())).toStdString();
}

// Every file that QSettings opens for the key: on construction the program's
// and the folder-wide file of its scope and of the machine scope (whether or
// not fallbacks are used later), and, to write, the program's file's lock.
std::vector<std::string> KeyFiles(const TProfile& profile) {
  std::vector<QSettings::Scope> scopes{QSettings::SystemScope};
  if (profile.rootKey == TRootKey::CurrentUser) scopes.insert(scopes.begin(), QSettings::UserScope);
  std::vector<std::string> files;
  for (const QSettings::Scope scope : scopes) {
    const auto folder = ScopeFolder(scope);
    if (!folder) continue;
    files.push_back(*folder + profile.folder + "/" + profile.programName + ".conf");
    files.push_back(*folder + profile.folder + ".conf");
  }
  if (!files.empty()) files.push_back(files.front() + ".lock");
  return files;
}

bool KeyFilesUsable(const TProfile& profile) {
  for (const std::string& file : KeyFiles(profile)) {
    if (const auto refusal = SettingsFileRefusal(file)) {
      Notice()(file + " " + *refusal + "; settings start from their defaults and are not stored this run.");
      return false;
    }
  }
  return true;
}

// Decided once a run, at its first use of the key, and kept to its end. So the
// notice comes once, and a run uses the settings file throughout or not at
// all: a run that started on defaults never writes them over a file that was
// put right meanwhile. A file that turns into a pipe after the decision is
// not seen and blocks the exit's write, as it would between any check and
// Qt's opening of the file; checking before every use would narrow that gap,
// not close it.
bool KeyUsable(const TProfile& profile) {
  std::optional<bool>& usable = RunState().keyUsable;
  if (!usable) usable = KeyFilesUsable(profile);
  return *usable;
}

// The program's key; nothing when this run leaves the key's files alone.
std::unique_ptr<QSettings> OpenKey(const TProfile& profile) {
  if (!KeyUsable(profile)) return nullptr;
  const auto scope = profile.rootKey == TRootKey::LocalMachine ? QSettings::SystemScope : QSettings::UserScope;
  auto key = std::make_unique<QSettings>(QSettings::NativeFormat, scope, QString::fromStdString(profile.folder),
                                         QString::fromStdString(profile.programName));
  // Only the program's own key: no organisation-wide or machine-wide values.
  key->setFallbacksEnabled(false);
  return key;
}

}  // namespace

void InitialiseProfile(const std::string& executablePath) {
  RunState() = {ProfileFor(executablePath), std::nullopt, RunState().number + 1};
}

unsigned SettingsRun() { return RunState().number; }

const TProfile& Profile() {
  if (!RunState().profile) InitialiseProfile(RunningExecutablePath());
  return *RunState().profile;
}

std::optional<std::string> SettingsFileRefusal(const std::string& path) {
  struct stat target {};
  // Absent, or out of reach: QSettings then starts empty without opening it.
  if (stat(path.c_str(), &target) != 0) return std::nullopt;
  if (S_ISREG(target.st_mode) && target.st_size <= kMaxSettingsFileBytes) return std::nullopt;
  return (IsLink(path) ? "links to " : "is ") + KindOf(target);
}

void SetSettingsNotice(TSettingsNotice notice) {
  Notice() = notice ? std::move(notice) : TSettingsNotice(NoticeOnStandardError);
}

void TellSettingsNotice(const std::string& text) { Notice()(text); }

std::optional<std::string> NativeSettingsFolder(bool userScope) {
  return ScopeFolder(userScope ? QSettings::UserScope : QSettings::SystemScope);
}

std::string ProfilePath() { return "/Software/" + Profile().folder + "/" + Profile().programName; }

std::optional<std::int32_t> StoredDword(const QVariant& stored) {
  switch (stored.typeId()) {
    case QMetaType::Int:
      return stored.toInt();
    case QMetaType::UInt:  // a DWORD read from the registry
      return static_cast<std::int32_t>(stored.toUInt());
    case QMetaType::LongLong: {
      const qlonglong value = stored.toLongLong();
      if (value < INT_MIN || value > INT_MAX) return std::nullopt;
      return static_cast<std::int32_t>(value);
    }
    case QMetaType::QString: {  // the INI-style native format reads numbers back as text
      bool ok = false;
      const qlonglong value = stored.toString().toLongLong(&ok, 10);
      if (!ok || value < INT_MIN || value > INT_MAX) return std::nullopt;
      return static_cast<std::int32_t>(value);
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::int32_t> ReadStoredInteger(const std::string& name) {
  const auto key = OpenKey(Profile());
  if (!key || key->status() != QSettings::NoError) return std::nullopt;
  return StoredDword(key->value(QString::fromStdString(name)));
}

std::optional<std::string> ReadStoredText(const std::string& name) {
  const auto key = OpenKey(Profile());
  if (!key || key->status() != QSettings::NoError) return std::nullopt;
  const QVariant stored = key->value(QString::fromStdString(name));
  if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) return std::nullopt;
  return stored.toString().toStdString();
}

void StoreText(const std::string& name, const std::string& value) {
  const auto key = OpenKey(Profile());
  if (!key) return;
  key->setValue(QString::fromStdString(name), QString::fromStdString(value));
  key->sync();
}

TRegistryVariable::TRegistryVariable(std::string name)
    : FKeyName(std::move(name)), FProfilePath(ProfilePath()), FProfile(Profile()) {}

TRegistryVariable::~TRegistryVariable() = default;

std::optional<std::int32_t> TRegistryVariable::ReadStored() const {
  const auto key = OpenKey(FProfile);
  if (!key || key->status() != QSettings::NoError) return std::nullopt;
  const QVariant stored = key->value(QString::fromStdString(FKeyName));
  // The key is opened for full access even to read: a key that this process
  // may not write yields no stored values.
  if (!stored.isValid() || !key->isWritable()) return std::nullopt;
  return StoredDword(stored);
}

void TRegistryVariable::WriteStored(std::int32_t value) const {
  const auto key = OpenKey(FProfile);
  if (!key) return;
  key->setValue(QString::fromStdString(FKeyName), value);
  key->sync();  // QSettings writes through a temporary file, renamed into place
}

void TRegistryVariable::DeleteIfPending() const {
  if (!FDeletePending) return;
  const auto key = OpenKey(FProfile);
  if (!key) return;
  key->remove(QString::fromStdString(FKeyName));
  key->sync();
}

TRegistryBoolean::TRegistryBoolean(std::string name, bool defaultValue)
    : TRegistryVariable(std::move(name)), FValue(defaultValue) {
  if (const auto stored = ReadStored()) FValue = *stored != 0;
}

TRegistryBoolean::~TRegistryBoolean() {
  Flush();
  DeleteIfPending();
}

void TRegistryBoolean::Flush() { WriteStored(FValue ? 1 : 0); }

TRegistryInteger::TRegistryInteger(std::string name, std::int32_t defaultValue)
    : TRegistryVariable(std::move(name)), FValue(defaultValue) {
  if (const auto stored = ReadStored()) FValue = *stored;
}

TRegistryInteger::~TRegistryInteger() {
  Flush();
  DeleteIfPending();
}

void TRegistryInteger::Flush() { WriteStored(FValue); }

TRegistryFormInfo::TRegistryFormInfo(TPlacedWindow& owner, const std::string& subName) : FOwner(owner) {
  const std::string prefix = subName.empty() ? std::string() : subName + "/";
  const TFormFigures now = owner.CurrentFigures();
  FWindowState = std::make_unique<TRegistryInteger>(prefix + "FormState", now.state);
  FWindowLeft = std::make_unique<TRegistryInteger>(prefix + "FormLeft", now.left);
  FWindowTop = std::make_unique<TRegistryInteger>(prefix + "FormTop", now.top);
  FWindowWidth = std::make_unique<TRegistryInteger>(prefix + "FormWidth", now.width);
  FWindowHeight = std::make_unique<TRegistryInteger>(prefix + "FormHeight", now.height);
  FClientWidth = std::make_unique<TRegistryInteger>(prefix + "FormClientWidth", now.clientWidth);
  FClientHeight = std::make_unique<TRegistryInteger>(prefix + "FormClientHeight", now.clientHeight);
}

TRegistryFormInfo::~TRegistryFormInfo() {
  Capture();
  // Destroyed in the order state, left, top, width, height, client width, client height.
  FWindowState.reset();
  FWindowLeft.reset();
  FWindowTop.reset();
  FWindowWidth.reset();
  FWindowHeight.reset();
  FClientWidth.reset();
  FClientHeight.reset();
}

std::uint8_t TRegistryFormInfo::WindowState() const { return static_cast<std::uint8_t>(FWindowState->Value() & 0xFF); }

void TRegistryFormInfo::GetSavedPosition() {
  FOwner.ApplyWindowState(WindowState());
  GetSavedLocationOnly();
  GetSavedSizeOnly();
}

void TRegistryFormInfo::GetSavedLocationOnly() {
  FOwner.ApplyLeft(FWindowLeft->Value());
  FOwner.ApplyTop(FWindowTop->Value());
}

void TRegistryFormInfo::GetSavedSizeOnly() {
  FOwner.ApplyClientWidth(FClientWidth->Value());
  FOwner.ApplyClientHeight(FClientHeight->Value());
}

void TRegistryFormInfo::Capture() {
  const TFormFigures now = FOwner.CurrentFigures();
  FWindowState->SetValue(now.state);
  FWindowLeft->SetValue(now.left);
  FWindowTop->SetValue(now.top);
  FWindowWidth->SetValue(now.width);
  FWindowHeight->SetValue(now.height);
  FClientWidth->SetValue(now.clientWidth);
  FClientHeight->SetValue(now.clientHeight);
}

void TRegistryFormInfo::Flush() {
  Capture();
  for (auto* variable : {FWindowState.get(), FWindowLeft.get(), FWindowTop.get(), FWindowWidth.get(),
                         FWindowHeight.get(), FClientWidth.get(), FClientHeight.get()})
    variable->Flush();
}

}  // namespace kel
