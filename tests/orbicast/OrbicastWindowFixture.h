// What the tests of Orbicast's windows share: settings and a program folder
// of their own (the presets file and the event log live beside the program),
// a recorder for message boxes, and drivers for drops and modal dialogs.
#pragma once

#include "QtTestApplication.h"
#include "TestFolder.h"
#include "controls/MessageSink.h"
#include "settings/kelRegistryVariables.h"

#include <QDialog>
#include <QDropEvent>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class OrbicastWindowTest : public ::testing::Test {
 protected:
  static constexpr const char* kPresets =
      "[Crop]\n"
      "Harbour=7800,6400,10979,10979\n"
      "north=0,0,5000,10980\n";

  void SetUp() override {
    TestApplication();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.path()));
    kel::InitialiseProfile(ProgramPath());
  }

  std::string ProgramPath() const { return program / "Orbicast"; }
  void WritePresets(const std::string& text = kPresets) const { program.WriteText("Orbicast.ini", text); }

  QSettings Stored() const {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillmark", "Orbicast");
  }
  void Store(const QString& name, const QVariant& value) const {
    QSettings stored = Stored();
    stored.setValue(name, value);
    stored.sync();
  }

  kel::TMessageSink Recorder() {
    return [this](const QString& text) { messages << text; };
  }

  // Waits until `done` holds, letting timers fire; false after a generous while.
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

  // A drag from the file manager: it enters, then drops. True when accepted.
  static bool Drop(QWidget& target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    return DropData(target, data);
  }
  static bool DropData(QWidget& target, const QMimeData& data) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
  }

  // Runs `act` from inside the dialog's own event loop once it is shown, so
  // a test can answer a modal dialog without blocking.
  static void WhenShown(QDialog& dialog, std::function<void()> act) {
    auto* poll = new QTimer(&dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, &dialog, [poll, &dialog, act = std::move(act)] {
      if (!dialog.isVisible()) return;
      poll->stop();
      poll->deleteLater();
      act();
    });
    poll->start();
  }

  TestFolder settings;
  TestFolder program;
  TestFolder data;
  QStringList messages;
};
