/*
 * Runs FreeImage bitmaps through BuildChannelLut to check which of them are turned away and which
 * samples of a usable one are counted. An absent or header-only image is skipped silently, an
 * unsuitable pixel type calls the beep callback once, and in both cases the channel's earlier
 * limits and table must survive.
 */
#include "conversion/ChannelImageStretch.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace orbicast;

namespace {

using TImage = std::unique_ptr<FIBITMAP, decltype(&FreeImage_Unload)>;

// The pointer owns the bitmap and unloads it; a null image is fine, as unique_ptr then skips the
// deleter.
TImage Image(FIBITMAP* image) { return TImage(image, &FreeImage_Unload); }

// A 16-bit grey TIFF read back header only: sizes and type, no pixel data.
TImage HeaderOnly(const TestFolder& folder) {
  const std::string path = folder / "grey16.tif";
  const TImage grey = Image(FreeImage_AllocateT(FIT_UINT16, 10, 10));
  // A failed save gives null, which the calling test catches with its assertion.
  if (!FreeImage_Save(FIF_TIFF, grey.get(), path.c_str(), 0)) return Image(nullptr);
  return Image(FreeImage_Load(FIF_TIFF, path.c_str(), FIF_LOAD_NOPIXELS));
}

// A previous build's table and limits, which a skipped build must keep.
struct TChannel {
  TChannelLimits Limits{612, 3870};
  TLut16to8 Lut;
  TChannel() { Lut.fill(42); }
};

}  // namespace

TEST(ChannelImageStretch, ImagesThatCannotBeStretchedKeepThePreviousTable) {
  const TestFolder folder;
  const TImage headerOnly = HeaderOnly(folder);
  ASSERT_TRUE(headerOnly && !FreeImage_HasPixels(headerOnly.get()));
  // The header still reports 16 bits, so it is the missing pixels and not the depth that must stop
  // the build.
  ASSERT_EQ(FreeImage_GetBPP(headerOnly.get()), 16u);
  const struct {
    const char* what;
    TImage image;
    int beeps;
  } cases[] = {
      {"absent", Image(nullptr), 0},
      {"header only", Image(FreeImage_Clone(headerOnly.get())), 0},
      {"8 bits", Image(FreeImage_Allocate(10, 10, 8)), 1},
      {"16-bit colour", Image(FreeImage_Allocate(10, 10, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK,
                                                 FI16_565_BLUE_MASK)), 1},
      {"signed 16 bits", Image(FreeImage_AllocateT(FIT_INT16, 10, 10)), 1},
      {"48 bits", Image(FreeImage_AllocateT(FIT_RGB16, 10, 10)), 1},
  };
  for (const auto& c : cases) {
    // A fresh channel for each case, so a table overwritten by one image cannot hide behind the
    // next.
    TChannel channel;
    int beeps = 0;
    BuildChannelLut(c.image.get(), TPlainConversionSettings{}, channel.Limits, channel.Lut, [&] { ++beeps; });
    EXPECT_EQ(beeps, c.beeps) << c.what;
    EXPECT_EQ(channel.Limits.Min, 612) << c.what;
    EXPECT_EQ(channel.Limits.Max, 3870) << c.what;
    EXPECT_EQ(channel.Lut, TChannel().Lut) << c.what;
  }
}

TEST(ChannelImageStretch, CountsEverySampleOfEveryScanLineAndNoPadding) {
  // 3 samples a row leave 2 bytes of padding in each 8-byte scan line; the
  // padding holds 60000, which must not reach the histogram.
  const std::int32_t width = 3, height = 40000;  // 80000 non-zero samples
  TImage image = Image(FreeImage_AllocateT(FIT_UINT16, width, height));
  ASSERT_TRUE(image);
  // Three samples take 6 bytes, so a larger pitch proves that there is padding to step over.
  ASSERT_GT(FreeImage_GetPitch(image.get()), width * 2u);
  for (std::int32_t y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<std::uint16_t*>(FreeImage_GetScanLine(image.get(), y));
    line[0] = 0;  // no-data column
    // Gives 40,000 samples of each value. Ranks 400 and 79,920 of 80,000 fall on 1000 and 2000;
    // with the padding counted, rank 119,880 of 120,000 would be 60000.
    line[1] = line[2] = static_cast<std::uint16_t>(y < height / 2 ? 1000 : 2000);
    line[3] = 60000;
  }
  TSampleRows rows;
  ASSERT_EQ(ChannelImageRows(image.get(), rows), TChannelImageState::Ready);
  EXPECT_EQ(rows.Width, width);
  EXPECT_EQ(rows.Height, height);

  TChannel channel;
  int beeps = 0;
  BuildChannelLut(image.get(), TPlainConversionSettings{}, channel.Limits, channel.Lut, [&] { ++beeps; });
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(channel.Limits.Min, 1000);
  EXPECT_EQ(channel.Limits.Max, 2000);
  EXPECT_EQ(channel.Lut[1000], 0);
  EXPECT_EQ(channel.Lut[2000], 255);
}
