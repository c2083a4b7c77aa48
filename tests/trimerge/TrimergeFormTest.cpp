#include "BandSetGenerator.h"
#include "QtTestApplication.h"
#include "TestFolder.h"
#include "window/Trimergeform.h"
#include "controls/kelCheckBox.h"
#include "controls/kelRadioGroup.h"
#include "core/Paths.h"
#include "settings/kelRegistryVariables.h"
#include "sources/RemoteReading.h"
#include "support/sources/RangeServer.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QTest>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

class TrimergeForm : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settings.path()));
    kel::InitialiseProfile("/opt/quillmark/Trimerge");
  }

  std::unique_ptr<TFormTrimerge> NewForm(const QStringList& arguments = {}) {
    auto form = std::make_unique<TFormTrimerge>(arguments);
    form->SetMessageSink([this](const QString& text) { messages << text; });
    form->show();
    return form;
  }

  QSettings Stored() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Quillmark", "Trimerge"); }

  // Waits until `done` holds (or ten seconds pass), letting timers fire.
  static bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

  static void Drop(QWidget& target, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    // As the shell delivers it: the drag enters, then drops.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
  }

  TestFolder settings;
  QStringList messages;
};

TEST_F(TrimergeForm, SettingsSurviveARestart) {
  {
    auto first = NewForm();
    EXPECT_EQ(first->RadioGroupSaveFormat->ItemIndex(), 1) << "TIFF on a first start";
    EXPECT_FALSE(first->CheckBoxBeepWhenDone->isChecked());
    first->RadioGroupSaveFormat->SetItemIndex(0);
    first->CheckBoxBeepWhenDone->setChecked(true);
    first->close();
  }
  auto second = NewForm();
  EXPECT_EQ(second->RadioGroupSaveFormat->ItemIndex(), 0);
  EXPECT_TRUE(second->CheckBoxBeepWhenDone->isChecked());
}

TEST_F(TrimergeForm, StoredValuesOfAnotherTypeOrRangeAreMended) {
  struct Case {
    QVariant stored;
    int shownIndex;
    QString storedAtExit;
  };
  const std::vector<Case> cases = {
      {QString("PNG please"), 1, "1"},  // another type: default, replaced at exit
      {5, 1, "1"},                      // past the last item: the last item
      {0, 0, "0"},
  };
  for (const auto& c : cases) {
    Stored().setValue("SaveFormat", c.stored);
    Stored().setValue("FormLeft", -8);
    {
      auto form = NewForm();
      EXPECT_EQ(form->RadioGroupSaveFormat->ItemIndex(), c.shownIndex) << c.stored.toString().toStdString();
      EXPECT_EQ(form->pos().x(), -8);
    }
    EXPECT_EQ(Stored().value("SaveFormat").toString(), c.storedAtExit);
  }
}

TEST_F(TrimergeForm, CommandLineFileIsMergedWithoutUserAction) {
  TestFolder data;
  const auto bands = fixtures::WriteBandSet(data.path(), 12, 10, {"B02", "B03", "B04"});
  auto form = NewForm({QString::fromStdString(bands[1]), "ignored-second-argument"});
  ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList{"Production of 48-bit TIF  complete!"});
  EXPECT_EQ(form->LabelInfo->text(), "Finished");
  EXPECT_TRUE(kel::FileExists(data / "T30VVH_20190101T112451_48.tif"));
}

// A URL, from a server of the test's own on the loopback address, has no
// folder beside it: the first asks where to save, and the answer is kept;
// without one nothing is merged.
TEST_F(TrimergeForm, AUrlIsMergedIntoTheFolderAskedForOnce) {
  kel::InstallRemoteReading();
  TestFolder served, saved;
  fixtures::WriteBandSet(served.path(), 12, 10, {"B02", "B03", "B04"});
  TRangeServer server(served.path());
  const QString url = QString::fromStdString(server.Url("/T30VVH_20190101T112451_B03.jp2"));
  int asked = 0;
  QString answer;
  const auto ask = [&](QWidget&) {
    ++asked;
    return answer;
  };
  auto form = NewForm({url});
  form->SetFolderQuestion(ask);
  ASSERT_TRUE(WaitFor([&] { return asked == 1 && !form->TimerNewFile->isActive(); }));
  EXPECT_EQ(form->LabelInfo->FullText(), "Nothing merged: no folder was chosen to save the output of " + url + " in");
  EXPECT_TRUE(fs::is_empty(saved.path()));

  answer = QString::fromStdString(saved.path());
  for (const int run : {1, 2}) {
    form = NewForm({url});
    form->SetFolderQuestion(ask);
    ASSERT_TRUE(WaitFor([&] { return messages.size() == run; }));
    EXPECT_EQ(messages.last(), "Production of 48-bit TIF  complete!");
    EXPECT_TRUE(kel::FileExists(saved / "T30VVH_20190101T112451_48.tif"));
    EXPECT_EQ(asked, 2) << "asked once more, then kept";
  }
}

TEST_F(TrimergeForm, StartsWithTheHintTextAndWaitsForADrop) {
  auto form = NewForm({"/no/such/file_B03.jp2"});
  ASSERT_TRUE(WaitFor([&] { return form->LabelInfo->text() != "Status..."; }));
  EXPECT_EQ(form->LabelInfo->text(), "Drop a .JP2 file to process\nThis program WILL take a long time to run");
  QTest::qWait(200);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(TrimergeForm, DropProcessesTheFirstFileOnly) {
  TestFolder data;
  const auto first = fixtures::WriteBandSet(data.path(), 8, 8, {"B02", "B03", "B04"}, "first");
  const auto second = fixtures::WriteBandSet(data.path(), 8, 8, {"B02", "B03", "B04"}, "second");
  auto form = NewForm();
  Drop(*form, {QString::fromStdString(first[0]), QString::fromStdString(second[0])});
  ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
  EXPECT_TRUE(kel::FileExists(data / "first_48.tif"));
  EXPECT_FALSE(kel::FileExists(data / "second_48.tif"));
}

// A message box of a run lets events through: a drop and a close that arrive
// then are carried out after the run, never inside it.
// A drop during a run (here while its message is up) is carried out after
// it, never inside it.
TEST_F(TrimergeForm, ADropDuringARunIsCarriedOutAfterIt) {
  TestFolder data;
  const auto broken = fixtures::WriteBandSet(data.path(), 8, 8, {"B02", "B04"}, "broken");  // no green
  const auto whole = fixtures::WriteBandSet(data.path(), 8, 8, {"B02", "B03", "B04"}, "whole");
  auto form = NewForm();
  QStringList seen;
  bool overlapped = false;
  form->SetMessageSink([&](const QString& text) {
    seen << text;
    if (seen.size() == 1) {  // inside the first run
      Drop(*form, {QString::fromStdString(whole[0])});
      QTest::qWait(300);  // the new-file timer fires while this box is open
      overlapped = seen.size() > 1;
    }
  });
  Drop(*form, {QString::fromStdString(broken[0])});
  ASSERT_TRUE(WaitFor([&] { return seen.size() == 3 && !form->Running(); }));
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(seen, (QStringList{"Error loading green", "Failed to process file: broken_B02.jp2",
                               "Production of 48-bit TIF  complete!"}));
  EXPECT_TRUE(kel::FileExists(data / "whole_48.tif"));
}

// Closing the window while a run's message is up cancels the run: the
// message goes, nothing more is shown or written, and the window closes.
TEST_F(TrimergeForm, ClosingDuringARunCancelsItAndCloses) {
  TestFolder data;
  const auto broken = fixtures::WriteBandSet(data.path(), 8, 8, {"B02", "B04"}, "broken");  // no green
  auto form = NewForm();
  QStringList seen;
  form->SetMessageSink([&](const QString& text) {
    seen << text;
    QMessageBox box(QMessageBox::NoIcon, "Trimerge", text, QMessageBox::Ok, form.get());
    QTimer::singleShot(50, form.get(), [&] { form->close(); });
    box.exec();
  });
  Drop(*form, {QString::fromStdString(broken[0])});
  ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }));
  EXPECT_FALSE(form->Running());
  EXPECT_EQ(seen, QStringList{"Error loading green"}) << "nothing after the cancel";
  EXPECT_EQ(form->LabelInfo->FullText(), "Cancelled");
  EXPECT_EQ(data.Names().size(), 2u) << "nothing written";
}

}  // namespace
