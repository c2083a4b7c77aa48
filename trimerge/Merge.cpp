#include "Merge.h"

#include "image/ImageFile.h"
#include "image/ImageLimits.h"
#include "image/Jp2Reader.h"
#include "core/OutputLock.h"
#include "geo/GeoTiffKeys.h"
#include "geo/SideFiles.h"
#include "image/ParallelWriters.h"
#include "core/Paths.h"
#include "core/kelUtils.h"
#include "products/Products.h"

#include <FreeImage.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace trimerge {
namespace {

constexpr int kRed = 1, kGreen = 2, kBlue = 3;
constexpr unsigned kAllBands = 0b111;

const char* BandName(int band) {
  static const char* const names[] = {"", "red", "green", "blue"};
  return names[band];
}

unsigned BandBit(int band) { return 1u << (band - 1); }

struct TTimes {
  kel::TDateTime start = 0, end = 0;
  double Seconds() const { return (end - start) * 86400.0; }
};

// One run of ProcessFile: the 48-bit image and which bands it holds.
class TMergeRun {
 public:
  explicit TMergeRun(TMergeView& view) : FView(view) {}

  void MergeBand(const std::string& name, FREE_IMAGE_FORMAT format, int band);
  bool AllMerged() const { return FMerged == kAllBands; }
  FIBITMAP* Image() const { return FImage.get(); }

 private:
  void DecodeBand(kel::TJp2Reader& reader, const std::string& name, int band);
  bool SameSize(unsigned width, unsigned height, int band);
  void StartImage(FIBITMAP* loaded);
  kel::TDib ChannelOf(FIBITMAP* loaded, int band);
  void CopyChannel(FIBITMAP* channel, int band);

  TMergeView& FView;
  kel::TDib FImage;  // FIT_RGB16
  unsigned FMerged = 0;
};

void TMergeRun::MergeBand(const std::string& name, FREE_IMAGE_FORMAT format, int band) {
  FView.SetInfoCaption(std::string("Processing ") + BandName(band));
  FView.RepaintInfo();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));

  kel::TJp2Reader reader;
  if (format == FIF_JP2 && reader.Open(name) && reader.Header().GreySixteen) {
    DecodeBand(reader, name, band);
    return;
  }
  std::string why;
  kel::TDib loaded = kel::LoadImageWithinLimits(format, name, why);
  FView.KeepResponsive();
  if (!loaded) {
    FView.ShowMessage(std::string("Error loading ") + BandName(band));
    FView.Explain(kel::AboutFile(name, why));
    return;
  }
  if (!FImage) {
    StartImage(loaded.get());
    return;
  }
  if (kel::TDib channel = ChannelOf(loaded.get(), band)) CopyChannel(channel.get(), band);
}

// A grey 16-bit band decodes on all cores straight into its samples of the
// 48-bit image, which the first band creates; the outcome and the messages
// are those of loading, converting and copying it. Only the red samples of
// the new image are set: green and blue are written by the next two bands.
void TMergeRun::DecodeBand(kel::TJp2Reader& reader, const std::string& name, int band) {
  const kel::TJp2Header& header = reader.Header();
  const bool first = !FImage;
  // OpenJPEG's 32-bit samples, and the 48-bit image that the first band makes.
  const std::uint64_t bytes = std::uint64_t{header.Width} * header.Height * (first ? 4 + 6 : 4);
  if (const auto refusal = kel::LimitRefusal(header.Width, header.Height, bytes, kel::UsableMemory())) {
    FView.ShowMessage(std::string("Error loading ") + BandName(band));
    FView.Explain(kel::AboutFile(name, "refused: " + *refusal));
    return;
  }
  if (first) FImage = kel::AllocateZeroedBitmap(FIT_RGB16, header.Width, header.Height, 48);
  if (!FImage) {
    FView.KeepResponsive();
    FView.ShowMessage("Error converting red");
    return;
  }
  if (!first && !SameSize(header.Width, header.Height, band)) return;
  const int channel = first ? kRed : band;
  const bool decoded = reader.Decode({0, 0, header.Width, header.Height}, kel::ChannelSink(FImage.get(), channel),
                                     kel::DecodeThreads());
  FView.KeepResponsive();
  if (!decoded) {
    if (first) FImage.reset();
    FView.ShowMessage(std::string("Error loading ") + BandName(band));
    FView.Explain(kel::AboutFile(name, kel::OneLine(reader.Error())));
    return;
  }
  FMerged = first ? BandBit(kRed) : FMerged | BandBit(band);
}

// A band of another size would not line up with red; it is refused rather
// than cropped or written beyond the image.
bool TMergeRun::SameSize(unsigned width, unsigned height, int band) {
  const unsigned imageWidth = FreeImage_GetWidth(FImage.get()), imageHeight = FreeImage_GetHeight(FImage.get());
  if (width == imageWidth && height == imageHeight) return true;
  FView.ShowMessage(std::string("Error: the ") + BandName(band) + " band measures " + std::to_string(width) + " x " +
                    std::to_string(height) + ", the red band " + std::to_string(imageWidth) + " x " +
                    std::to_string(imageHeight));
  return false;
}

// The first band loaded becomes the 48-bit image: a grey band's sample goes
// into all three samples of a pixel; green and blue are overwritten later.
void TMergeRun::StartImage(FIBITMAP* loaded) {
  FImage.reset(FreeImage_ConvertToType(loaded, FIT_RGB16, TRUE));
  FView.KeepResponsive();
  if (!FImage) {
    FView.ShowMessage("Error converting red");
    return;
  }
  FMerged = BandBit(kRed);
}

// The band's samples as a 16-bit grey image. A grey 16-bit band is its own
// channel; anything else goes through 16-bit RGB, taking the band's channel.
kel::TDib TMergeRun::ChannelOf(FIBITMAP* loaded, int band) {
  if (FreeImage_GetImageType(loaded) == FIT_UINT16) return kel::TDib(FreeImage_Clone(loaded));
  kel::TDib converted(FreeImage_ConvertToType(loaded, FIT_RGB16, TRUE));
  FView.KeepResponsive();
  if (!converted) {
    FView.ShowMessage(std::string("Error converting ") + BandName(band));
    return nullptr;
  }
  kel::TDib channel(FreeImage_GetChannel(converted.get(), band == kGreen ? FICC_GREEN : FICC_BLUE));
  if (!channel) FView.ShowMessage("Error converting to grey");
  FView.KeepResponsive();
  return channel;
}

void TMergeRun::CopyChannel(FIBITMAP* channel, int band) {
  const unsigned width = FreeImage_GetWidth(channel), height = FreeImage_GetHeight(channel);
  if (!SameSize(width, height, band)) return;
  for (unsigned y = 0; y < height; ++y) {
    if (y % 128 == 0) FView.KeepResponsive();
    const auto* source = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(channel, static_cast<int>(y)));
    auto* target = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(FImage.get(), static_cast<int>(y)));
    for (unsigned x = 0; x < width; ++x) (band == kGreen ? target[x].green : target[x].blue) = source[x];
  }
  FMerged |= BandBit(band);
}

std::string TimingPiece(const char* label, const char* gap, const TTimes& times) {
  return std::string("\"") + label + "\"" + gap + kel::FormatFixed(times.Seconds(), 1);
}

struct TFormatChoice {
  TSaveFormat format;
  const char* ending;
  FREE_IMAGE_FORMAT fif;
  int flags;
  const char* doneCaption;
};

const TFormatChoice kPng{TSaveFormat::PNG, "48.png", FIF_PNG, PNG_Z_BEST_SPEED, "Production of 48-bit PNG  complete!"};
const TFormatChoice kTiff{TSaveFormat::TIFF, "48.tif", FIF_TIFF, TIFF_DEFLATE, "Production of 48-bit TIF  complete!"};

// How the output carries its map position: a TIFF in its own keys, a PNG
// in side files. A TIFF whose projection has no EPSG code carries none,
// which `warning` tells.
struct TMapPlacement {
  std::optional<kel::TGeoreference> sideFiles;
  kel::TMoreTiffTags tiffTags;
  std::string warning;
};

TMapPlacement PlacementOf(const TFormatChoice& choice, const std::optional<kel::TGeoreference>& georeference,
                          const std::string& output) {
  TMapPlacement placement;
  if (!georeference) return placement;
  if (choice.format == TSaveFormat::PNG) {
    placement.sideFiles = georeference;
  } else if (const auto refusal = kel::GeoTiffKeysRefusal(*georeference)) {
    placement.warning = kel::FileNameOf(output) + ": " + *refusal;
  } else {
    placement.tiffTags = [georeference](TIFF* tiff) { return kel::SetGeoTiffKeys(tiff, *georeference); };
  }
  return placement;
}

// Writes under the lock on the output name, so that two runs writing the
// same name take turns; false, with the reason in `why`, when it cannot be
// taken or the write fails. With true, `why` may hold a warning about the
// map position.
bool WriteLocked(const TFormatChoice& choice, FIBITMAP* image, const std::string& output,
                 const std::vector<std::string>& inputs, const std::optional<kel::TGeoreference>& georeference,
                 std::string& why) {
  TMapPlacement placement = PlacementOf(choice, georeference, output);
  try {
    const kel::TOutputLock lock(output);
    const auto save = [&] {
      return kel::SaveRgb16Replacing(choice.fif, image, output, choice.flags, inputs, placement.tiffTags);
    };
    const bool saved = kel::SaveWithSideFiles(output, placement.sideFiles, save, why).Saved;
    if (saved && why.empty()) why = placement.warning;
    return saved;
  } catch (const std::system_error& error) {
    why = error.what();
    return false;
  }
}

// Writes the merged image in the chosen format, tells the user, and leaves
// the timings in the status line's hint.
bool SaveMerged(TMergeView& view, const TMergeRun& run, const TBandSet& set, const std::vector<std::string>& inputs,
                const TTimes& load, const std::string& folder) {
  TTimes png, tiff;
  bool saved = false;
  std::string caption = "No save format chosen: nothing was written";
  std::string why;
  const TSaveFormat chosen = view.SaveFormat();
  for (const auto* choice : {&kPng, &kTiff}) {
    TTimes& times = choice->format == TSaveFormat::PNG ? png : tiff;
    times.start = times.end = kel::PreciseNow();
    if (choice->format != chosen) continue;
    const std::string output = OutputPathOf(set, chosen, folder);
    const std::string& red = inputs.at(1);  // the input, then red, green and blue as found on disk
    const auto georeference = view.WriteMapPosition() ? kel::ReadGeoreference(red) : std::nullopt;
    saved = WriteLocked(*choice, run.Image(), output, inputs, georeference, why);
    times.end = kel::PreciseNow();
    if (view.BeepWhenDone()) view.Beep();
    caption = saved ? choice->doneCaption : "Error saving file: " + output;
    view.SetInfoCaption(choice->doneCaption);
    if (choice->format == TSaveFormat::PNG) view.RepaintInfo();
  }
  view.SetInfoCaption(caption);
  view.RepaintInfo();
  if (view.BeepWhenDone()) view.Beep();
  if (saved) {
    view.ShowSuccess(caption);
    if (!why.empty()) view.ShowMessage(why);
  } else {
    view.ShowMessage(caption);
    if (!why.empty()) view.Explain(why);
  }
  view.SetInfoCaption("Finished");
  view.SetInfoHint(TimingPiece("JP2:", "   ", load) + "   " + TimingPiece("PNG:", "   ", png) + "   " +
                   TimingPiece("TIFF:", "  ", tiff));
  view.RepaintInfo();
  return saved;
}

}  // namespace

std::string OutputPathOf(const TBandSet& set, TSaveFormat format, const std::string& folder) {
  if (!set.Derived() || format == TSaveFormat::None) return {};
  return kel::InFolder(kel::OutputNameOf(set, format == TSaveFormat::PNG ? kPng.ending : kTiff.ending), folder);
}

namespace {

// A set that is not to be merged: the user is told why (a console also
// which file), nothing is written.
TMergeOutcome Refuse(TMergeView& view, const std::string& inputName, const std::string& refusal) {
  view.SetInfoCaption(refusal);
  view.Beep();
  view.ShowMessage(refusal);
  view.Explain(kel::AboutFile(inputName, refusal));
  return TMergeOutcome::Failed;
}

// Merges one set (members as named on disk in `onDisk`) into `folder`.
TMergeOutcome MergeSet(const std::string& inputName, const TBandSet& set, const TBandSet& onDisk,
                       const std::vector<std::string>& inputs, const std::string& folder, TMergeView& view) {
  TMergeRun run(view);
  TTimes load;
  if (set.Derived()) {
    load.start = kel::PreciseNow();
    run.MergeBand(onDisk.Red, FIF_JP2, kRed);
    run.MergeBand(onDisk.Green, FIF_JP2, kGreen);
    run.MergeBand(onDisk.Blue, FIF_JP2, kBlue);
    load.end = kel::PreciseNow();
    view.SetInfoCaption("Saving...this will take some time!");
    view.RepaintInfo();
  }
  if (!run.AllMerged()) {
    const std::string caption =
        set.Derived() ? "Failed to process file: " + kel::FileNameOf(inputName) : "Some source files missing";
    view.SetInfoCaption(caption);
    view.Beep();
    view.ShowMessage(caption);
    return TMergeOutcome::Failed;
  }
  return SaveMerged(view, run, set, inputs, load, folder) ? TMergeOutcome::Written : TMergeOutcome::Failed;
}

// True, having said so, when the set's output exists and is to be left alone.
bool LeftAlone(const TBandSet& set, const std::string& folder, TMergeView& view) {
  const std::string output = OutputPathOf(set, view.SaveFormat(), folder);
  if (!view.LeaveExistingOutputs() || output.empty() || !kel::FileExists(output)) return false;
  view.SetInfoHint("Skipped, the output exists: " + output);
  return true;
}

// Every granule of a product, each into the folder that holds the product
// (or the view's folder); a product that cannot be read is refused whole.
TMergeOutcome MergeProduct(const std::string& inputName, TMergeView& view) {
  const kel::TProduct product = kel::ReadProduct(inputName, kel::ColouringOf(view.ProductFalseColour()));
  if (!product.Refusal.empty()) return Refuse(view, inputName, product.Refusal);
  const std::string folder = view.OutputFolder().empty() ? product.OutputFolder : view.OutputFolder();
  TMergeOutcome outcome = TMergeOutcome::Written;
  for (const TBandSet& set : product.Sets)
    if (!LeftAlone(set, folder, view) &&
        MergeSet(inputName, set, set, {inputName, set.Red, set.Green, set.Blue, product.Source}, folder, view) !=
            TMergeOutcome::Written)
      outcome = TMergeOutcome::Failed;
  return outcome;
}

}  // namespace

TMergeOutcome ProcessFile(const std::string& inputName, TMergeView& view) {
  const bool product = kel::IsProductInput(inputName);
  if (!product && !kel::FileExists(inputName)) return TMergeOutcome::NoFile;
  view.ShowBusyCursor();
  struct TCursorRestorer {
    TMergeView& view;
    ~TCursorRestorer() { view.RestoreCursor(); }
  } restoreCursor{view};
  if (product) return MergeProduct(inputName, view);

  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(inputName.c_str(), 0);
  if (format != FIF_JP2) return TMergeOutcome::NotJpeg2000;
  const TBandSet set = kel::Jpeg2000BandSet(inputName);
  if (!set.Refusal.empty()) return Refuse(view, inputName, set.Refusal);
  const TBandSet onDisk = kel::WithNamesOnDisk(set);
  return MergeSet(inputName, set, onDisk, {inputName, onDisk.Red, onDisk.Green, onDisk.Blue}, view.OutputFolder(),
                  view);
}

}  // namespace trimerge
