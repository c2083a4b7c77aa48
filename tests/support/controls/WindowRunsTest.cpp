#include "TestFolder.h"
#include "controls/WindowRuns.h"

#include <QDialog>
#include <QProperty>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Timers that never fall due by themselves while a test runs: the tests
// drive the handlers' work themselves.
constexpr int kNever = 3600 * 1000;
constexpr int kWait = 20000;

// What the window's side of a run saw, in order, on the window's thread.
struct Seen {
  QStringList events;
  std::string error;
  int finished = 0;
  bool onWindowThread = true;
};

kel::TJobReports Recording(Seen& seen, std::function<void(const kel::TNotice&)> showMessage = {}) {
  auto onThread = [&seen] { seen.onWindowThread = seen.onWindowThread && QThread::currentThread() == qApp->thread(); };
  return {[&seen, onThread](const kel::TStage& stage) {
            onThread();
            seen.events << "stage " + QString::fromStdString(stage.Text);
          },
          [&seen, onThread](double done) {
            onThread();
            seen.events << "fraction " + QString::number(done);
          },
          [&seen, onThread] {
            onThread();
            seen.events << "picture";
          },
          [&seen, onThread, showMessage](const kel::TNotice& notice) {
            onThread();
            seen.events << "notice " + QString::fromStdString(notice.Text);
            if (showMessage && notice.Kind == kel::TNotice::Message) showMessage(notice);
          },
          [&seen, onThread](const std::string& error) {
            onThread();
            seen.error = error;
            ++seen.finished;
          }};
}

class WindowRuns : public ::testing::Test {
 protected:
  WindowRuns() { runs = new kel::TWindowRuns(window, {kNever, kNever, false}, {[] {}, [] {}, Recording(seen)}); }

  // How often the new-file timer has started or stopped from now on: a
  // restart of a running timer counts two.
  std::function<int()> CountNewFileTimerChanges() {
    auto changes = std::make_shared<int>(0);
    FNotifier = runs->NewFileTimer()->bindableActive().addNotifier([changes] { ++*changes; });
    return [changes] { return *changes; };
  }

  // Starts a job that waits until `release` is set (or the run is cancelled).
  void StartHeldRun(std::atomic<bool>& release) {
    runs->Start([&release](kel::TJobProgress& progress) {
      while (!release && !progress.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  }

  bool WaitForEnd() { return QTest::qWaitFor([this] { return !runs->Running(); }, kWait); }

  QWidget window;
  Seen seen;
  kel::TWindowRuns* runs;  // a child of the window

 private:
  QPropertyNotifier FNotifier;
};

// A job's reports reach the window's thread in the order they were made,
// and the run's end comes after all of them.
TEST_F(WindowRuns, ReportsComeToTheWindowsThreadInOrder) {
  runs->Start([](kel::TJobProgress& progress) {
    progress.Stage({kel::TStatusLine::Main, "Reading Red channel..."});
    progress.Fraction(0.5);
    progress.PictureChanged();
    progress.Notice({kel::TNotice::Failure, "Failed to process file, see log"});
    progress.Fraction(0.25);  // never back
    progress.Fraction(1.0);
  });
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(seen.events, (QStringList{"stage Reading Red channel...", "fraction 0.5", "picture",
                                      "notice Failed to process file, see log", "fraction 1"}));
  EXPECT_TRUE(seen.onWindowThread);
  EXPECT_EQ(seen.finished, 1);
  EXPECT_EQ(seen.error, "");
}

// A modal message holds the run until it is closed; the window stays live
// meanwhile (its timers fire).
TEST_F(WindowRuns, AModalMessageHoldsTheRunUntilItIsClosed) {
  std::atomic<bool> afterMessage{false};
  bool heldWhileShown = false;
  kel::TWindowRuns* held = new kel::TWindowRuns(window, {kNever, kNever, false}, {[] {}, [] {}, Recording(seen, [&](const kel::TNotice&) {
    QTest::qWait(100);  // the window's loop goes on while the message is up
    heldWhileShown = !afterMessage;
  })});
  held->Start([&](kel::TJobProgress& progress) {
    progress.Notice({kel::TNotice::Message, "Selected crop limits ..."});
    afterMessage = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held->Running(); }, kWait));
  EXPECT_TRUE(heldWhileShown);
  EXPECT_TRUE(afterMessage);
}

// Cancelling while the run waits on a message closes the message, and the
// run ends: closing the window then never waits for an answer.
TEST_F(WindowRuns, CancelClosesTheMessageTheRunWaitsOn) {
  bool dialogClosed = false;
  kel::TWindowRuns* held = nullptr;
  held = new kel::TWindowRuns(window, {kNever, kNever, false}, {[] {}, [] {}, Recording(seen, [&](const kel::TNotice&) {
    QDialog dialog;
    dialog.setModal(true);
    QTimer::singleShot(50, [&] { held->Cancel(); });
    dialog.exec();
    dialogClosed = true;
  })});
  bool sawCancel = false;
  held->Start([&](kel::TJobProgress& progress) {
    progress.Notice({kel::TNotice::Message, "Error loading red"});
    sawCancel = progress.Cancelled();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held->Running(); }, kWait));
  EXPECT_TRUE(dialogClosed);
  EXPECT_TRUE(sawCancel);
}

// Enabling a running timer changes nothing: not from a request, not from a
// drop, and not when a request made during a run is asked for again after it
// while a later drop has enabled the timer already.
TEST_F(WindowRuns, EnablingTheRunningNewFileTimerChangesNothing) {
  const struct {
    const char* what;
    std::function<void(kel::TWindowRuns&)> enableAgain;
  } cases[] = {
      {"enabled", [](kel::TWindowRuns& r) { r.EnableNewFileTimer(); }},
      {"requested", [](kel::TWindowRuns& r) { r.Request("second_B03.jp2"); }},
      {"dropped", [](kel::TWindowRuns& r) { r.RequestFirstOf({"second_B03.jp2"}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runs->NewFileTimer()->stop();
    runs->EnableNewFileTimer();
    ASSERT_TRUE(runs->NewFileTimer()->isActive());
    const auto changes = CountNewFileTimerChanges();
    c.enableAgain(*runs);
    EXPECT_TRUE(runs->NewFileTimer()->isActive());
    EXPECT_EQ(changes(), 0) << "neither stopped nor started again";
  }
}

TEST_F(WindowRuns, ARequestDuringARunEnablesTheNewFileTimerAfterIt) {
  std::atomic<bool> release{false};
  StartHeldRun(release);
  EXPECT_TRUE(runs->HoldDuringRun()) << "the timer fell due during the run";
  runs->NewFileTimer()->stop();
  release = true;
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(runs->NewFileTimer()->isActive());

  // A drop after that, while the timer runs: enabling it changes nothing.
  runs->NewFileTimer()->stop();
  release = false;
  StartHeldRun(release);
  EXPECT_TRUE(runs->HoldDuringRun());
  runs->EnableNewFileTimer();
  const auto changes = CountNewFileTimerChanges();
  release = true;
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(runs->NewFileTimer()->isActive());
  EXPECT_EQ(changes(), 0) << "neither stopped nor started again";

  runs->NewFileTimer()->stop();
  EXPECT_FALSE(runs->HoldDuringRun()) << "idle: nothing held";
  runs->Start([](kel::TJobProgress&) {});
  ASSERT_TRUE(WaitForEnd());
  EXPECT_FALSE(runs->NewFileTimer()->isActive()) << "no request meanwhile, none after";
}

TEST_F(WindowRuns, ADropRequestsItsFirstFile) {
  const struct {
    QStringList dropped;
    bool requested;
    QString fileName;
  } cases[] = {
      {{"a_B03.jp2", "b_B03.jp2"}, true, "a_B03.jp2"},
      {{}, false, "before.jp2"},  // nothing to take: the file and the timer stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped.join(",").toStdString());
    runs->Request("before.jp2");
    runs->NewFileTimer()->stop();
    EXPECT_EQ(runs->RequestFirstOf(c.dropped), c.requested);
    EXPECT_EQ(runs->FileName(), c.fileName);
    EXPECT_EQ(runs->NewFileTimer()->isActive(), c.requested);
  }
}

// A folder may be a product, so it is requested too.
TEST_F(WindowRuns, TheCommandLineRequestsItsFirstArgumentWhenItNamesAFileOrFolder) {
  TestFolder folder;
  folder.WriteText("T30VVH_B03.jp2", "band");
  const QString file = QString::fromStdString(folder / "T30VVH_B03.jp2");
  const QString missing = QString::fromStdString(folder / "missing_B03.jp2");
  const QString directory = QString::fromStdString(folder.path());
  const struct {
    QStringList arguments;
    QString fileName;
  } cases[] = {
      {{file}, file},
      {{file, missing}, file},
      {{missing, file}, ""},
      {{directory}, directory},
      {{"https://127.0.0.1/T30VVH_B03.jp2"}, "https://127.0.0.1/T30VVH_B03.jp2"},
      {{"T30VVH_B03.jp2 https://127.0.0.1/"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(",").toStdString());
    kel::TWindowRuns fresh(window, {kNever, kNever, false}, {[] {}, [] {}, Recording(seen)});
    fresh.RequestCommandLineFile(c.arguments);
    EXPECT_EQ(fresh.FileName(), c.fileName);
    EXPECT_EQ(fresh.NewFileTimer()->isActive(), !c.fileName.isEmpty());
  }
}

// Closing the window during a run cancels the run; the window closes when
// the run has ended.
TEST_F(WindowRuns, ClosingDuringARunCancelsItAndClosesAfterIt) {
  window.show();
  std::atomic<bool> release{false};
  StartHeldRun(release);
  EXPECT_FALSE(window.close()) << "not while the run goes on";
  EXPECT_TRUE(window.isVisible());
  ASSERT_TRUE(WaitForEnd()) << "the close cancelled the run";
  EXPECT_FALSE(window.isVisible());
  window.show();
  EXPECT_TRUE(window.close()) << "idle: at once";
}

TEST_F(WindowRuns, AnExceptionOutOfARunIsReported) {
  runs->Start([](kel::TJobProgress&) { throw std::runtime_error("Cannot write the event log"); });
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(seen.error, "Cannot write the event log");
  EXPECT_EQ(seen.finished, 1);
}

TEST_F(WindowRuns, TheNewFileTimerRunsFromCreationWhenAsked) {
  for (const bool fromCreation : {false, true}) {
    kel::TWindowRuns fresh(window, {kNever, kNever, fromCreation}, {[] {}, [] {}, Recording(seen)});
    EXPECT_TRUE(fresh.StartupTimer()->isActive());
    EXPECT_EQ(fresh.NewFileTimer()->isActive(), fromCreation);
  }
}

TEST_F(WindowRuns, EachTimerCallsItsOwnHandler) {
  QStringList called;
  kel::TWindowRuns fast(window, {1, 1, false},
                        {[&] { called << "startup"; }, [&] { called << "new file"; }, Recording(seen)});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !called.isEmpty(); }, 10000));
  fast.EnableNewFileTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return called.size() == 2; }, 10000));
  EXPECT_EQ(called, (QStringList{"startup", "new file"}));
}

}  // namespace
