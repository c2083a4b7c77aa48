// The 48-bit PNG and TIFF written on all cores must decode (with libpng and
// libtiff, and with FreeImage) to exactly the image, like FreeImage's own
// files; every failed write must be reported; a tiled band set merged through
// the JPEG 2000 reader must hold the bands' samples.
#include "BandSetGenerator.h"
#include "ImageReadBack.h"
#include "merge/Merge.h"
#include "RecordingMergeView.h"
#include "TestFolder.h"
#include "image/ImageFile.h"
#include "image/ParallelWriters.h"

#include <tiffio.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <random>

namespace {

// The comma expression calls QuietImageLibraries while the globals are initialised, before any
// test runs; true only gives the constant its value.
const bool kQuiet = (kel::QuietImageLibraries(), true);

// Noise, smooth ramps and flat runs, so every PNG filter wins somewhere.
kel::TDib MakeImage(int width, int height, unsigned seed) {
  // FIT_RGB16 holds three 16-bit samples a pixel, the layout FIRGB16 maps onto below.
  kel::TDib image(FreeImage_AllocateT(FIT_RGB16, width, height));
  // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same image on every
  // run.
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* pixels = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(image.get(), y));
    for (int x = 0; x < width; ++x) {
      const int kind = (y / 3) % 4;
      // Drawn for each pixel whatever its kind, and cut to the low 16 bits.
      const auto noise = static_cast<WORD>(random());
      // Wraps at 16 bits in wide images: at x 676 and y 3 the sum 65611 becomes 75.
      const auto ramp = static_cast<WORD>(x * 97 + y * 13);
      pixels[x] = kind == 0   ? FIRGB16{noise, static_cast<WORD>(noise ^ 0x5a5a), static_cast<WORD>(x)}
                  : kind == 1 ? FIRGB16{ramp, static_cast<WORD>(ramp / 2), 65535}
                  : kind == 2 ? FIRGB16{1000, 1000, 1000}
                              : FIRGB16{static_cast<WORD>(ramp + (noise & 15)), static_cast<WORD>(y), 0};
    }
  }
  return image;
}

void ExpectHoldsImage(const readback::Rgb48Image& read, FIBITMAP* image, const std::string& what) {
  // Depth, channels and size come first, since the loops index both images by the size read from
  // the file.
  ASSERT_EQ(read.bitsPerSample, 16) << what;
  ASSERT_EQ(read.samplesPerPixel, 3) << what;
  ASSERT_EQ(read.width, static_cast<int>(FreeImage_GetWidth(image))) << what;
  ASSERT_EQ(read.height, static_cast<int>(FreeImage_GetHeight(image))) << what;
  for (int y = 0; y < read.height; ++y) {
    const auto* pixels = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(image, read.height - 1 - y));
    for (int x = 0; x < read.width; ++x) {
      ASSERT_EQ(read.at(x, y, 0), pixels[x].red) << what << " at " << x << "," << y;
      ASSERT_EQ(read.at(x, y, 1), pixels[x].green) << what << " at " << x << "," << y;
      ASSERT_EQ(read.at(x, y, 2), pixels[x].blue) << what << " at " << x << "," << y;
    }
  }
}

// FreeImage's decoding of two files: same type, size and bits.
void ExpectFreeImageReadsTheSame(const std::string& a, const std::string& b, const std::string& what) {
  // The format is taken from the file's contents, so the same call serves PNG and TIFF.
  const kel::TDib first(FreeImage_Load(FreeImage_GetFileType(a.c_str(), 0), a.c_str(), 0));
  const kel::TDib second(FreeImage_Load(FreeImage_GetFileType(b.c_str(), 0), b.c_str(), 0));
  ASSERT_TRUE(first && second) << what;
  ASSERT_EQ(FreeImage_GetImageType(first.get()), FreeImage_GetImageType(second.get())) << what;
  ASSERT_EQ(FreeImage_GetWidth(first.get()), FreeImage_GetWidth(second.get())) << what;
  ASSERT_EQ(FreeImage_GetHeight(first.get()), FreeImage_GetHeight(second.get())) << what;
  // FreeImage_GetLine counts the pixel bytes without the padding that aligns a scan line to 4
  // bytes: at width 37 it is 222 of 224, and the last two bytes are no part of the image.
  for (unsigned y = 0; y < FreeImage_GetHeight(first.get()); ++y)
    ASSERT_EQ(0, std::memcmp(FreeImage_GetScanLine(first.get(), static_cast<int>(y)),
                             FreeImage_GetScanLine(second.get(), static_cast<int>(y)), FreeImage_GetLine(first.get())))
        << what << ", scan line " << y;
}

// In pixels. A row takes 6 bytes a pixel, so a width of 1500 makes 9000 bytes, more than 8 KB, and
// a width of 10 only 60.
struct Size {
  int width, height;
};
// One pixel, one column, one row (libpng then drops filters); rows not a
// multiple of a piece; rows of more and of less than a TIFF strip's 8 KB; a
// tall narrow image of many strips.
const Size kSizes[] = {{1, 1}, {1, 40}, {45, 1}, {37, 23}, {300, 97}, {1500, 40}, {10, 1000}};

TEST(ParallelWriters, PngAndTiffDecodeToTheImageAsFreeImagesFilesDo) {
  TestFolder folder;
  unsigned seed = 1;
  for (const Size& size : kSizes) {
    // One image serves both thread counts, so the decoded result must not depend on how many
    // threads wrote it.
    const kel::TDib image = MakeImage(size.width, size.height, seed++);
    for (unsigned threads : {1u, 3u}) {
      const std::string what = std::to_string(size.width) + " x " + std::to_string(size.height) + " on " +
                               std::to_string(threads) + " threads";
      // The names are the same for each size and thread count, so a write also has to replace the
      // file from the round before.
      const std::string png = folder / "fast.png", tiff = folder / "fast.tif";
      ASSERT_TRUE(kel::WritePng48(image.get(), png, 1, threads)) << what;
      ASSERT_TRUE(kel::WriteTiff48(image.get(), tiff, threads)) << what;
      ExpectHoldsImage(readback::ReadPng(png), image.get(), "PNG " + what);
      ExpectHoldsImage(readback::ReadTiff(tiff), image.get(), "TIFF " + what);

      const std::string freePng = folder / "freeimage.png", freeTiff = folder / "freeimage.tif";
      ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), freePng.c_str(), PNG_Z_BEST_SPEED));
      ASSERT_TRUE(FreeImage_Save(FIF_TIFF, image.get(), freeTiff.c_str(), TIFF_DEFLATE));
      // A second check beside the samples: FreeImage must find the same type, size and bits in
      // these files as in its own.
      ExpectFreeImageReadsTheSame(png, freePng, "PNG " + what);
      ExpectFreeImageReadsTheSame(tiff, freeTiff, "TIFF " + what);
    }
  }
}

// The filtered rows a PNG file holds: its IDAT chunks joined and inflated.
std::vector<std::uint8_t> FilteredRows(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> stream;
  // PNG numbers are big-endian. The first byte is widened to unsigned because shifting a value of
  // 128 or more by 24 would not fit an int.
  auto at = [&](std::size_t i) { return std::uint32_t{bytes[i]} << 24 | bytes[i + 1] << 16 | bytes[i + 2] << 8 | bytes[i + 3]; };
  std::uint32_t width = 0, height = 0;
  // Starts behind the 8-byte signature. A chunk is at least 12 bytes, for its length, type and
  // checksum, so the loop ends when fewer remain.
  for (std::size_t pos = 8; pos + 12 <= bytes.size();) {
    const std::uint32_t length = at(pos);
    const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 4, bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 8);
    // Chunk data begins 8 bytes in, after length and type; IHDR opens with the width and then the
    // height.
    if (type == "IHDR") width = at(pos + 8), height = at(pos + 12);
    // The IDAT chunks carry one zlib stream cut at arbitrary places, so they are joined before
    // inflating.
    if (type == "IDAT") stream.insert(stream.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos) + 8,
                                      bytes.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    pos += 12 + std::size_t{length};
  }
  // Each row is a filter byte and 6 bytes a pixel. The one spare byte lets a stream that is a byte
  // too long inflate and show up in the size, instead of just filling the buffer.
  std::vector<std::uint8_t> rows((std::size_t{width} * 6 + 1) * height + 1);
  uLongf size = rows.size();
  // size goes in as the room available and comes back as the bytes produced. EXPECT is used
  // because ASSERT needs a function that returns void.
  EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK) << path;
  rows.resize(size);
  return rows;
}

// Not only the samples: every row is filtered exactly as libpng filters it
// (FreeImage's file), so the files compress alike.
TEST(ParallelWriters, PngRowsAreFilteredAsLibpngFiltersThem) {
  TestFolder folder;
  unsigned seed = 11;
  for (const Size& size : kSizes) {
    const kel::TDib image = MakeImage(size.width, size.height, seed++);
    const std::string fast = folder / "fast.png", reference = folder / "freeimage.png";
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, image.get(), reference.c_str(), PNG_Z_BEST_SPEED));
    // Filtering comes before compression, so one reference file serves both levels below.
    const auto libpngs = FilteredRows(reference);
    // The fastest level (ISA-L) and another (zlib) filter alike.
    for (int level : {1, 6}) {
      ASSERT_TRUE(kel::WritePng48(image.get(), fast, level, 2));
      const auto ours = FilteredRows(fast);
      // 37 x 23 gives 223 bytes a row and 5129 in all.
      ASSERT_EQ(ours.size(), (std::size_t{static_cast<unsigned>(size.width)} * 6 + 1) * size.height);
      // Compared as a single bool, so a mismatch does not print both vectors.
      EXPECT_TRUE(ours == libpngs) << size.width << " x " << size.height << " at level " << level;
    }

  }
}

TEST(ParallelWriters, TiffHasFreeImagesLayoutAndCompression) {
  TestFolder folder;
  for (const Size& size : kSizes) {
    const kel::TDib image = MakeImage(size.width, size.height, 5);
    const std::string fast = folder / "fast.tif", reference = folder / "freeimage.tif";
    ASSERT_TRUE(kel::WriteTiff48(image.get(), fast, 2));
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, image.get(), reference.c_str(), TIFF_DEFLATE));
    // Gathers the tags as doubles in one vector, so a single comparison covers them all and a
    // failure prints both sets.
    auto tags = [](const std::string& path) {
      TIFF* tiff = TIFFOpen(path.c_str(), "r");
      // libtiff stores through untyped pointers, so each variable must have the width of its tag:
      // 16 bits for these, 32 bits for the rows of a strip, a float for the resolution.
      std::uint16_t compression = 0, photometric = 0, planar = 0, format = 0, unit = 0;
      std::uint32_t rows = 0;
      float xResolution = 0;
      // The Defaulted call fills in the library's default where a file leaves a tag out, so an
      // omitted tag equals one written with its default value.
      TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
      TIFFGetFieldDefaulted(tiff, TIFFTAG_XRESOLUTION, &xResolution);
      TIFFClose(tiff);
      return std::vector<double>{double(compression), double(photometric), double(planar), double(format),
                                 double(unit), double(rows), double(xResolution)};
    };
    EXPECT_EQ(tags(fast), tags(reference)) << size.width << " x " << size.height;
  }
}

TEST(ParallelWriters, ReportEveryFailedWrite) {
  const kel::TDib image = MakeImage(300, 200, 9);
  // On Linux /dev/full opens normally but fails each write as if the disk were full, so the error
  // appears only once data is written.
  EXPECT_FALSE(kel::WritePng48(image.get(), "/dev/full", 1, 2));
  EXPECT_FALSE(kel::WriteTiff48(image.get(), "/dev/full", 2));
  TestFolder folder;
  // Here the file cannot even be created, because its folder does not exist.
  EXPECT_FALSE(kel::WritePng48(image.get(), folder / "missing/x.png", 1, 2));
  EXPECT_FALSE(kel::WriteTiff48(image.get(), folder / "missing/x.tif", 2));
  // A valid bitmap of the wrong type, with one 16-bit sample a pixel: the writer must refuse it,
  // as it must a null image.
  const kel::TDib grey(FreeImage_AllocateT(FIT_UINT16, 10, 10));
  EXPECT_FALSE(kel::WritePng48(grey.get(), folder / "grey.png", 1, 2));
  EXPECT_FALSE(kel::WriteTiff48(nullptr, folder / "none.tif", 2));
}

TEST(ParallelWriters, SaveReplacesOnlyWhenWholeAndNeverAnInput) {
  TestFolder folder;
  const kel::TDib image = MakeImage(64, 48, 3);
  struct Case {
    FREE_IMAGE_FORMAT format;
    int flags;
    const char* name;
  };
  // TIFF is saved with two compressions, and the result has to hold the same samples with either.
  for (const Case& c : {Case{FIF_PNG, PNG_Z_BEST_SPEED, "x_48.png"}, Case{FIF_TIFF, TIFF_DEFLATE, "x_48.tif"},
                        Case{FIF_TIFF, TIFF_LZW, "lzw.tif"}}) {
    // Each target exists beforehand, so the save has to replace a file, not just create one.
    const std::string target = folder.WriteText(c.name, "older file");
    ASSERT_TRUE(kel::SaveRgb16Replacing(c.format, image.get(), target, c.flags, {})) << c.name;
    ExpectHoldsImage(c.format == FIF_PNG ? readback::ReadPng(target) : readback::ReadTiff(target), image.get(), c.name);
    // The last argument lists the inputs. With the target among them the save must be refused, and
    // the file from the first save must still read back whole.
    EXPECT_FALSE(kel::SaveRgb16Replacing(c.format, image.get(), target, c.flags, {target})) << c.name;
    ExpectHoldsImage(c.format == FIF_PNG ? readback::ReadPng(target) : readback::ReadTiff(target), image.get(), c.name);
  }
  EXPECT_FALSE(kel::SaveRgb16Replacing(FIF_PNG, image.get(), folder / "missing/x_48.png", PNG_Z_BEST_SPEED, {}));
  // The list is taken after the refused and failed saves too, so it covers what they might leave
  // behind.
  const auto names = folder.Names();
  EXPECT_EQ(names, (std::vector<std::string>{"lzw.tif", "x_48.png", "x_48.tif"})) << "no temporary file is left";
}


TEST(ParallelWriters, MergedTiledBandsHoldEveryBandsSamples) {
  TestFolder folder;
  // In tiles of 64 this makes 3 columns and 2 rows, with a last column 22 wide and a last row 46
  // high, so partial tiles are covered.
  const int width = 150, height = 110;
  const auto paths = fixtures::WriteBandSet(folder.path(), width, height, {"B02", "B03", "B04"},
                                            "T30VVH_20190101T112451", {64, 4, 1});
  // The paths come back in the order of the codes given, so they are taken in reverse to get red,
  // green, blue.
  const fixtures::BandImage bands[] = {fixtures::ReadJp2(paths[2]), fixtures::ReadJp2(paths[1]),
                                       fixtures::ReadJp2(paths[0])};
  for (auto format : {trimerge::TSaveFormat::PNG, trimerge::TSaveFormat::TIFF}) {
    RecordingMergeView view(format);
    ASSERT_EQ(Merge(paths[0], view), kel::TJobResult::Written);
    const bool png = format == trimerge::TSaveFormat::PNG;
    const auto merged = png ? readback::ReadPng(folder / "T30VVH_20190101T112451_48.png")
                            : readback::ReadTiff(folder / "T30VVH_20190101T112451_48.tif");
    // Both sizes are checked before the loops, which run over the constants and not over the size
    // read from the file.
    ASSERT_EQ(merged.width, width);
    ASSERT_EQ(merged.height, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(merged.at(x, y, c), bands[c].at(x, y)) << (png ? "PNG" : "TIFF") << " at " << x << "," << y;
  }
}

}  // namespace
