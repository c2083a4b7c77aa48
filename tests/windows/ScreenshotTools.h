// What the screenshot programs share: waiting while the window system works,
// and saving a window as the X server shows it, frame and title bar included.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <functional>
#include <iostream>

namespace screenshots {

// Lets the window system work until `done`; false after `milliseconds`.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Lets the window system draw what was asked for.
inline void Settle(int milliseconds = 800) {
  QElapsedTimer clock;
  clock.start();
  WaitFor([&] { return clock.elapsed() >= milliseconds; }, milliseconds + 1000);
}

// The window with the frame the window manager gave it.
inline bool Grab(QWidget& window, const QString& file) {
  const QRect frame = window.frameGeometry();
  const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (shot.isNull() || !shot.save(file)) {
    std::cerr << "Cannot save " << file.toStdString() << std::endl;
    return false;
  }
  std::cout << "Saved " << file.toStdString() << " (" << shot.width() << " x " << shot.height() << ")" << std::endl;
  return true;
}

}  // namespace screenshots
