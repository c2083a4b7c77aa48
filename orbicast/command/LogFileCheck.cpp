/*
 * Finds out whether the --log name falls on a file that the batch uses, and gives the refusal as
 * text. RunFilesOf lists the files of one run from its conversion job; LogFileRefusal gets such
 * lists through filesOf and passes them on to the general check.
 */
#include "command/LogFileCheck.h"

#include "core/OutputLock.h"
#include "core/Paths.h"
#include "geo/SideFiles.h"

namespace orbicast {

kel::TRunFiles RunFilesOf(const std::string& file, const TConversionJob& job, const TConversionOptions& options) {
  TConversionJob::TRunFiles run = job.FilesOfRun(file, options);
  kel::TRunFiles files{std::move(run.reads), std::move(run.writes), {}, std::move(run.complete)};
  // The members of run were moved from above, so the output names are taken from files.
  for (const std::string& output : files.outputs)
    files.besides.insert(files.besides.end(),
                         {kel::WorldFileNameOf(output), kel::AuxXmlNameOf(output), kel::OutputLockPathOf(output)});
  return files;
}

std::optional<std::string> LogFileRefusal(const TCommandLine& commandLine, const kel::TRunFilesOf& filesOf) {
  if (!commandLine.logFile) return std::nullopt;
  const kel::TNamedFile log{"--log", *commandLine.logFile,
                            "the event log, written anew after every line, would replace it"};
  // The report is compared first, and a match returns without any use of filesOf.
  if (!commandLine.reportPath.empty() && kel::SameFileOrPlace(log.path, commandLine.reportPath))
    return "--log " + log.path + ": that is the --report file too; the event log, written anew after every "
           "line, would replace the report's records";
  return kel::NamedFileRefusal(log, commandLine.files, commandLine.lists, filesOf);
}

}  // namespace orbicast
