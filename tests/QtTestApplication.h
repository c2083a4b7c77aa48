// One QApplication for a test program's widget tests, made on first use and
// never destroyed: tearing it down during static destruction, after the
// platform plugin has gone, crashes.
#pragma once

#include <QApplication>

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "quillmark-test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}
