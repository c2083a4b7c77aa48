// Starts one of the windows over a settings folder and closes it again, in a
// process of its own, so that a test can bound a start or an exit that might
// block. Prints what the settings read and the window's messages; the
// settings' own notices go to standard error, as in the programs.
#include "StartupPrograms.h"

#include <QApplication>
#include <QSettings>

#include <iostream>
#include <string>

namespace {

const char* const kUsage = "usage: start-and-exit Orbicast|Trimerge SETTINGS-FOLDER PROGRAM-FOLDER\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc == 4 ? argv[1] : "";
  if (name != "Orbicast" && name != "Trimerge") {
    std::cerr << kUsage;
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(argv[2]));
  const TProgram program = name == "Orbicast" ? OrbicastProgram(argv[3]) : TrimergeProgram();
  QStringList messages;
  {
    const auto window = program.start(messages);
    std::cout << "settings: " << program.settings(*window) << std::endl;
  }  // destroying the window stores the settings, as at the program's exit
  for (const QString& message : messages) std::cout << "message: " << message.toStdString() << std::endl;
  std::cout << "closed" << std::endl;
  return 0;
}
