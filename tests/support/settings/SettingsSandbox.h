// A fixture that gives every test settings folders of its own and the key of
// a program named Orbicast. Stored values are read and written straight from
// the settings files, not through the variables under test.
#pragma once

#include <gtest/gtest.h>

#include "settings/kelRegistryVariables.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <optional>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class SettingsSandbox : public ::testing::Test {
 protected:
  // On Linux the native format is an INI file under the scope's folder:
  // <scope folder>/<ProfileFolder>/<program>.conf.
  static constexpr const char* kOrbicastFile = "user/Quillmark/Orbicast.conf";

  void SetUp() override { UseFreshSettings(); }

  // Empty settings folders, as on a first run.
  void UseFreshSettings() {
    FFolder = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(FFolder->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FilePath("user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, FilePath("system"));
    kel::InitialiseProfile("/opt/quillmark/bin/Orbicast");
  }

  QString FilePath(const QString& relative) const { return FFolder->filePath(relative); }

  // The text stored under `name` in a settings file; nothing when absent.
  std::optional<QString> StoredText(const QString& name, const QString& file = kOrbicastFile) const {
    const QSettings settings(FilePath(file), QSettings::IniFormat);
    const QVariant value = settings.value(name);
    if (!value.isValid()) return std::nullopt;
    return value.toString();
  }

  void Store(const QString& name, const QVariant& value, const QString& file = kOrbicastFile) const {
    QSettings settings(FilePath(file), QSettings::IniFormat);
    settings.setValue(name, value);
    settings.sync();
  }

 private:
  std::unique_ptr<QTemporaryDir> FFolder;
};
