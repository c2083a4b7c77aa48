#include "TestFolder.h"
#include "controls/WindowRuns.h"

#include <QProperty>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Timers that never fall due by themselves while a test runs: the tests
// drive the handlers' work themselves.
constexpr int kNever = 3600 * 1000;

class WindowRuns : public ::testing::Test {
 protected:
  WindowRuns() {
    runs = new kel::TWindowRuns(window, {kNever, kNever, false}, {[] {}, [] {}, [this](const std::string& text) {
                                                                     reported = text;
                                                                   }});
  }

  // How often the new-file timer has started or stopped from now on: a
  // restart of a running timer counts two.
  std::function<int()> CountNewFileTimerChanges() {
    auto changes = std::make_shared<int>(0);
    FNotifier = runs->NewFileTimer()->bindableActive().addNotifier([changes] { ++*changes; });
    return [changes] { return *changes; };
  }

  QWidget window;
  kel::TWindowRuns* runs;  // a child of the window
  std::string reported;

 private:
  QPropertyNotifier FNotifier;
};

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
      {"asked for again after a run",
       [](kel::TWindowRuns& r) {
         r.Run([&] {
           r.Run([] {});  // the timer fell due during the run
           r.EnableNewFileTimer();  // a drop after that, still during the run
         });
       }},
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
  bool enabledInside = true;
  runs->Run([&] {
    runs->Run([] {});
    enabledInside = runs->NewFileTimer()->isActive();
  });
  EXPECT_FALSE(enabledInside) << "not while the run goes on";
  EXPECT_TRUE(runs->NewFileTimer()->isActive());
  runs->NewFileTimer()->stop();
  runs->Run([] {});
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
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(",").toStdString());
    kel::TWindowRuns fresh(window, {kNever, kNever, false}, {[] {}, [] {}, [](const std::string&) {}});
    fresh.RequestCommandLineFile(c.arguments);
    EXPECT_EQ(fresh.FileName(), c.fileName);
    EXPECT_EQ(fresh.NewFileTimer()->isActive(), !c.fileName.isEmpty());
  }
}

TEST_F(WindowRuns, TheWindowClosesAfterTheRunItWasClosedIn) {
  window.show();
  bool closedInside = true;
  runs->Run([&] {
    window.close();
    closedInside = !window.isVisible();
  });
  EXPECT_FALSE(closedInside);
  EXPECT_FALSE(window.isVisible());
  window.show();
  EXPECT_TRUE(window.close()) << "idle: at once";
}

TEST_F(WindowRuns, AnExceptionOutOfARunIsReported) {
  runs->Run([] { throw std::runtime_error("Cannot write the event log"); });
  EXPECT_EQ(reported, "Cannot write the event log");
  EXPECT_FALSE(runs->Running());
}

TEST_F(WindowRuns, TheNewFileTimerRunsFromCreationWhenAsked) {
  for (const bool fromCreation : {false, true}) {
    kel::TWindowRuns fresh(window, {kNever, kNever, fromCreation}, {[] {}, [] {}, [](const std::string&) {}});
    EXPECT_TRUE(fresh.StartupTimer()->isActive());
    EXPECT_EQ(fresh.NewFileTimer()->isActive(), fromCreation);
  }
}

TEST_F(WindowRuns, EachTimerCallsItsOwnHandler) {
  QStringList called;
  kel::TWindowRuns fast(window, {1, 1, false},
                        {[&] { called << "startup"; }, [&] { called << "new file"; }, [](const std::string&) {}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !called.isEmpty(); }, 10000));
  fast.EnableNewFileTimer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return called.size() == 2; }, 10000));
  EXPECT_EQ(called, (QStringList{"startup", "new file"}));
}

}  // namespace
