#include "merge/MergeSaving.h"

#include "core/NumberFormat.h"
#include "core/Paths.h"
#include "geo/GdalScales.h"
#include "geo/GeoTiffKeys.h"

#include <optional>

namespace trimerge {

const TFormatChoice kPng{TSaveFormat::PNG, "48.png", FIF_PNG, PNG_Z_BEST_SPEED, "Production of 48-bit PNG  complete!"};
const TFormatChoice kTiff{TSaveFormat::TIFF, "48.tif", FIF_TIFF, TIFF_DEFLATE, "Production of 48-bit TIF  complete!"};


namespace {

std::string TimingPiece(const char* label, const char* gap, const TTimes& times) {
  return std::string("\"") + label + "\"" + gap + kel::FormatFixed(times.Seconds(), 1);
}

// How the output carries its map position and its bands' scales: a TIFF
// in its own tags, a PNG in side files. A TIFF whose projection has no EPSG
// code carries no map position, which `warning` tells.
struct TMapPlacement {
  kel::TSideFiles sideFiles;
  kel::TMoreTiffTags tiffTags;
  std::string warning;
};

// The TIFF's GeoTIFF keys, when its map position can be told by them.
kel::TMoreTiffTags GeoTiffTagsOf(const std::optional<kel::TGeoreference>& georeference, const std::string& output,
                                 std::string& warning) {
  if (!georeference) return {};
  if (const auto refusal = kel::GeoTiffKeysRefusal(*georeference)) {
    warning = kel::FileNameOf(output) + ": " + *refusal;
    return {};
  }
  return [georeference](TIFF* tiff) { return kel::SetGeoTiffKeys(tiff, *georeference); };
}

TMapPlacement PlacementOf(const TFormatChoice& choice, const std::optional<kel::TGeoreference>& georeference,
                          const kel::TGdalBandScales& scales, const std::string& output) {
  TMapPlacement placement;
  if (choice.format == TSaveFormat::PNG) {
    placement.sideFiles = {georeference, scales};
    return placement;
  }
  const kel::TMoreTiffTags keys = GeoTiffTagsOf(georeference, output, placement.warning);
  placement.tiffTags = keys;
  if (!scales.empty())
    placement.tiffTags = [keys, scales](TIFF* tiff) {
      return (!keys || keys(tiff)) && kel::SetGdalScaleTag(tiff, scales);
    };
  return placement;
}

// Writes the picture in `choice` under the lock on the output name. With
// Saved, the outcome's problem may hold a warning about the map position.
kel::TSaveOutcome WriteOutput(const TFormatChoice& choice, const TPictureWrite& write, const std::string& output,
                              const std::optional<kel::TGeoreference>& georeference,
                              const kel::TGdalBandScales& scales, const kel::TWorkMeter& meter) {
  const TMapPlacement placement = PlacementOf(choice, georeference, scales, output);
  kel::TSaveOutcome outcome = kel::SaveOutput(
      output, placement.sideFiles, [&] { return write(choice, output, placement.tiffTags, meter); }, meter);
  if (outcome.Saved && outcome.Problem.empty()) outcome.Problem = placement.warning;
  return outcome;
}

}  // namespace

const TFormatChoice* ChoiceOf(TSaveFormat format) {
  return format == TSaveFormat::PNG ? &kPng : format == TSaveFormat::TIFF ? &kTiff : nullptr;
}

// Writes the merged picture in the chosen format.
TWritten WriteChosen(const TPictureWrite& write, const TSetJob& job, const kel::TWorkMeter& meter) {
  TWritten written;
  for (const auto* choice : {&kPng, &kTiff}) {
    TTimes& times = choice->format == TSaveFormat::PNG ? written.png : written.tiff;
    times.start = times.end = kel::PreciseNow();
    if (choice->format != job.options.Format) continue;
    const std::string output = OutputPathOf(job.plan.Set, choice->format, job.folder);
    const auto georeference =
        job.options.WriteMapPosition ? kel::ReadGeoreference(job.plan.Files.Red) : std::nullopt;
    written.outcome = WriteOutput(*choice, write, output, georeference, kel::GdalScalesOf(job.plan), meter);
    times.end = kel::PreciseNow();
    written.choice = choice;
  }
  return written;
}

// Tells the user how writing went, and leaves the timings in the status
// line's hint.
kel::TJobResult ReportWritten(kel::TJobProgress& progress, const TWritten& written, const TSetJob& job,
                              const TTimes& load) {
  const kel::TSaveOutcome& outcome = written.outcome;
  std::string caption = "No save format chosen: nothing was written";
  if (const TFormatChoice* choice = written.choice) {
    if (job.options.BeepWhenDone) Tell(progress, kel::TNotice::Beep);
    caption = outcome.Saved ? choice->doneCaption
                            : "Error saving file: " + OutputPathOf(job.plan.Set, choice->format, job.folder);
    // The PNG's caption is shown at once, the TIFF's gives way to the outcome.
    if (choice->format == TSaveFormat::PNG) Say(progress, choice->doneCaption);
  }
  Say(progress, caption);
  if (job.options.BeepWhenDone) Tell(progress, kel::TNotice::Beep);
  if (outcome.Saved) {
    Tell(progress, kel::TNotice::Success, caption);
    if (!outcome.Problem.empty()) Tell(progress, kel::TNotice::Message, outcome.Problem);
  } else {
    if (!outcome.Problem.empty()) Tell(progress, kel::TNotice::Reason, outcome.Problem);
    Tell(progress, kel::TNotice::Message, caption);
  }
  Say(progress, "Finished");
  Say(progress,
      TimingPiece("JP2:", "   ", load) + "   " + TimingPiece("PNG:", "   ", written.png) + "   " +
          TimingPiece("TIFF:", "  ", written.tiff),
      kel::TStatusLine::Statistics);
  if (outcome.Saved) return {kel::TJobResult::Written, outcome.Written};
  return {kel::TJobResult::Failed, {}, outcome.Problem.empty() ? caption : outcome.Problem, outcome.ErrorNumber};
}

// A set whose bands did not all merge: nothing was written.
kel::TJobResult NotMerged(const TSetJob& job, kel::TFirstReason& progress) {
  const std::string caption = job.plan.Set.Derived() ? "Failed to process file: " + kel::FileNameOf(job.inputName)
                                                      : "Some source files missing";
  Say(progress, caption);
  Tell(progress, kel::TNotice::Beep);
  Tell(progress, kel::TNotice::Message, caption);
  return {kel::TJobResult::Failed, {}, progress.Reason(kel::AboutFile(job.inputName, caption))};
}

}  // namespace trimerge
