// bench-baseline: the straightforward FreeImage path, kept as the yardstick
// that the programs' own paths are measured and checked against.
//   bench-baseline convert BANDFILE OUT.jpg [L,T,R,B]
//   bench-baseline merge BANDFILE png|tiff OUT
//   bench-baseline spin
//   bench-baseline decode BANDFILE
// Every band goes through FreeImage_Load, the crop copy, the conversion to
// 16-bit RGB and FreeImage_GetChannel; the picture is stretched, drawn and
// saved with the converter's own functions and first-start settings, the
// 48-bit image with FreeImage_Save. Prints the seconds of every stage.
// "spin" prints how much faster all cores together get a fixed amount of
// arithmetic done than one core: what the machine lends to parallel work now.
// "decode" decodes the set's three bands with the programs' own reader on all
// cores into one channel image and does nothing else: the floor under a
// conversion's time.
#include "conversion/BandNaming.h"
#include "conversion/ChannelImageStretch.h"
#include "merge/Merge.h"
#include "conversion/Channels.h"
#include "conversion/PictureComposition.h"
#include "core/Paths.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Prints how long the stage since the previous call took.
class TStages {
 public:
  void Done(const std::string& stage) {
    const auto now = TClock::now();
    std::printf("stage %-28s %7.2f s\n", stage.c_str(), std::chrono::duration<double>(now - FLast).count());
    std::fflush(stdout);
    FLast = now;
  }

 private:
  TClock::time_point FLast = TClock::now();
};

kel::TDib Cropped(kel::TDib image, const orbicast::TCropRegion& crop) {
  const auto W = static_cast<std::int32_t>(FreeImage_GetWidth(image.get()));
  const auto H = static_cast<std::int32_t>(FreeImage_GetHeight(image.get()));
  if (crop.Left == 0 && crop.Top == 0 && crop.Right == W && crop.Bottom == H) return image;
  kel::TDib copy(FreeImage_Copy(image.get(), std::min(crop.Left, W), std::min(crop.Top, H), std::min(crop.Right, W),
                                std::min(crop.Bottom, H)));
  return copy ? std::move(copy) : std::move(image);
}

// FreeImage_Load, crop, FIT_RGB16, channel: each band as FreeImage alone gives it.
// No crop when `crop` is null.
kel::TDib LoadChannel(const std::string& path, const orbicast::TCropRegion* crop, int channel, TStages& stages,
                      const std::string& name) {
  kel::TDib image(FreeImage_Load(FIF_JP2, path.c_str(), 0));
  stages.Done(name + " load");
  if (crop) {
    image = Cropped(std::move(image), *crop);
    stages.Done(name + " crop");
  }
  kel::TDib converted(FreeImage_ConvertToType(image.get(), FIT_RGB16, TRUE));
  image.reset();
  stages.Done(name + " convert RGB16");
  kel::TDib extracted(FreeImage_GetChannel(converted.get(), static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel)));
  stages.Done(name + " extract channel");
  return extracted;
}

int Convert(const std::string& band, const std::string& output, const orbicast::TCropRegion& crop) {
  const orbicast::TBandSet set = orbicast::Jpeg2000BandSet(band);
  const orbicast::TPlainConversionSettings settings;
  orbicast::TLut16to8 luts[4]{};
  orbicast::TChannelLimits limits[4];
  orbicast::TPicture picture;
  TStages stages;
  const std::string* paths[] = {nullptr, &set.Red, &set.Green, &set.Blue};
  for (int channel = 1; channel <= 3; ++channel) {
    const std::string name = orbicast::ChannelName(channel);
    kel::TDib image = LoadChannel(*paths[channel], &crop, channel, stages, name);
    if (!image) return std::fprintf(stderr, "cannot load %s\n", paths[channel]->c_str()), 1;
    orbicast::BuildChannelLut(image.get(), settings, limits[channel], luts[channel], nullptr);
    FIBITMAP* drawn[4] = {};
    drawn[channel] = image.get();
    orbicast::DisplayBitmap(picture, drawn[1], drawn[2], drawn[3], channel, luts[1], luts[2], luts[3]);
    stages.Done(name + " stretch and draw");
  }
  const kel::TDib dib = orbicast::BitmapToDib(picture);
  const bool saved = FreeImage_Save(FIF_JPEG, dib.get(), output.c_str(),
                                    orbicast::JpegSaveFlags(settings.JPEGSaveQuality())) != FALSE;
  stages.Done("save JPEG");
  return saved ? 0 : 1;
}

int Merge(const std::string& band, const std::string& format, const std::string& output) {
  const kel::TBandSet set = kel::Jpeg2000BandSet(band);
  const bool png = format == "png";
  TStages stages;
  kel::TDib red(FreeImage_Load(FIF_JP2, set.Red.c_str(), 0));
  stages.Done("red load");
  kel::TDib image(FreeImage_ConvertToType(red.get(), FIT_RGB16, TRUE));
  red.reset();
  stages.Done("red convert RGB16");
  if (!image) return std::fprintf(stderr, "cannot load %s\n", set.Red.c_str()), 1;
  for (int band = 2; band <= 3; ++band) {
    const std::string name = orbicast::ChannelName(band);
    kel::TDib channel = LoadChannel(band == 2 ? set.Green : set.Blue, nullptr, band, stages, name);
    if (!channel) return std::fprintf(stderr, "cannot load band %d\n", band), 1;
    for (unsigned y = 0; y < FreeImage_GetHeight(channel.get()); ++y) {
      const auto* source = reinterpret_cast<const WORD*>(FreeImage_GetScanLine(channel.get(), static_cast<int>(y)));
      auto* target = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(image.get(), static_cast<int>(y)));
      for (unsigned x = 0; x < FreeImage_GetWidth(channel.get()); ++x)
        (band == 2 ? target[x].green : target[x].blue) = source[x];
    }
    stages.Done(name + " copy into 48-bit");
  }
  const bool saved = FreeImage_Save(png ? FIF_PNG : FIF_TIFF, image.get(), output.c_str(),
                                    png ? PNG_Z_BEST_SPEED : TIFF_DEFLATE) != FALSE;
  stages.Done(std::string("save ") + (png ? "PNG" : "TIFF"));
  return saved ? 0 : 1;
}

int DecodeSet(const std::string& band) {
  const kel::TBandSet set = kel::Jpeg2000BandSet(band);
  TStages stages;
  kel::TDib image;
  for (const std::string* path : {&set.Red, &set.Green, &set.Blue}) {
    kel::TJp2Reader reader;
    if (!reader.Open(*path) || !reader.Header().GreySixteen)
      return std::fprintf(stderr, "%s: %s\n", path->c_str(), reader.Error().c_str()), 1;
    const auto& header = reader.Header();
    if (!image) image = kel::AllocateZeroedBitmap(FIT_UINT16, header.Width, header.Height, 16);
    if (!image || !reader.Decode({0, 0, header.Width, header.Height}, kel::GreySink(image.get()), kel::DecodeThreads()))
      return std::fprintf(stderr, "%s: %s\n", path->c_str(), reader.Error().c_str()), 1;
    stages.Done(kel::FileNameOf(*path) + " decoded");
  }
  return 0;
}

double SpinSeconds(unsigned threads) {
  const auto start = TClock::now();
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i)
    workers.emplace_back([] {
      std::uint64_t x = 1;
      for (std::uint64_t i = 0; i < 400000000u; ++i) x = x * 6364136223846793005u + 1;
      // Kept, so the loop is not optimised away.
      [[maybe_unused]] volatile std::uint64_t sink = x;
    });
  for (auto& worker : workers) worker.join();
  return std::chrono::duration<double>(TClock::now() - start).count();
}

int Spin() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double one = SpinSeconds(1), all = SpinSeconds(cores);
  std::printf("%.2f\n", cores * one / all);
  return 0;
}

orbicast::TCropRegion ParseCrop(const char* text) {
  orbicast::TCropRegion crop{0, 0, 10980, 10980};
  if (text) std::sscanf(text, "%d,%d,%d,%d", &crop.Left, &crop.Top, &crop.Right, &crop.Bottom);
  return crop;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "convert")) return Convert(argv[2], argv[3], ParseCrop(argc > 4 ? argv[4] : nullptr));
  if (argc == 5 && !std::strcmp(argv[1], "merge")) return Merge(argv[2], argv[3], argv[4]);
  if (argc == 2 && !std::strcmp(argv[1], "spin")) return Spin();
  if (argc == 3 && !std::strcmp(argv[1], "decode")) return DecodeSet(argv[2]);
  std::fprintf(stderr,
               "usage: bench-baseline convert BANDFILE OUT.jpg [L,T,R,B]\n"
               "       bench-baseline merge BANDFILE png|tiff OUT\n"
               "       bench-baseline spin\n"
               "       bench-baseline decode BANDFILE\n");
  return 2;
}
