/*
 * Checks on real widgets how TQtPlacedWindow reads and applies a window's placement, and how
 * TRegistryFormInfo carries that placement from one run to the next. The first tests put a shown
 * window into a state and compare the figures read from it, the next ones apply states and bounds
 * to a window. The round trips let one window's objects go and then restore a second window from
 * the settings the first left. Left, top, width and height include the frame, while the client
 * sizes leave it out.
 */
#include "support/settings/SettingsSandbox.h"

#include "controls/WindowPlacement.h"

#include <QRect>
#include <QTest>
#include <QWidget>

#include <memory>

using kel::TFormFigures;
using kel::TRegistryFormInfo;

namespace {

// The offscreen platform draws a frame 2 pixels wide around every window.
constexpr int kFrame = 2;

// Each field has its own EXPECT, so one failure does not hide the others. State is 0 for normal, 1
// for minimized and 2 for maximized.
void ExpectFigures(const TFormFigures& actual, const TFormFigures& expected) {
  EXPECT_EQ(actual.state, expected.state);
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.top, expected.top);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(actual.clientWidth, expected.clientWidth);
  EXPECT_EQ(actual.clientHeight, expected.clientHeight);
}

// A shown window whose client area is at 130,140, 320 x 210.
std::unique_ptr<QWidget> ShownWindow() {
  auto window = std::make_unique<QWidget>();
  // setGeometry places the client area without the frame: with a frame of 2 the outer corner is at
  // 128,138 and the outer size is 324 x 214.
  window->setGeometry(130, 140, 320, 210);
  window->show();
  // EXPECT and not ASSERT, since ASSERT returns without a value and works only in void functions.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  return window;
}

TEST(QtPlacedWindow, ReportsFrameBoundsAndClientSize) {
  const auto window = ShownWindow();
  ExpectFigures(TQtPlacedWindow(*window).CurrentFigures(),
                {0, 130 - kFrame, 140 - kFrame, 320 + 2 * kFrame, 210 + 2 * kFrame, 320, 210});
}

TEST(QtPlacedWindow, ReportsAMinimizedWindowsRestoredBounds) {
  // The second pass maximizes first: the figures must still be those from before maximizing, not
  // the screen-filling ones.
  for (const bool maximizedFirst : {false, true}) {
    const auto window = ShownWindow();
    if (maximizedFirst) {
      window->showMaximized();
      ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() != QRect(130, 140, 320, 210); }));
    }
    window->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }));
    ExpectFigures(TQtPlacedWindow(*window).CurrentFigures(),
                  {1, 130 - kFrame, 140 - kFrame, 320 + 2 * kFrame, 210 + 2 * kFrame, 320, 210});
  }
}

TEST(QtPlacedWindow, ReportsAMaximizedWindowsMaximizedBounds) {
  const auto window = ShownWindow();
  window->showMaximized();
  // Waits for the geometry and not for isMaximized(), which can be true before the new size has
  // arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() != QRect(130, 140, 320, 210); }));
  const QRect available = window->screen()->availableGeometry();
  // Frame included, the window fills the available area, so the client area is 4 pixels smaller
  // each way: 796 x 596 on an available 800 x 600.
  ExpectFigures(TQtPlacedWindow(*window).CurrentFigures(),
                {2, available.left(), available.top(), available.width(), available.height(),
                 available.width() - 2 * kFrame, available.height() - 2 * kFrame});
}

TEST(QtPlacedWindow, AppliesTheThreeWindowStates) {
  // One window goes through all rows in order, so each state has to replace the one before it. 3
  // follows maximized and must clear it, as any value other than 1 or 2 gives a normal window.
  const struct {
    std::uint8_t state;
    Qt::WindowStates expected;
  } cases[] = {{0, Qt::WindowNoState}, {1, Qt::WindowMinimized}, {2, Qt::WindowMaximized},
               {3, Qt::WindowNoState}, {255, Qt::WindowNoState}, {1, Qt::WindowMinimized},
               {0, Qt::WindowNoState}};
  QWidget window;
  TQtPlacedWindow placed(window);
  for (const auto& c : cases) {
    placed.ApplyWindowState(c.state);
    // The cast prints a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(window.windowState(), c.expected) << int(c.state);
  }
}

TEST(QtPlacedWindow, BoundsAppliedToAMaximizedWindowAreTheOnesItRestoresTo) {
  QWidget window;
  window.setGeometry(0, 0, 100, 100);
  TQtPlacedWindow placed(window);
  // The state comes before the bounds, so each of the four calls below meets a window that is
  // already maximized.
  placed.ApplyWindowState(2);
  placed.ApplyLeft(150);
  placed.ApplyTop(160);
  placed.ApplyClientWidth(330);
  placed.ApplyClientHeight(220);
  // Qt leaves the maximized state when a window is moved or resized.
  EXPECT_EQ(window.windowState(), Qt::WindowMaximized);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(window.isMaximized());
  // normalGeometry() leaves the frame out: the applied left 150 is the frame's edge, so the client
  // area starts at 152.
  EXPECT_EQ(window.normalGeometry(), QRect(150 + kFrame, 160 + kFrame, 330, 220));
}

// Placement stored by one run and restored by the next, through the settings.
class QtPlacementRoundTrip : public SettingsSandbox {
 protected:
  // Closes a run: the placement object goes with its window, storing it.
  static void EndRun(std::unique_ptr<QWidget>& window, std::unique_ptr<TQtPlacedWindow>& placed,
                     std::unique_ptr<TRegistryFormInfo>& info) {
    // Reverse order of creation: info was made from the placement object and that one from the
    // window, so each goes while what it refers to still exists.
    info.reset();
    placed.reset();
    window.reset();
  }
};

TEST_F(QtPlacementRoundTrip, NextRunOpensWhereTheLastOneClosed) {
  auto window = ShownWindow();
  auto placed = std::make_unique<TQtPlacedWindow>(*window);
  auto info = std::make_unique<TRegistryFormInfo>(*placed);
  // move() sets the frame's corner and resize() the client size, which is why the second window is
  // compared by frameGeometry() and size().
  window->move(-300, 50);  // off the screen, kept as it is
  window->resize(410, 260);
  EndRun(window, placed, info);

  QWidget next;
  next.setGeometry(10, 10, 100, 100);  // the designed placement
  TQtPlacedWindow nextPlaced(next);
  TRegistryFormInfo nextInfo(nextPlaced);
  // Restored before show(), over the designed placement set above.
  nextInfo.GetSavedPosition();
  next.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  EXPECT_EQ(next.frameGeometry().topLeft(), QPoint(-300, 50));
  EXPECT_EQ(next.size(), QSize(410, 260));
  EXPECT_EQ(next.windowState(), Qt::WindowNoState);
}

TEST_F(QtPlacementRoundTrip, WindowClosedMaximizedOpensMaximized) {
  auto window = ShownWindow();
  auto placed = std::make_unique<TQtPlacedWindow>(*window);
  auto info = std::make_unique<TRegistryFormInfo>(*placed);
  window->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }));
  EndRun(window, placed, info);
  // Read after EndRun, once the placement has been stored.
  EXPECT_EQ(StoredText("FormState"), "2");

  QWidget next;
  TQtPlacedWindow nextPlaced(next);
  TRegistryFormInfo nextInfo(nextPlaced);
  nextInfo.GetSavedPosition();
  next.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
  EXPECT_TRUE(next.isMaximized());
}

}  // namespace
