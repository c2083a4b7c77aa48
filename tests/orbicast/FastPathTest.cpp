// The converter's own loading (region decode on all cores, reused channel
// buffers, the picture saved straight from its rows) must give exactly what the
// straightforward FreeImage path gives: the same 24-bit picture byte for
// byte, the same JPEG once decoded, the same crop messages.
#include "BandSetGenerator.h"
#include "conversion/ChannelImageStretch.h"
#include "ConversionFixtures.h"
#include "settings/EventLog.h"
#include "conversion/PictureComposition.h"
#include "TestFolder.h"
#include "image/ImageFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <fstream>
#include <iterator>

namespace {

const char* kTile = "T30VVH_20190101T112451";

// The reference result: the picture and the crop messages, in the order red, green, blue.
struct Straightforward {
  orbicast::TPicture picture;
  std::vector<std::string> messages;
};

// FreeImage_Load, the crop copy, FIT_RGB16 and FreeImage_GetChannel for each
// band, then the converter's own stretch and drawing.
Straightforward ConvertStraightforwardly(const std::string& red, const orbicast::TConversionSettings& settings) {
  const orbicast::TBandSet set = orbicast::Jpeg2000BandSet(red);
  Straightforward result;
  // Slots 1 to 3 serve red, green and blue, and slot 0 stays unused. That matches FreeImage's
  // numbering of colour channels, so the loop counter can be cast directly.
  orbicast::TLut16to8 luts[4]{};
  orbicast::TChannelLimits limits[4];
  const std::string* paths[] = {nullptr, &set.Red, &set.Green, &set.Blue};
  for (int channel = 1; channel <= 3; ++channel) {
    kel::TDib image(FreeImage_Load(FIF_JP2, paths[channel]->c_str(), 0));
    orbicast::CropToRegion(image, settings.CropRegion(),
                           [&](const std::string& text) { result.messages.push_back(text); });
    // A grey band becomes three equal channels, so taking out the one with the current number
    // gives back the band's own values at 16 bits.
    kel::TDib converted(FreeImage_ConvertToType(image.get(), FIT_RGB16, TRUE));
    kel::TDib extracted(FreeImage_GetChannel(converted.get(), static_cast<FREE_IMAGE_COLOR_CHANNEL>(channel)));
    orbicast::BuildChannelLut(extracted.get(), settings, limits[channel], luts[channel], nullptr);
    // Each pass hands over one image and leaves the other two null; the picture builds up over the
    // three calls. Tables of later channels are still all zero at that point.
    FIBITMAP* drawn[4] = {};
    drawn[channel] = extracted.get();
    orbicast::DisplayBitmap(result.picture, drawn[1], drawn[2], drawn[3], channel, luts[1], luts[2], luts[3]);
  }
  return result;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> DecodedJpeg(const std::string& path) {
  kel::TDib dib(FreeImage_Load(FIF_JPEG, path.c_str(), 0));
  std::vector<std::uint8_t> bytes;
  // A file that does not load gives an empty result.
  for (unsigned y = 0; dib && y < FreeImage_GetHeight(dib.get()); ++y) {
    const BYTE* row = FreeImage_GetScanLine(dib.get(), static_cast<int>(y));
    // The line length leaves out the padding that FreeImage adds to reach a multiple of four: 37
    // pixels take 111 bytes in a row of 112. Padding bytes therefore cannot cause a difference.
    bytes.insert(bytes.end(), row, row + FreeImage_GetLine(dib.get()));
  }
  return bytes;
}

// One band set and one crop. The right and bottom edges are exclusive, so 299 to 300 is a single
// column.
struct Case {
  const char* what;
  int width, height;
  fixtures::EncodeOptions options;
  orbicast::TCropRegion crop;
};

// With tiles of 64, an image of 300 x 250 has 5 x 4 tiles, the last ones 44 wide and 58 high. The
// crop from 200, 100 is lowered to 300, 250 and leaves 100 x 150 pixels. The two refused crops
// start beyond the image or have equal left and right edges; such a run still succeeds and must
// give the same message as the reference.
const Case kCases[] = {
    {"whole, untiled", 260, 230, {0, 3, 1}, {0, 0, 260, 230}},
    {"whole, tiles that do not divide it", 300, 250, {64, 4, 1}, {0, 0, 300, 250}},
    {"crop across tile edges", 300, 250, {64, 4, 1}, {37, 50, 290, 249}},
    {"crop inside one tile", 300, 250, {128, 3, 1}, {10, 20, 120, 100}},
    {"crop lowered to the image", 300, 250, {64, 4, 1}, {200, 100, 10980, 10980}},
    {"crop of the right column", 300, 250, {64, 4, 1}, {299, 0, 300, 250}},
    {"crop refused: beyond the image", 300, 250, {64, 4, 1}, {6400, 7800, 10979, 10979}},
    {"crop refused: empty", 300, 250, {64, 4, 1}, {50, 60, 50, 200}},
    {"region of the full-size settings", 330, 280, {64, 6, 1}, {0, 0, 10980, 10980}},
};

TEST(OrbicastFastPath, GivesTheStraightforwardPictureJpegAndMessages) {
  for (const Case& c : kCases) {
    TestFolder folder;
    // Index 2 below is B04, the red band, from whose name the other two are found.
    const auto paths = fixtures::WriteBandSet(folder.path(), c.width, c.height, {"B02", "B03", "B04"}, kTile, c.options);
    orbicast::TPlainConversionSettings settings;
    settings.Values.CropLeft = c.crop.Left;
    settings.Values.CropTop = c.crop.Top;
    settings.Values.CropRight = c.crop.Right;
    settings.Values.CropBottom = c.crop.Bottom;
    // Uses the same settings object as the processor, so both ways crop and stretch alike.
    const Straightforward expected = ConvertStraightforwardly(paths[2], settings);

    RecordingOrbicastView view;
    orbicast::TEventLog log;
    TestProcessor processor(view, settings, log);
    // Stops the test on failure, because the picture and the output name checked below need a
    // finished run.
    ASSERT_TRUE(processor.ProcessFile(paths[2])) << c.what;
    EXPECT_EQ(processor.Bitmap().Width, expected.picture.Width) << c.what;
    EXPECT_EQ(processor.Bitmap().Height, expected.picture.Height) << c.what;
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole picture.
    EXPECT_TRUE(processor.Bitmap().Bytes == expected.picture.Bytes) << c.what << ": pictures differ";
    EXPECT_EQ(view.messages, expected.messages) << c.what;

    const std::string reference = folder / "reference.jpg";
    const kel::TDib copy = orbicast::BitmapToDib(expected.picture);
    // The flags must match the quality that the default settings give the processor, or the
    // decoded pixels would differ.
    ASSERT_TRUE(FreeImage_Save(FIF_JPEG, copy.get(), reference.c_str(), orbicast::JpegSaveFlags(1)));
    EXPECT_TRUE(DecodedJpeg(processor.OutputName()) == DecodedJpeg(reference)) << c.what << ": JPEGs differ";
  }
}

// Runs one after another reuse the channel buffer; a run of another size
// must not be drawn from the previous run's buffer.
TEST(OrbicastFastPath, SuccessiveRunsOfOtherSizesGiveTheirOwnPictures) {
  // Two folders are needed because both sets use the same file names.
  TestFolder big, small;
  const auto bigSet = fixtures::WriteBandSet(big.path(), 150, 120, {"B02", "B03", "B04"}, kTile, {64, 3, 1});
  const auto smallSet = fixtures::WriteBandSet(small.path(), 90, 70, {"B02", "B03", "B04"}, kTile, {32, 3, 1});
  orbicast::TPlainConversionSettings settings;
  RecordingOrbicastView view;
  orbicast::TEventLog log;
  // One processor serves all the runs; a new one for each would have no earlier buffer to reuse.
  TestProcessor processor(view, settings, log);
  // The order covers a smaller picture after a larger one, a larger after a smaller, and the same
  // size twice.
  for (const auto* set : {&bigSet, &smallSet, &bigSet, &bigSet}) {
    ASSERT_TRUE(processor.ProcessFile((*set)[2]));
    EXPECT_TRUE(processor.Bitmap().Bytes == ConvertStraightforwardly((*set)[2], settings).picture.Bytes)
        << (*set)[2];
  }
}

// A picture taller than a strip is encoded in strips on all cores, joined by
// restart markers: it decodes to exactly the pixels of FreeImage's file.
TEST(OrbicastFastPath, APictureOfSeveralStripsDecodesToFreeImagesPixels) {
  TestFolder folder;
  // None of these sides is a multiple of 8, so blocks at the right and bottom edges are only
  // partly filled, in every MCU shape used below.
  for (const auto& size : {std::pair{37, 2100}, {1500, 1030}}) {
    orbicast::TPicture picture;
    picture.Recreate(size.first, size.second);
    // The first two terms alone repeat every 1792 bytes. The third shifts the pattern after each
    // 4099 bytes, so strips that were swapped or repeated would show. Byte 7, for example, is 259
    // + 1 + 0 = 260, stored as 4.
    for (std::size_t i = 0; i < picture.Bytes.size(); ++i)
      picture.Bytes[i] = static_cast<std::uint8_t>((i * 37 + i / 7 + (i / 4099) * 11) & 0xFF);
    const std::string strips = folder / "strips.jpg", copied = folder / "copied.jpg";
    // The settings' three qualities, and the other MCU shapes: 8 x 8 and 32 x 8.
    for (const int flags : {orbicast::JpegSaveFlags(0), orbicast::JpegSaveFlags(1), orbicast::JpegSaveFlags(2),
                            JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_444, JPEG_QUALITYGOOD | JPEG_SUBSAMPLING_411}) {
      SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second) + ", flags " +
                   std::to_string(flags));
      ASSERT_TRUE(orbicast::SavePictureReplacing(picture, strips, flags, {}));
      // The temporary bitmap lives until the end of the full expression, so its pointer stays
      // valid during the save.
      ASSERT_TRUE(FreeImage_Save(FIF_JPEG, orbicast::BitmapToDib(picture).get(), copied.c_str(), flags));
      // FF DD is the JPEG marker that defines a restart interval. It cannot arise from coded
      // pixels, where a zero byte or a restart marker follows FF.
      EXPECT_NE(ReadBytes(strips).find("\xFF\xDD"), std::string::npos) << "a restart interval: written in strips";
      // The files differ in their markers, so the decoded pixels are compared.
      EXPECT_TRUE(DecodedJpeg(strips) == DecodedJpeg(copied)) << "the pixels differ";
    }
  }
}

TEST(OrbicastFastPath, SavesThePictureInPlaceAsItsCopyWouldBeSaved) {
  TestFolder folder;
  // The widths give rows of 3, 6, 111 and 192 bytes, which need 1, 2, 1 and 0 bytes of padding to
  // reach a multiple of four.
  for (const auto& size : {std::pair{1, 1}, {2, 3}, {37, 23}, {64, 5}}) {
    orbicast::TPicture picture;
    picture.Recreate(size.first, size.second);
    for (std::size_t i = 0; i < picture.Bytes.size(); ++i) picture.Bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    // Saving works on the picture's own rows, so this copy shows whether they are the same
    // afterwards.
    const orbicast::TPictureBytes before = picture.Bytes;
    const std::string inPlace = folder / "in-place.jpg", copied = folder / "copied.jpg";
    for (int quality : {0, 1, 2}) {
      ASSERT_TRUE(orbicast::SavePictureReplacing(picture, inPlace, orbicast::JpegSaveFlags(quality), {}));
      EXPECT_TRUE(picture.Bytes == before) << "the picture changed";
      ASSERT_TRUE(FreeImage_Save(FIF_JPEG, orbicast::BitmapToDib(picture).get(), copied.c_str(),
                                 orbicast::JpegSaveFlags(quality)));
      // Pictures this low must match FreeImage's file byte for byte, not just in their decoded
      // pixels.
      EXPECT_EQ(ReadBytes(inPlace), ReadBytes(copied)) << size.first << " x " << size.second << ", quality " << quality;
    }
  }
  // A picture without pixels and a folder that does not exist are both reported by returning
  // false, not by an exception.
  orbicast::TPicture empty;
  EXPECT_FALSE(orbicast::SavePictureReplacing(empty, folder / "empty.jpg", orbicast::JpegSaveFlags(1), {}));
  orbicast::TPicture picture;
  picture.Recreate(8, 8);
  EXPECT_FALSE(orbicast::SavePictureReplacing(picture, folder / "no-such-folder/x.jpg", 0, {}));
  const auto allBlack = [](const orbicast::TPicture& p) {
    return std::all_of(p.Bytes.begin(), p.Bytes.end(), [](std::uint8_t byte) { return byte == 0; });
  };
  // Eight rows of eight pixels at three bytes make 192 bytes. Recreate must have cleared them, and
  // the failed save above must have left them so.
  EXPECT_EQ(picture.Bytes.size(), 8u * 8 * 3);
  EXPECT_TRUE(allBlack(picture));
  // Made again at the same size after drawing, the picture is black again.
  std::fill(picture.Bytes.begin(), picture.Bytes.end(), std::uint8_t{200});
  picture.Recreate(8, 8);
  EXPECT_TRUE(allBlack(picture));
}

}  // namespace
