/*
 * Settles the one set of reflectance limits a batch shares, before the batch itself runs. Limits
 * from a file are taken as they stand; otherwise each input goes through the same conversion job
 * with altered options that point at a common pool, and the pool then yields the limits. They end
 * up in the caller's options, which the later conversions use. An empty result means go on with
 * the batch, a number is the exit status to end with. The refusal check is separate and reads only
 * the command line and the runs' files.
 */
#include "command/SameLimits.h"

#include "command/LimitsFile.h"
#include "conversion/Rendering.h"
#include "core/Interrupts.h"
#include "core/NumberFormat.h"

#include <stdexcept>

namespace orbicast {
namespace {

// A measuring run says nothing as it goes; its failure's reason is kept.
class TMeasuringProgress final : public kel::TJobProgress {
 public:
  void Stage(const kel::TStage&) override {}
  void Fraction(double) override {}
  void Notice(const kel::TNotice& notice) override {
    // The first reason wins, so later notices of the same run cannot replace it.
    if ((notice.Kind == kel::TNotice::Reason || notice.Kind == kel::TNotice::Failure) && Reason.empty())
      Reason = notice.ConsoleText.empty() ? notice.Text : notice.ConsoleText;
  }
  // Polled by the job, so an interrupt can stop a measurement partway through an input.
  bool Cancelled() const override { return kel::CaughtInterrupt() != 0; }

  std::string Reason;
};

// Limits of 0.01 to 0.25 in the first channel give "R: 0.0100-0.2500", with three spaces before
// each further channel.
std::string LimitsLine(const TReflectanceLimits& limits) {
  std::string line;
  const char* names[] = {"R", "G", "B"};
  for (std::size_t channel = 0; channel < 3; ++channel)
    line += std::string(channel ? "   " : "") + names[channel] + ": " + kel::FormatFixed(limits.Min[channel], 4) +
            "-" + kel::FormatFixed(limits.Max[channel], 4);
  return line;
}

// Works on a copy, so the caller's options stay as they were for the real conversions. The copy
// points at `pool`, which must outlive it.
TConversionOptions MeasuringOptions(const TConversionOptions& options, TReflectancePool& pool) {
  TConversionOptions measuring = options;
  measuring.Pool = &pool;
  measuring.SharedLimits.reset();
  measuring.LeaveExistingOutputs = false;  // every input given is counted
  // Zero or less means no size was asked for: 0 gives 1024, 4000 gives 1024, 500 stays 500.
  measuring.MaxSize = options.MaxSize > 0 ? std::min(options.MaxSize, kMeasuredSize) : kMeasuredSize;
  return measuring;
}

std::optional<int> Measure(const TCommandLine& commandLine, TConversionJob& job, TConversionOptions& options,
                           const kel::TConsole& console) {
  kel::CatchInterrupts();
  TReflectancePool pool;
  const TConversionOptions measuring = MeasuringOptions(options, pool);
  TLimitsRecord record;
  for (const std::string& file : commandLine.files) {
    console.Progress("Measuring: " + file);
    TMeasuringProgress progress;
    const kel::TJobResult result = job.Run({file, measuring}, progress);
    // Checked before the status, so an input cut short by the interrupt is not reported as left
    // out.
    if (kel::CaughtInterrupt() != 0) return kel::InterruptExitStatus();
    if (result.Status == kel::TJobResult::Written) {
      record.Limits.Inputs.push_back(file);
      continue;
    }
    record.LeftOut.push_back(file);
    console.Problem("Left out of the same limits, not read: " + file +
                    (progress.Reason.empty() ? "" : " (" + progress.Reason + ")"));
  }
  const std::optional<TReflectanceLimits> limits = pool.Limits(options);
  if (!limits) {
    console.Problem("Same limits: no input could be measured");
    return 1;
  }
  // The list is set aside because assigning the pool's limits replaces the whole struct, its
  // inputs included.
  const std::vector<std::string> inputs = std::move(record.Limits.Inputs);
  record.Limits = *limits;
  record.Limits.Inputs = inputs;
  record.Scale = pool.FirstScale();
  // Percent to whole per mille, rounded rather than cut off: 0.5 percent becomes 5.
  record.LowPerMille = static_cast<int>(std::lround(options.HistLowPercent() * 10));
  record.HighPerMille = static_cast<int>(std::lround(options.HistHighPercent() * 10));
  console.Progress("Same limits of " + std::to_string(inputs.size()) + " input" + (inputs.size() == 1 ? "" : "s") +
                   ", measured on quick looks of " + std::to_string(measuring.MaxSize) +
                   " px, in reflectance: " + LimitsLine(record.Limits));
  // Written before the options are set, so a file that cannot be written ends the command with
  // nothing converted.
  if (commandLine.limitsOut) {
    if (const auto problem = WriteLimitsFile(*commandLine.limitsOut, record)) {
      console.Problem(*problem);
      return 1;
    }
  }
  options.SharedLimits = record.Limits;
  // An input left out changes the exit status only here; otherwise the batch goes on with the
  // limits of the rest.
  if (commandLine.measureOnly) return record.LeftOut.empty() ? 0 : 1;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> LimitsFileRefusal(const TCommandLine& commandLine, const kel::TRunFilesOf& filesOf) {
  const std::pair<const char*, const std::optional<std::string>*> limitsFiles[] = {
      {"--limits-out", &commandLine.limitsOut}, {"--limits-from", &commandLine.limitsFrom}};
  for (const auto& [option, path] : limitsFiles) {
    if (!*path) continue;
    // An absent log becomes an empty name, the same sign of "not given" as the report's.
    const std::pair<const char*, std::string> others[] = {{"--log", commandLine.logFile.value_or("")},
                                                           {"--report", commandLine.reportPath}};
    for (const auto& [other, otherPath] : others)
      if (!otherPath.empty() && kel::SameFileOrPlace(otherPath, **path))
        return std::string(other) + " " + otherPath + ": that is the " + option + " file too";
  }
  // Only the file to be written is checked against the inputs, lists and outputs; the other is
  // just read.
  if (!commandLine.limitsOut) return std::nullopt;
  return kel::NamedFileRefusal({"--limits-out", *commandLine.limitsOut, "the limits file, written whole, would replace it"},
                               commandLine.files, commandLine.lists, filesOf);
}

std::optional<int> PrepareSharedLimits(const TCommandLine& commandLine, TConversionJob& job,
                                       TConversionOptions& options, const kel::TConsole& console) {
  // A limits file comes first: when one is given nothing is measured, even if same limits are
  // asked for too.
  if (commandLine.limitsFrom) {
    try {
      options.SharedLimits = ReadLimitsFile(*commandLine.limitsFrom);
    } catch (const std::invalid_argument& error) {
      console.Problem(error.what());
      return 2;
    }
    console.Progress("Same limits from " + *commandLine.limitsFrom + ", in reflectance: " +
                     LimitsLine(*options.SharedLimits));
    return std::nullopt;
  }
  if (!commandLine.sameLimits) return std::nullopt;
  return Measure(commandLine, job, options, console);
}

}  // namespace orbicast
