// One QApplication for a test program's widget tests, made on first use.
#pragma once

#include <QApplication>

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "quillmark-test";
  static char* argv[] = {name, nullptr};
  static QApplication application(argc, argv);
  return application;
}
