// The JPEG 2000 reader must give exactly FreeImage's samples, for whole
// images and regions, tiled or not, on any number of threads; it must take
// only the images FreeImage loads as 16-bit grey, and refuse bad files.
#include "BandSetGenerator.h"
#include "TestFolder.h"
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"

#include <openjpeg.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <random>

namespace {

// Holds Jp2Reader's output against references made from the same file: FreeImage at full size,
// OpenJPEG called directly at reduced sizes. The tests write small files into a temporary folder,
// open a reader on them, and compare decoded samples one by one or expect a refusal. Rectangles
// give left, top, right and bottom, the last two exclusive, and Open has to succeed before Decode.
// Sizes and random seeds are fixed, so a failure can be repeated.
kel::TDib LoadWithFreeImage(const std::string& path) { return kel::TDib(FreeImage_Load(FIF_JP2, path.c_str(), 0)); }

// The rectangle of a FreeImage bitmap, as FreeImage_Copy cuts it.
kel::TDib CopyOf(FIBITMAP* image, const kel::TJp2Rect& rect) {
  // FreeImage_Copy counts rows from the top and leaves out the right and bottom edges, so the
  // rectangle passes through unchanged: 32,15,78,53 gives a new bitmap of 46 x 38.
  return kel::TDib(FreeImage_Copy(image, static_cast<int>(rect.Left), static_cast<int>(rect.Top),
                                  static_cast<int>(rect.Right), static_cast<int>(rect.Bottom)));
}

// An ASSERT ends this helper, not the test that called it. Type and size are checked first because
// the loops read both bitmaps as 16-bit rows of the expected size. The type of `actual` is not
// asked, so callers must allocate it as FIT_UINT16.
void ExpectSameSamples(FIBITMAP* expected, FIBITMAP* actual, const std::string& what) {
  ASSERT_EQ(FreeImage_GetImageType(expected), FIT_UINT16) << what;
  ASSERT_EQ(FreeImage_GetWidth(expected), FreeImage_GetWidth(actual)) << what;
  ASSERT_EQ(FreeImage_GetHeight(expected), FreeImage_GetHeight(actual)) << what;
  for (unsigned y = 0; y < FreeImage_GetHeight(expected); ++y) {
    // FreeImage numbers scan lines from the bottom. Both bitmaps are read by the same number, so
    // no flip is needed, but the row in a failure message counts upwards.
    const auto* a = reinterpret_cast<const std::uint16_t*>(FreeImage_GetScanLine(expected, static_cast<int>(y)));
    const auto* b = reinterpret_cast<const std::uint16_t*>(FreeImage_GetScanLine(actual, static_cast<int>(y)));
    for (unsigned x = 0; x < FreeImage_GetWidth(expected); ++x)
      ASSERT_EQ(a[x], b[x]) << what << ": scan line " << y << ", column " << x;
  }
}

kel::TDib Decoded(kel::TJp2Reader& reader, const kel::TJp2Rect& rect, unsigned threads) {
  kel::TDib image(FreeImage_AllocateT(FIT_UINT16, static_cast<int>(rect.Width()), static_cast<int>(rect.Height())));
  // ASSERT cannot be used in a function that returns a value, so a failed decode is only recorded
  // and the bitmap still goes back to be compared.
  EXPECT_TRUE(reader.Decode(rect, kel::GreySink(image.get()), threads)) << reader.Error();
  return image;
}

// 130 x 75 in tiles of 32 gives 5 x 3 tiles, the last column 2 wide and the last row 11 high,
// while 64 x 48 in tiles of 16 comes out even. The tests name their files by width, so distinct
// widths keep the files apart.
struct Layout {
  int width, height;
  fixtures::EncodeOptions options;
};

// Tile sizes that do and do not divide the image, one tile, several levels.
const Layout kLayouts[] = {
    {97, 61, {0, 3, 1}},
    {130, 75, {32, 4, 1}},
    {64, 48, {16, 2, 1}},
    {200, 130, {64, 6, 1}},
};

// For 97 x 61 the third region is 32,15,78,53. The single pixels, last column and single row catch
// errors of one at the edges. The second region needs at least 3 pixels each way to hold anything;
// the smallest image here is 64 x 48.
std::vector<kel::TJp2Rect> RegionsOf(std::uint32_t w, std::uint32_t h) {
  return {{0, 0, w, h},
          {1, 1, w - 1, h - 1},
          {w / 3, h / 4, w - w / 5, h - h / 7},
          {0, 0, 1, 1},
          {w - 1, h - 1, w, h},
          {w - 1, 0, w, h},
          {0, h / 2, w, h / 2 + 1},
          {w / 2, 0, w, h}};
}

TEST(Jp2Reader, GivesFreeImagesSamplesForEveryRegionAndThreadCount) {
  TestFolder folder;
  for (const Layout& layout : kLayouts) {
    const std::string path = folder / ("band" + std::to_string(layout.width) + ".jp2");
    fixtures::WriteJp2(path, fixtures::MakeBand(layout.width, layout.height, 4), layout.options);
    const kel::TDib whole = LoadWithFreeImage(path);
    ASSERT_TRUE(whole);
    // One reader serves all the regions and both thread counts, so state left behind by one Decode
    // would show in a later one.
    kel::TJp2Reader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_TRUE(reader.Header().GreySixteen);
    EXPECT_EQ(reader.Header().Width, static_cast<std::uint32_t>(layout.width));
    EXPECT_EQ(reader.Header().Height, static_cast<std::uint32_t>(layout.height));
    // The fixture's samples are 15 bits deep, so GreySixteen tells how the image is loaded, not
    // its exact precision.
    EXPECT_EQ(reader.Header().Precision, 15u);
    for (const kel::TJp2Rect& rect : RegionsOf(reader.Header().Width, reader.Header().Height))
      for (unsigned threads : {1u, 3u}) {
        const std::string what = std::to_string(layout.width) + " x " + std::to_string(layout.height) + " tiles " +
                                 std::to_string(layout.options.tileSize) + ", region " + std::to_string(rect.Left) +
                                 "," + std::to_string(rect.Top) + "," + std::to_string(rect.Right) + "," +
                                 std::to_string(rect.Bottom) + ", threads " + std::to_string(threads);
        const kel::TDib expected = CopyOf(whole.get(), rect);
        ExpectSameSamples(expected.get(), Decoded(reader, rect, threads).get(), what);
      }
  }
}

// The whole image at `reduce` halvings as OpenJPEG decodes it in one piece:
// rows top to bottom.
std::vector<std::uint16_t> ReducedByOpenJpeg(const std::string& path, unsigned reduce, std::uint32_t& width,
                                             std::uint32_t& height) {
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  // The reduction must be set before opj_setup_decoder passes the parameters to the codec. With 2,
  // a 97-wide image comes out 25 wide, 97 / 4 rounded up.
  parameters.cp_reduce = reduce;
  opj_setup_decoder(codec, &parameters);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
  opj_image_t* image = nullptr;
  std::vector<std::uint16_t> samples;
  // If either call fails, the vector stays empty and width and height keep the caller's values.
  // The component's size is read after the decode, when it is that of the reduced image.
  if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image)) {
    width = image->comps[0].w;
    height = image->comps[0].h;
    // OpenJPEG holds samples as 32-bit integers; the fixture's 15-bit values fit 16 bits without
    // loss.
    samples.assign(image->comps[0].data, image->comps[0].data + std::size_t{width} * height);
  }
  opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return samples;
}

// Halved once or twice, every region on any number of threads gives what
// OpenJPEG gives for the whole image at that resolution, cut to the region's
// edges divided and rounded up; each tile is told as it is done.
TEST(Jp2Reader, ReducedResolutionsGiveOpenJpegsSamples) {
  TestFolder folder;
  for (const Layout& layout : kLayouts) {
    const std::string path = folder / ("band" + std::to_string(layout.width) + ".jp2");
    fixtures::WriteJp2(path, fixtures::MakeBand(layout.width, layout.height, 4), layout.options);
    kel::TJp2Reader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_EQ(reader.Header().Levels, static_cast<std::uint32_t>(layout.options.resolutions));
    // Levels counts the full resolution too, so the image with 2 levels is halved once here and
    // the others once and then twice.
    for (unsigned reduce = 1; reduce < std::min(3u, reader.Header().Levels); ++reduce) {
      std::uint32_t width = 0, height = 0;
      const std::vector<std::uint16_t> whole = ReducedByOpenJpeg(path, reduce, width, height);
      // A failed reference decode leaves width at 0 and stops the test here, before the empty
      // vector is indexed.
      ASSERT_EQ(kel::ReducedRect({0, 0, reader.Header().Width, reader.Header().Height}, reduce).Width(), width);
      for (const kel::TJp2Rect& rect : RegionsOf(reader.Header().Width, reader.Header().Height))
        for (unsigned threads : {1u, 3u}) {
          SCOPED_TRACE(std::to_string(layout.width) + " reduce " + std::to_string(reduce) + " region " +
                       std::to_string(rect.Left) + "," + std::to_string(rect.Top) + " threads " +
                       std::to_string(threads));
          // Rounding the edges up turns 32,15,78,53 halved twice into 8,4,20,14, or 12 x 10
          // samples. Edges can also meet: 129 and 130 both halve to 65, so the last column of the
          // 130-wide image becomes an empty region, for which Decode must still succeed and tell
          // no samples.
          const kel::TJp2Rect reduced = kel::ReducedRect(rect, reduce);
          std::vector<std::uint16_t> got(std::size_t{reduced.Width()} * reduced.Height());
          // The steps are in bytes: one row of the reduced region down, 2 across. Rows run top to
          // bottom as in `whole`. The sink points into `got`, whose storage must stay put until
          // Decode returns.
          const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(got.data()),
                                      static_cast<std::ptrdiff_t>(reduced.Width() * 2), 2};
          std::uint64_t told = 0;
          // With 3 threads the callback may come from different workers, so the sum is taken under
          // a lock.
          std::mutex tellings;
          kel::TJp2Decoding how{threads, reduce, {}, [&](const kel::TJp2Rect& tile) {
                                  const std::lock_guard<std::mutex> guard(tellings);
                                  told += std::uint64_t{tile.Width()} * tile.Height();
                                }};
          ASSERT_TRUE(reader.Decode(rect, sink, how)) << reader.Error();
          EXPECT_EQ(told, got.size()) << "every sample told once, in some tile";
          // `got` has rows as wide as the region and `whole` rows as wide as the reduced image,
          // hence the two strides and the offset in the second index.
          for (std::uint32_t y = 0; y < reduced.Height(); ++y)
            for (std::uint32_t x = 0; x < reduced.Width(); ++x)
              ASSERT_EQ(got[std::size_t{y} * reduced.Width() + x],
                        whole[std::size_t{reduced.Top + y} * width + reduced.Left + x])
                  << x << "," << y;
        }
    }
    kel::TDib target(FreeImage_AllocateT(FIT_UINT16, 4, 4));
    // A reduction equal to Levels is the first one refused: the image with 2 levels takes 1, as
    // the loop has shown, but not 2.
    EXPECT_FALSE(reader.Decode({0, 0, 4, 4}, kel::GreySink(target.get()), {1, reader.Header().Levels, {}, {}}))
        << "no more halvings than the levels allow";
  }
}

TEST(Jp2Reader, ChannelSinkWritesOnlyItsChannel) {
  TestFolder folder;
  const std::string path = folder / "band.jp2";
  fixtures::WriteJp2(path, fixtures::MakeBand(70, 50, 3), {32, 3, 1});
  const kel::TDib grey = LoadWithFreeImage(path);
  for (int channel = 1; channel <= 3; ++channel) {
    kel::TDib rgb(FreeImage_AllocateT(FIT_RGB16, 70, 50));
    for (unsigned y = 0; y < 50; ++y) {
      auto* pixels = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(rgb.get(), static_cast<int>(y)));
      // Three different fill values show which channel was touched when a write lands outside the
      // chosen one.
      for (unsigned x = 0; x < 70; ++x) pixels[x] = {11, 22, 33};
    }
    kel::TJp2Reader reader;
    ASSERT_TRUE(reader.Open(path));
    ASSERT_TRUE(reader.Decode({0, 0, 70, 50}, kel::ChannelSink(rgb.get(), channel), 2)) << reader.Error();
    for (unsigned y = 0; y < 50; ++y) {
      const auto* pixels = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(rgb.get(), static_cast<int>(y)));
      const auto* samples = reinterpret_cast<const std::uint16_t*>(FreeImage_GetScanLine(grey.get(), static_cast<int>(y)));
      for (unsigned x = 0; x < 70; ++x) {
        const std::uint16_t expected[] = {channel == 1 ? samples[x] : std::uint16_t{11},
                                          channel == 2 ? samples[x] : std::uint16_t{22},
                                          channel == 3 ? samples[x] : std::uint16_t{33}};
        ASSERT_EQ(pixels[x].red, expected[0]) << channel << " at " << x << "," << y;
        ASSERT_EQ(pixels[x].green, expected[1]) << channel << " at " << x << "," << y;
        ASSERT_EQ(pixels[x].blue, expected[2]) << channel << " at " << x << "," << y;
      }
    }
  }
}

// A lossless JP2 of `components` components of `precision` bits filled with
// values across the whole range.
void WriteKind(const std::string& path, int components, int precision, bool isSigned) {
  // The test that calls this repeats 23 and 17 in its rectangles and bitmaps, so the sizes must
  // change together.
  const int width = 23, height = 17;
  std::vector<opj_image_cmptparm_t> parameters(static_cast<size_t>(components));
  for (auto& p : parameters) {
    p = {};
    p.dx = p.dy = 1;
    p.w = width;
    p.h = height;
    p.prec = static_cast<OPJ_UINT32>(precision);
    p.sgnd = isSigned;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(),
                                        components == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  // opj_image_create does not set the image's far corner, and the encoder takes the image size
  // from it.
  image->x1 = width;
  image->y1 = height;
  std::mt19937 random(7);
  // The full range of the precision: 0 to 4095 for 12 bits unsigned, -32768 to 32767 for 16 bits
  // signed.
  const int low = isSigned ? -(1 << (precision - 1)) : 0, high = isSigned ? (1 << (precision - 1)) - 1 : (1 << precision) - 1;
  std::uniform_int_distribution<int> value(low, high);
  // The first four samples of a component are low, high, low, high, so both extremes are present
  // whatever the random values are.
  for (int c = 0; c < components; ++c)
    for (int i = 0; i < width * height; ++i) image->comps[c].data[i] = i < 4 ? (i % 2 ? high : low) : value(random);
  opj_cparameters_t encoding;
  opj_set_default_encoder_parameters(&encoding);
  encoding.tcp_numlayers = 1;
  // A rate of 0 asks for no loss.
  encoding.tcp_rates[0] = 0;
  encoding.cp_disto_alloc = 1;
  encoding.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
  opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  ASSERT_TRUE(opj_setup_encoder(codec, &encoding, image) && opj_start_compress(codec, image, stream) &&
              opj_encode(codec, stream) && opj_end_compress(codec, stream));
  // Destroying the stream closes the file, which the caller opens for reading next.
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
}

TEST(Jp2Reader, DecodesExactlyTheKindsFreeImageLoadsAsSixteenBitGrey) {
  struct Case {
    int components, precision;
    bool isSigned, greySixteen;
  };
  // The line runs between 8 and 9 bits: a single unsigned component of 9 to 16 bits is taken.
  // Signed samples and several components are refused at any depth tried here.
  const Case cases[] = {{1, 16, false, true}, {1, 12, false, true}, {1, 9, false, true}, {1, 8, false, false},
                        {1, 16, true, false}, {3, 16, false, false}, {4, 12, false, false}};
  TestFolder folder;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.components) + " x " + std::to_string(c.precision) +
                             (c.isSigned ? " signed" : " unsigned");
    const std::string path = folder / "kind.jp2";
    WriteKind(path, c.components, c.precision, c.isSigned);
    kel::TJp2Reader reader;
    ASSERT_TRUE(reader.Open(path)) << what << ": " << reader.Error();
    EXPECT_EQ(reader.Header().Components, static_cast<std::uint32_t>(c.components)) << what;
    EXPECT_EQ(reader.Header().Precision, static_cast<std::uint32_t>(c.precision)) << what;
    EXPECT_EQ(reader.Header().GreySixteen, c.greySixteen) << what;
    const kel::TDib expected = LoadWithFreeImage(path);
    if (c.greySixteen) {
      ExpectSameSamples(expected.get(), Decoded(reader, {0, 0, 23, 17}, 2).get(), what);
    } else {
      // Left to FreeImage, which does not load it as 16-bit grey.
      EXPECT_FALSE(expected && FreeImage_GetImageType(expected.get()) == FIT_UINT16 && c.components == 1 &&
                   !c.isSigned)
          << what;
      kel::TDib target(FreeImage_AllocateT(FIT_UINT16, 23, 17));
      EXPECT_FALSE(reader.Decode({0, 0, 23, 17}, kel::GreySink(target.get()), 1)) << what;
      EXPECT_FALSE(reader.Error().empty()) << what;
    }
  }
}

TEST(Jp2Reader, RefusesRegionsOutsideTheImage) {
  TestFolder folder;
  const std::string path = folder / "band.jp2";
  fixtures::WriteJp2(path, fixtures::MakeBand(40, 30, 2));
  kel::TJp2Reader reader;
  ASSERT_TRUE(reader.Open(path));
  // One larger than the image each way, so the bitmap has room for the regions that overshoot and
  // the refusal must come from the image's bounds.
  kel::TDib target(FreeImage_AllocateT(FIT_UINT16, 41, 31));
  // One column too many, one row too many, no width, no height, and left beyond right. Empty and
  // reversed regions get the same "outside" message.
  for (const kel::TJp2Rect& rect : {kel::TJp2Rect{0, 0, 41, 30}, kel::TJp2Rect{0, 0, 40, 31},
                                    kel::TJp2Rect{5, 5, 5, 9}, kel::TJp2Rect{5, 9, 8, 9}, kel::TJp2Rect{9, 0, 3, 2}}) {
    EXPECT_FALSE(reader.Decode(rect, kel::GreySink(target.get()), 2));
    EXPECT_NE(reader.Error().find("outside"), std::string::npos) << reader.Error();
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before a
  // reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Jp2Reader, RefusesFilesThatAreNotJpeg2000WithAMessage) {
  TestFolder folder;
  const std::string empty = folder.WriteText("empty.jp2", "");
  const std::string text = folder.WriteText("text.jp2", "not an image at all, just some words\n");
  for (const std::string& path : {empty, text, folder / "missing.jp2"}) {
    kel::TJp2Reader reader;
    EXPECT_FALSE(reader.Open(path)) << path;
    EXPECT_NE(reader.Error().find(path), std::string::npos) << reader.Error();
    EXPECT_FALSE(reader.Header().GreySixteen);
  }
}

// The SIZ marker segment's image size, rewritten to claim a huge image.
TEST(Jp2Reader, RefusesAHeaderClaimingAnImageTooLargeToHold) {
  TestFolder folder;
  const std::string path = folder / "band.jp2";
  fixtures::WriteJp2(path, fixtures::MakeBand(16, 16, 2));
  std::string bytes = ReadBytes(path);
  const std::size_t siz = bytes.find("\xFF\x51");
  ASSERT_NE(siz, std::string::npos);
  // The size follows the marker, its length and the capabilities field, 2 bytes each, so Xsiz is
  // at 6 and Ysiz at 10. The explicit length 4 keeps the zero bytes in the string.
  for (int field = 0; field < 2; ++field)  // Xsiz, Ysiz: 60000 x 60000
    bytes.replace(siz + 6 + 4 * field, 4, std::string("\x00\x00\xEA\x60", 4));
  const std::size_t ihdr = bytes.find("ihdr");
  ASSERT_NE(ihdr, std::string::npos);
  // The box holds height and then width right after its type. Both are changed too, so that the
  // box and the code stream agree on the claim.
  bytes.replace(ihdr + 4, 8, std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8));
  WriteBytes(path, bytes);
  kel::TJp2Reader reader;
  EXPECT_FALSE(reader.Open(path));
  EXPECT_FALSE(reader.Error().empty());
}

// A damaged file never crashes or hangs: either the reader fails with a
// message, or it gives what FreeImage gives.
TEST(Jp2Reader, DamagedFilesFailWithAMessageOrMatchFreeImage) {
  TestFolder folder;
  const std::string original = folder / "band.jp2";
  fixtures::WriteJp2(original, fixtures::MakeBand(100, 80, 2), {32, 3, 1});
  const std::string bytes = ReadBytes(original);
  std::mt19937 random(11);
  for (int trial = 0; trial < 24; ++trial) {
    std::string damaged = bytes;
    if (trial < 8) {
      // Trials 0 to 7 keep one ninth to eight ninths of the file, never nothing and never the
      // whole.
      damaged.resize(bytes.size() * static_cast<std::size_t>(trial + 1) / 9);
    } else {
      // The first 200 bytes are spared. The XOR value is 1 to 255, never 0, so each step changes
      // the byte it hits.
      for (int flips = 0; flips < 6; ++flips)
        damaged[200 + random() % (damaged.size() - 200)] ^= static_cast<char>(1 + random() % 255);
    }
    const std::string path = folder / "damaged.jp2";
    WriteBytes(path, damaged);
    kel::TJp2Reader reader;
    if (!reader.Open(path) || !reader.Header().GreySixteen) continue;
    // The size comes from the damaged file's own header, which need not say 100 x 80 any more.
    const kel::TJp2Rect whole{0, 0, reader.Header().Width, reader.Header().Height};
    for (unsigned threads : {1u, 2u}) {
      kel::TDib target(FreeImage_AllocateT(FIT_UINT16, static_cast<int>(whole.Width()), static_cast<int>(whole.Height())));
      if (!reader.Decode(whole, kel::GreySink(target.get()), threads)) {
        EXPECT_FALSE(reader.Error().empty());
        continue;
      }
      const kel::TDib expected = LoadWithFreeImage(path);
      ASSERT_TRUE(expected) << "trial " << trial << ": decoded what FreeImage does not load";
      ExpectSameSamples(expected.get(), target.get(), "trial " + std::to_string(trial));
    }
  }
}

}  // namespace
