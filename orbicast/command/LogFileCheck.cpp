#include "command/LogFileCheck.h"

#include "core/OutputLock.h"
#include "core/Paths.h"
#include "geo/SideFiles.h"

namespace orbicast {
namespace {

// What a run writes for an output besides it: its side files, its lock.
std::vector<std::string> WrittenWith(const std::string& output) {
  return {output, kel::WorldFileNameOf(output), kel::AuxXmlNameOf(output), kel::OutputLockPathOf(output)};
}

// What the run on `file` reads and writes. Only a file or a folder is
// looked into: opening a pipe to tell its kind would wait for a writer.
TConversionJob::TRunFiles FilesOf(const std::string& file, const TConversionJob& job,
                                  const TConversionOptions& options) {
  if (kel::InputProblem(file)) return {{file}, {}, {}};
  try {
    return job.FilesOfRun(file, options);
  } catch (const std::exception&) {  // the run itself will tell why the file cannot be read
    return {{file}, {}, {}};
  }
}

std::string Refusal(const std::string& logFile, const std::string& file, const char* how) {
  const std::string which = file == logFile ? std::string("the run ") + how + " that file"
                                            : "that is " + file + ", which the run " + how;
  return "--log " + logFile + ": " + which + "; the event log, written anew after every line, would replace it";
}

}  // namespace

std::optional<std::string> LogFileRefusal(const std::string& logFile, const std::vector<std::string>& files,
                                          const TConversionJob& job, const TConversionOptions& options) {
  for (const std::string& file : files) {
    const TConversionJob::TRunFiles run = FilesOf(file, job, options);
    for (const std::string& read : run.reads)
      if (!read.empty() && kel::SameFileOrPlace(logFile, read)) return Refusal(logFile, read, "reads");
    for (const std::string& output : run.writes)
      for (const std::string& written : WrittenWith(output))
        if (kel::SameFileOrPlace(logFile, written)) return Refusal(logFile, written, "writes");
  }
  return std::nullopt;
}

}  // namespace orbicast
