#include "controls/WindowPlacement.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

namespace {

constexpr Qt::WindowStates kNotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// The bounds the window returns to when it is restored from minimized.
// Qt keeps them for the client area only; the frame adds the same margins as now.
QRect RestoredFrame(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
  return window.normalGeometry().marginsAdded(margins);
}

}  // namespace

TQtPlacedWindow::TQtPlacedWindow(QWidget& window) : FWindow(window) {}

kel::TFormFigures TQtPlacedWindow::CurrentFigures() const {
  kel::TFormFigures figures;
  const bool minimized = FWindow.isMinimized();
  figures.state = minimized ? 1 : FWindow.isMaximized() ? 2 : 0;
  const QRect frame = minimized ? RestoredFrame(FWindow) : FWindow.frameGeometry();
  const QSize client = minimized ? FWindow.normalGeometry().size() : FWindow.size();
  figures.left = frame.left();
  figures.top = frame.top();
  figures.width = frame.width();
  figures.height = frame.height();
  figures.clientWidth = client.width();
  figures.clientHeight = client.height();
  return figures;
}

void TQtPlacedWindow::ApplyWindowState(std::uint8_t state) {
  const Qt::WindowStates others = FWindow.windowState() & ~kNotNormal;
  switch (state) {
    case 1:
      FWindow.setWindowState(others | Qt::WindowMinimized);
      break;
    case 2:
      FWindow.setWindowState(others | Qt::WindowMaximized);
      break;
    default:
      FWindow.setWindowState(others);
      break;
  }
}

// Moving or resizing a maximized window drops Qt out of the maximized state,
// and Qt records the bounds to restore to when a window leaves the normal
// state: so bounds given while minimized or maximized are set in the normal
// state, which is then entered again.
template <class Change>
void TQtPlacedWindow::InNormalState(Change change) {
  const Qt::WindowStates state = FWindow.windowState();
  if (!(state & kNotNormal)) {
    change();
    return;
  }
  FWindow.setWindowState(state & ~kNotNormal);
  change();
  FWindow.setWindowState(state);
}

void TQtPlacedWindow::ApplyLeft(std::int32_t left) {
  InNormalState([&] { FWindow.move(left, FWindow.y()); });
}

void TQtPlacedWindow::ApplyTop(std::int32_t top) {
  InNormalState([&] { FWindow.move(FWindow.x(), top); });
}

void TQtPlacedWindow::ApplyClientWidth(std::int32_t width) {
  InNormalState([&] { FWindow.resize(width, FWindow.height()); });
}

void TQtPlacedWindow::ApplyClientHeight(std::int32_t height) {
  InNormalState([&] { FWindow.resize(FWindow.width(), height); });
}
