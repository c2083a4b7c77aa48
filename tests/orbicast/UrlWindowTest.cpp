// URLs in Orbicast's window, from a server of the test's own on the loopback
// address: given on the command line, dropped as a link or as text. A URL
// has no folder beside it, so the first one asks where to save; the folder
// is remembered for later URLs and later starts, and asked for again when
// it is gone. Without a folder nothing is converted.
#include "BandSetGenerator.h"
#include "OrbicastWindowFixture.h"
#include "window/Orbicastform.h"
#include "controls/StatusLabel.h"
#include "controls/UrlInputs.h"
#include "core/Paths.h"
#include "sources/RemoteReading.h"
#include "support/sources/RangeServer.h"

#include <QAbstractScrollArea>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPushButton>

#include <filesystem>
#include <memory>

namespace {

const char* const kTile = "T30VVH_20190101T112451";

class UrlWindow : public OrbicastWindowTest {
 protected:
  void SetUp() override {
    OrbicastWindowTest::SetUp();
    WritePresets();
    Store("LogEvents", 1);  // every run ends with a logged line
    kel::InstallRemoteReading();
    fixtures::WriteBandSet(served.path(), 12, 10, {"B02", "B03", "B04"}, kTile);
  }

  std::unique_ptr<TFormOrbicast> NewForm(const QStringList& arguments = {}) {
    auto form = std::make_unique<TFormOrbicast>(arguments, ProgramPath(), Recorder());
    form->SetFolderQuestion([this](QWidget&) {
      ++asked;
      return answer;
    });
    form->show();
    return form;
  }

  static bool WaitForRuns(const TFormOrbicast& form, int runs) {
    return WaitFor([&] {
      int ended = 0;
      for (const auto& line : form.EventLog().DebugLog()) ended += line.find("Processing ended") != std::string::npos;
      return ended >= runs && !form.Running();
    });
  }

  QString Url() const { return QString::fromStdString(server.Url(std::string("/") + kTile + "_B03.jp2")); }
  std::string Saved() const { return saved / (std::string(kTile) + "-processed.jpg"); }

  TestFolder served, saved;
  TRangeServer server{served.path()};
  int asked = 0;
  QString answer;
};

TEST_F(UrlWindow, TheFirstUrlAsksWhereToSaveAndTheFolderIsRemembered) {
  answer = QString::fromStdString(saved.path());
  auto form = NewForm({Url()});
  ASSERT_TRUE(WaitForRuns(*form, 1));
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(kel::FileExists(Saved())) << form->LabelInfo->FullText().toStdString();
  EXPECT_EQ(form->LabelInfo2->FullText(), QString::fromStdString("Saved: " + Saved()));
  EXPECT_EQ(Stored().value(kel::kSaveFolderSetting).toString(), answer);

  // A link dragged from a browser, and the URL dragged as text: no question.
  QMimeData link, text;
  link.setUrls({QUrl(Url())});
  text.setText("  " + Url() + "\n");
  int runs = 1;
  for (const QMimeData* dragged : {&link, &text}) {
    std::filesystem::remove(Saved());
    ASSERT_TRUE(DropData(*form->ScrollBoxMain->viewport(), *dragged));
    ASSERT_TRUE(WaitForRuns(*form, ++runs));
    EXPECT_EQ(form->FileName(), Url());
    EXPECT_TRUE(kel::FileExists(Saved()));
  }
  // The next start keeps the folder too.
  form.reset();
  std::filesystem::remove(Saved());
  form = NewForm({Url()});
  ASSERT_TRUE(WaitForRuns(*form, 1));
  EXPECT_TRUE(kel::FileExists(Saved()));
  EXPECT_EQ(asked, 1);
}

// The Open URL dialog: OK only for a URL; its Change button asks for the
// folder and keeps it, so the run that follows asks nothing.
TEST_F(UrlWindow, OpenUrlTakesAUrlAndChangesTheFolder) {
  answer = QString::fromStdString(saved.path());
  const auto form = NewForm();
  ASSERT_TRUE(WaitFor([&] { return !form->TimerStartup->isActive(); }));
  bool okForText = true, okForUrl = false;
  QString folderLine;
  QTimer::singleShot(0, form.get(), [&] {
    QTimer* poll = new QTimer(form.get());
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      poll->stop();
      auto* field = dialog->findChild<QLineEdit*>();
      QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      field->setText("T30VVH_B03.jp2");
      okForText = ok->isEnabled();
      field->setText(" " + Url() + " ");
      okForUrl = ok->isEnabled();
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Change folder...") button->click();
      for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text().startsWith("Pictures of URLs")) folderLine = label->text();
      ok->click();
    });
    poll->start(5);
  });
  form->ButtonOpenUrl->click();
  EXPECT_FALSE(okForText);
  EXPECT_TRUE(okForUrl);
  EXPECT_EQ(folderLine, "Pictures of URLs are saved in: " + answer);
  EXPECT_EQ(asked, 1);
  ASSERT_TRUE(WaitForRuns(*form, 1));
  EXPECT_EQ(form->FileName(), Url());
  EXPECT_TRUE(kel::FileExists(Saved()));
  EXPECT_EQ(asked, 1) << "the folder was kept when it was changed";
}

// Escape while a band's request hangs: the run ends, the window is usable
// again, and nothing is written.
TEST_F(UrlWindow, EscapeEndsARunWhoseRequestHangs) {
  answer = QString::fromStdString(saved.path());
  server.Fault(std::string("/") + kTile + "_B04.jp2", "hang");
  const auto form = NewForm({Url()});
  ASSERT_TRUE(WaitFor([&] { return form->Running(); }));
  QTest::qWait(300);  // the request is out and waiting
  EXPECT_EQ(form->LabelInfo->FullText(), "Reading " + Url()) << "no stage has come yet";
  QTest::keyClick(form.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !form->Running(); }));
  EXPECT_EQ(form->LabelInfo->FullText(), "Cancelled");
  EXPECT_TRUE(form->ButtonOpenUrl->isEnabled());
  EXPECT_TRUE(std::filesystem::is_empty(saved.path()));
}

TEST_F(UrlWindow, AFolderThatIsGoneIsAskedForAgain) {
  Store(kel::kSaveFolderSetting, QString::fromStdString(saved / "gone"));
  answer = QString::fromStdString(saved.path());
  const auto form = NewForm({Url()});
  ASSERT_TRUE(WaitForRuns(*form, 1));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(kel::FileExists(Saved()));
}

TEST_F(UrlWindow, WithoutAFolderChosenNothingIsConverted) {
  const auto form = NewForm({Url()});
  ASSERT_TRUE(WaitFor([&] { return asked == 1 && !form->TimerNewFile->isActive(); }));
  EXPECT_EQ(form->LabelInfo->FullText(), "Nothing converted: no folder was chosen to save the picture of " + Url() + " in");
  EXPECT_TRUE(std::filesystem::is_empty(saved.path()));
  EXPECT_FALSE(Stored().contains(kel::kSaveFolderSetting));
  EXPECT_TRUE(form->ButtonOpen->isEnabled());
}

}  // namespace
