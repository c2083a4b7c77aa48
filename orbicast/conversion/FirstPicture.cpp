#include "conversion/FirstPicture.h"

#include "conversion/ChannelLoader.h"
#include "conversion/ChannelStretch.h"
#include "conversion/CropToRegion.h"
#include "conversion/Rendering.h"
#include "core/ParallelRows.h"
#include "image/Jp2Reader.h"
#include "jobs/BandDecoding.h"

#include <algorithm>
#include <array>
#include <future>
#include <mutex>
#include <vector>

namespace orbicast {
namespace {

constexpr std::int32_t kRowsPerThreadAtLeast = 256;

// One band of the first picture: its samples at the reduced level, rows packed.
struct TReducedBand {
  kel::TBandReader Reader;
  std::vector<std::uint16_t> Samples;
  TChannelLimits Limits;
  TLut16to8 Lut{};
};

// Where each picture column or row finds its sample on the reduced level:
// picture pixel i lies at band pixel first + i, which is reduced pixel
// (first + i) >> reduce; the reduced rectangle begins at ReducedRect's edge.
std::vector<std::int32_t> ReducedIndices(std::uint32_t first, std::uint32_t count, std::uint32_t reducedFirst,
                                         std::uint32_t reducedCount, unsigned reduce) {
  std::vector<std::int32_t> indices(count);
  const auto last = static_cast<std::int64_t>(reducedCount) - 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int64_t index = static_cast<std::int64_t>((first + i) >> reduce) - reducedFirst;
    indices[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(index, 0, last));
  }
  return indices;
}

// A meter that only carries the cancel: the bands decode side by side and
// one of them tells how far they are.
kel::TWorkMeter CancelOnly(const kel::TWorkMeter& meter) {
  return kel::TWorkMeter([](double) {}, [meter] { return meter.Cancelled(); });
}

// Decodes the three bands' reduced rectangles at once, a thread each. False
// when one fails; throws TCancelledError when cancelled.
bool DecodeSideBySide(std::array<TReducedBand, 3>& bands, const kel::TJp2Rect& rect, unsigned reduce,
                      const kel::TWorkMeter& meter) {
  const kel::TJp2Rect reduced = kel::ReducedRect(rect, reduce);
  std::array<std::future<bool>, 3> decodes;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    TReducedBand& band = bands[i];
    band.Samples.assign(std::size_t{reduced.Width()} * reduced.Height(), 0);
    const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(band.Samples.data()),
                                static_cast<std::ptrdiff_t>(reduced.Width()) * 2, 2};
    const kel::TJp2Decoding how{1, reduce, i == 0 ? meter : CancelOnly(meter), {}};
    decodes[i] = std::async(std::launch::async, [&band, rect, sink, how] { return band.Reader.Decode(rect, sink, how); });
  }
  bool decoded = true;
  for (std::future<bool>& decode : decodes) decoded = decode.get() && decoded;  // every thread ends first
  return decoded;
}

// Spreads the reduced samples over the whole picture, each through its
// channel's table: blue, green, red bytes as the picture holds them.
void SpreadOver(TPicture& picture, const std::array<TReducedBand, 3>& bands, const kel::TJp2Rect& rect,
                unsigned reduce) {
  const kel::TJp2Rect reduced = kel::ReducedRect(rect, reduce);
  const std::vector<std::int32_t> columns =
      ReducedIndices(rect.Left, rect.Width(), reduced.Left, reduced.Width(), reduce);
  const std::vector<std::int32_t> rows = ReducedIndices(rect.Top, rect.Height(), reduced.Top, reduced.Height(), reduce);
  kel::ForEachRowBand(picture.Height, kel::CoreCount(), kRowsPerThreadAtLeast, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y) {
      const std::size_t rowStart = static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]) * reduced.Width();
      const std::uint16_t* red = bands[0].Samples.data() + rowStart;
      const std::uint16_t* green = bands[1].Samples.data() + rowStart;
      const std::uint16_t* blue = bands[2].Samples.data() + rowStart;
      std::uint8_t* pixel = picture.Row(y);
      for (std::int32_t x = 0; x < picture.Width; ++x, pixel += TPicture::kBytesPerPixel) {
        const std::int32_t column = columns[static_cast<std::size_t>(x)];
        pixel[0] = bands[2].Lut[blue[column]];
        pixel[1] = bands[1].Lut[green[column]];
        pixel[2] = bands[0].Lut[red[column]];
      }
    }
  });
}

}  // namespace

unsigned FirstPictureReduction(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
  unsigned reduce = 0;
  for (std::uint32_t side = std::max(width, height); side > kFirstPictureSide && reduce + 1 < levels; side = (side + 1) / 2)
    ++reduce;
  return reduce;
}

bool DrawFirstPicture(TConversionRun& run, const kel::TBandSet& files, FREE_IMAGE_FORMAT format, TSharedPicture& shared,
                      const kel::TWorkMeter& meter) {
  std::array<TReducedBand, 3> bands;
  const std::string* paths[] = {&files.Red, &files.Green, &files.Blue};
  std::uint32_t levels = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    if (!kel::OpensAsGreyBand(bands[i].Reader, *paths[i], format)) return false;
    const kel::TJp2Header& header = bands[i].Reader.Header();
    const kel::TJp2Header& red = bands[0].Reader.Header();
    if (header.Width != red.Width || header.Height != red.Height) return false;
    levels = i == 0 ? header.Levels : std::min(levels, header.Levels);
  }
  const kel::TJp2Header& header = bands[0].Reader.Header();
  const auto width = static_cast<std::int32_t>(header.Width);
  const auto height = static_cast<std::int32_t>(header.Height);
  const kel::TJp2Rect rect = RegionToDecode(DecideCrop(run.Crop, width, height), header);
  const unsigned reduce = FirstPictureReduction(rect.Width(), rect.Height(), levels);
  if (reduce == 0 || !DecodeSideBySide(bands, rect, reduce, meter)) return false;

  const kel::TJp2Rect reduced = kel::ReducedRect(rect, reduce);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    TReducedBand& band = bands[i];
    if (BuildRenderedLut(run.Options, static_cast<int>(i), run.Scales[i], run.Level2A, band.Limits, band.Lut)) continue;
    BuildChannelLut(PackedRows(band.Samples.data(), static_cast<std::int32_t>(reduced.Width()),
                               static_cast<std::int32_t>(reduced.Height())),
                    run.Options, band.Limits, band.Lut);
  }
  {
    const std::unique_lock<std::shared_mutex> drawing(shared.Lock);
    shared.Picture.Recreate(static_cast<std::int32_t>(rect.Width()), static_cast<std::int32_t>(rect.Height()));
    SpreadOver(shared.Picture, bands, rect, reduce);
  }
  meter.Done(1);
  run.Progress.PictureChanged();
  return true;
}

}  // namespace orbicast
