// Header claims and the limits checked before an image is decoded: every real
// band size passes, bombs and damaged headers are refused with their reason.
#include "image/ImageLimits.h"
#include "image/TiffIccGuard.h"

#include "support/image/SyntheticHeaders.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Width and height in pixels of a Sentinel-2 band at 10 m, which makes 120,560,400 pixels.
constexpr std::uint32_t kTile = 10980;
// The comma expression is there for its first half: it makes the call while the file's globals are
// set up, ahead of the tests. The value itself is always true.
const bool kQuiet = (kel::QuietImageLibraries(), true);  // unknown tags make libtiff talk

// The address space this process has mapped (VmSize).
std::uint64_t MappedBytes() {
  // The line reads like "VmSize:   12345 kB". Cutting off the 7 characters of the label leaves the
  // number, stoull skips the blanks before it and stops at the unit, and the factor turns kB into
  // bytes. The result is 0 when there is no such line.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// A file of the project's tests/data folder (see TestEnvironment.cpp).
std::string TestFile(const std::string& name) {
  // Without the variable the path is relative, so the tests must then be started from the
  // project's root folder.
  const char* folder = std::getenv("QUILLMARK_TEST_FILES");
  return std::string(folder ? folder : "tests/data") + "/" + name;
}

std::string WriteTiffHeader(const TestFolder& folder, const std::string& name, std::uint32_t width,
                            std::uint32_t height, std::uint16_t samples, std::uint16_t bits) {
  return folder.WriteText(name, synthetic::TiffFile(width, height, samples, bits));
}

// One header to be read, with the claim expected from it. The same width and height serve to write
// a TIFF and to check the reading.
struct THeaderCase {
  const char* what;
  FREE_IMAGE_FORMAT format;
  std::string content;  // empty: a TIFF written by WriteTiffHeader
  std::uint32_t width, height;
  // Needed only to write a TIFF; the claims are compared by width, height and imageBytes.
  std::uint16_t samples, bits;
  std::uint64_t imageBytes;  // as FreeImage would hold it
};

// The same two file names are used for every case, so a path is good only until the next call with
// the same folder. The name "header" has no extension, which leaves the format argument and the
// content to decide how it is read.
std::string PathFor(const TestFolder& folder, const THeaderCase& c) {
  if (c.content.empty()) return WriteTiffHeader(folder, "header.tif", c.width, c.height, c.samples, c.bits);
  return folder.WriteText("header", c.content);
}

// Samples of 15 bits take two bytes in memory, like those of 16 bits: a 20 m band is 5490 * 5490 *
// 2 = 60,280,200 bytes. Three components make it 6 bytes per pixel, which is 723,362,400 bytes for
// a full tile. The last row sits exactly on the pixel ceiling and must still pass.
std::vector<THeaderCase> RealSizes() {
  using namespace synthetic;
  const std::uint64_t tile = std::uint64_t{kTile} * kTile;
  return {
      {"Sentinel-2 10 m band, JP2", FIF_JP2, Jp2File(kTile, kTile, 1, 15), kTile, kTile, 1, 15, tile * 2},
      {"Sentinel-2 20 m band, JP2", FIF_JP2, Jp2File(5490, 5490, 1, 15), 5490, 5490, 1, 15, 5490ull * 5490 * 2},
      {"Sentinel-2 60 m band, JP2", FIF_JP2, Jp2File(1830, 1830, 1, 15), 1830, 1830, 1, 15, 1830ull * 1830 * 2},
      {"full tile, raw code stream", FIF_J2K, J2kCodestream(kTile, kTile, 1, 16), kTile, kTile, 1, 16, tile * 2},
      {"16-bit RGB full tile, JP2", FIF_JP2, Jp2File(kTile, kTile, 3, 16), kTile, kTile, 3, 16, tile * 6},
      {"48-bit PNG full tile", FIF_PNG, PngFile(kTile, kTile, 16, 2), kTile, kTile, 3, 16, tile * 6},
      {"16-bit grey PNG full tile", FIF_PNG, PngFile(kTile, kTile, 16, 0), kTile, kTile, 1, 16, tile * 2},
      {"48-bit TIFF full tile", FIF_TIFF, "", kTile, kTile, 3, 16, tile * 6},
      {"16-bit grey TIFF full tile", FIF_TIFF, "", kTile, kTile, 1, 16, tile * 2},
      {"largest accepted, PNG", FIF_PNG, PngFile(16384, 16384, 16, 0), 16384, 16384, 1, 16, 16384ull * 16384 * 2},
  };
}

}  // namespace

TEST(ImageHeader, RealBandSizesAndTheirRgbFormsAreReadAndAccepted) {
  const TestFolder folder;
  for (const THeaderCase& c : RealSizes()) {
    const kel::THeaderReading reading = kel::ReadImageHeader(c.format, PathFor(folder, c));
    ASSERT_TRUE(reading.Read) << c.what << ": " << reading.Problem;
    EXPECT_EQ(reading.Claim.Width, c.width) << c.what;
    EXPECT_EQ(reading.Claim.Height, c.height) << c.what;
    EXPECT_EQ(reading.Claim.ImageBytes, c.imageBytes) << c.what;
    // An empty refusal means accepted. The 16 GiB are given as an argument, so the result does not
    // depend on the memory of the machine.
    EXPECT_EQ(kel::LimitRefusal(reading.Claim, 16 * kGiB), std::nullopt) << c.what;
  }
}

TEST(ImageHeader, OpenJpegHoldsThirtyTwoBitsForEverySampleOfEveryComponent) {
  const TestFolder folder;
  const std::string path = folder.WriteText("rgb.jp2", synthetic::Jp2File(kTile, kTile, 3, 16));
  const kel::THeaderReading reading = kel::ReadImageHeader(FIF_JP2, path);
  ASSERT_TRUE(reading.Read) << reading.Problem;
  // For this file that is 1,446,724,800 bytes, twice the 723,362,400 of the finished 16-bit image.
  EXPECT_EQ(reading.Claim.DecoderBytes, std::uint64_t{kTile} * kTile * 3 * 4);
}

// The pixel ceiling and the memory are tested apart. The bombs get 64 GiB so that only the ceiling
// can refuse them, while the tiles lie below the ceiling and depend on the memory given. One row
// over means 16384 * 16385 = 268,451,840 pixels, 16,384 too many.
TEST(ImageLimits, ClaimsBeyondTheCeilingOrTheMemoryAreRefusedWithTheirReason) {
  using namespace synthetic;
  const TestFolder folder;
  const struct {
    const char* what;
    // Where content is given, the sizes stay 0, because PathFor looks at them only for a TIFF.
    THeaderCase file;
    // The need of 1610 MB for a full JP2 tile is about 14 bytes per pixel, although the finished
    // image holds 2. That is why 1 GiB is refused and 3 GiB, or 3072 MB, is enough. The 48-bit
    // TIFF tile is refused with 1 GiB too, though its pixels alone would take only 690 MB.
    std::uint64_t memory;
    const char* reason;  // empty: accepted
  } cases[] = {
      {"one row over 16384 x 16384", {"", FIF_PNG, PngFile(16384, 16385, 8, 0), 0, 0, 0, 0, 0}, 64 * kGiB,
       "claims 16384 x 16385 pixels, more than the 268435456 (16384 x 16384) accepted"},
      {"JP2 bomb", {"", FIF_JP2, Jp2File(100000, 100000, 1, 16), 0, 0, 0, 0, 0}, 64 * kGiB,
       "claims 100000 x 100000 pixels"},
      {"TIFF bomb", {"", FIF_TIFF, "", 200000, 200000, 4, 16, 0}, 64 * kGiB, "claims 200000 x 200000 pixels"},
      {"a full tile with 1 GB left", {"", FIF_JP2, Jp2File(kTile, kTile, 1, 15), 0, 0, 0, 0, 0}, kGiB,
       "the image of 10980 x 10980 pixels needs about 1610 MB to decode, more than the 1024 MB of memory available"},
      {"a full tile with 3 GB left", {"", FIF_JP2, Jp2File(kTile, kTile, 1, 15), 0, 0, 0, 0, 0}, 3 * kGiB, ""},
      {"a 48-bit TIFF tile with 1 GB left", {"", FIF_TIFF, "", kTile, kTile, 3, 16, 0}, kGiB, "of memory available"},
  };
  for (const auto& c : cases) {
    const kel::THeaderReading reading = kel::ReadImageHeader(c.file.format, PathFor(folder, c.file));
    ASSERT_TRUE(reading.Read) << c.what << ": " << reading.Problem;
    const auto refusal = kel::LimitRefusal(reading.Claim, c.memory);
    if (std::string(c.reason).empty()) {
      EXPECT_EQ(refusal, std::nullopt) << c.what;
    } else {
      ASSERT_TRUE(refusal) << c.what;
      // Only a part of the message is compared, so a row may name as much of it as matters.
      EXPECT_NE(refusal->find(c.reason), std::string::npos) << c.what << ": " << *refusal;
    }
  }
}

TEST(ImageHeader, DamagedPngChunksAreFoundBeforeDecoding) {
  using namespace synthetic;
  // A sound beginning for the rows that damage a later chunk, so that the header chunk cannot be
  // the cause of their failure.
  const std::string ihdr = PngSignature() + PngIhdr(64, 64, 8, 2);
  // The third argument of PngChunk makes a chunk claim a length other than that of its data. In
  // the truncated row, substr cuts the IDAT chunk alone and not the whole file: 8 bytes of length
  // and type and 52 of the 100 data bytes are left. A missing IEND is accepted as long as the file
  // ends where a chunk ends.
  const struct {
    const char* what;
    std::string content;
    const char* problem;  // empty: read
  } cases[] = {
      {"whole file", PngFile(64, 64, 8, 2), ""},
      {"no IEND, ends on a chunk boundary", ihdr + PngChunk("IDAT", "xyz"), ""},
      {"chunk longer than the file", ihdr + PngChunk("zTXt", "abc", 2000000000) + PngChunk("IEND", ""),
       "its zTXt chunk claims 2000000000 bytes, 15 are left"},
      {"length above the format's limit", ihdr + PngChunk("tEXt", "", 0xFFFFFFF0u), "claims 4294967280 bytes"},
      {"truncated data", ihdr + PngChunk("IDAT", std::string(100, 'x')).substr(0, 60), "truncated or damaged"},
      {"unprintable chunk type", ihdr + PngChunk(std::string("\x01\xFFId", 4), "", 99), "its ??Id chunk"},
      {"header chunk missing", PngSignature() + PngChunk("IDAT", "x") + PngChunk("IEND", ""),
       "does not start with its header chunk"},
      {"header chunk of the wrong length", PngSignature() + PngChunk("IHDR", "short"), "does not start"},
      {"signature only", PngSignature(), "ends before its header chunk"},
      {"zero width", PngFile(0, 5, 8, 0), "width or height of 0"},
      {"not a PNG", "GIF89a", "not a PNG file"},
      {"empty", "", "not a PNG file"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.content);
    const kel::THeaderReading reading = kel::ReadPngHeader(in);
    EXPECT_EQ(reading.Read, std::string(c.problem).empty()) << c.what << ": " << reading.Problem;
    // An empty text is found at position 0 of any other, so for the accepted rows the line above
    // decides.
    EXPECT_NE(reading.Problem.find(c.problem), std::string::npos) << c.what << ": " << reading.Problem;
  }
}

TEST(ImageHeader, FilesOfAnotherKindOrGarbageAreNotRead) {
  const TestFolder folder;
  const std::string png = folder.WriteText("picture", synthetic::PngFile(8, 8, 8, 2));
  // Starts like a raw code stream, with the SOC and SIZ markers, but gives the SIZ segment a
  // length of 1, which is too short for its fields. The length 6 is passed because the zero byte
  // would otherwise end the literal.
  const std::string garbage = folder.WriteText("garbage", std::string("\xFF\x4F\xFF\x51\x00\x01", 6) + "garbage");
  const struct {
    FREE_IMAGE_FORMAT format;
    std::string path;
  } cases[] = {
      {FIF_JP2, png}, {FIF_J2K, png}, {FIF_TIFF, png}, {FIF_JP2, garbage}, {FIF_J2K, garbage},
      {FIF_TIFF, garbage}, {FIF_PNG, garbage}, {FIF_BMP, png}, {FIF_PNG, folder / "missing"},
  };
  for (const auto& c : cases) {
    const kel::THeaderReading reading = kel::ReadImageHeader(c.format, c.path);
    EXPECT_FALSE(reading.Read) << c.format << " " << c.path;
    // A failed reading must always bring its reason, since callers show it.
    EXPECT_FALSE(reading.Problem.empty()) << c.format << " " << c.path;
  }
}

TEST(ImageLimits, LoadingTellsWhyNothingCameBack) {
  const TestFolder folder;
  mkdir((folder / "folder.png").c_str(), 0755);
  // Opening a pipe for reading waits for a writer, and none ever comes here. The kind of file must
  // be checked before it is opened, or the test would hang.
  mkfifo((folder / "pipe.png").c_str(), 0644);
  const std::string bomb = folder.WriteText("bomb.png", synthetic::PngFile(70000, 70000, 16, 6));
  // Its header claims a harmless 4 x 4 pixels and passes the checks, so the failure comes from the
  // decoder and must be told apart from a refusal.
  const std::string headerOnly = folder.WriteText("header-only.png", synthetic::PngFile(4, 4, 8, 2));
  const struct {
    std::string path;
    const char* why;
  } cases[] = {
      {folder / "missing.png", "no such file"},
      {folder / "folder.png", "not a regular file"},
      {folder / "pipe.png", "not a regular file"},  // would block a reader
      {bomb, "refused: the image claims 70000 x 70000 pixels"},
      {headerOnly, "the image library could not decode the file"},
  };
  for (const auto& c : cases) {
    std::string why;
    const kel::TDib image = kel::LoadImageWithinLimits(FIF_PNG, c.path, why);
    EXPECT_FALSE(image) << c.path;
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the expected text; what follows is free.
    EXPECT_EQ(why.rfind(c.why, 0), 0u) << c.path << ": " << why;
  }
}

TEST(ImageLimits, AnImageWithinTheLimitsLoadsAndOneBeyondTheMemoryCeilingDoesNot) {
  const TestFolder folder;
  const std::string path = folder / "rgb16.png";
  const kel::TDib rgb(FreeImage_AllocateT(FIT_RGB16, 300, 200));
  ASSERT_TRUE(FreeImage_Save(FIF_PNG, rgb.get(), path.c_str(), 0));
  std::string why;
  const kel::TDib loaded = kel::LoadImageWithinLimits(FIF_PNG, path, why);
  ASSERT_TRUE(loaded) << why;
  EXPECT_EQ(FreeImage_GetWidth(loaded.get()), 300u);
  EXPECT_EQ(why, "");

  // The product is 360,000 bytes, exactly the pixels at 6 bytes each, which leaves nothing for the
  // decoder.
  kel::SetMemoryCeiling(300 * 200 * 6);  // less than the image and its forms
  const kel::TDib refused = kel::LoadImageWithinLimits(FIF_PNG, path, why);
  // The ceiling holds for the whole process, so it is lifted before the checks, and later tests
  // load under normal conditions.
  kel::SetMemoryCeiling(0);
  EXPECT_FALSE(refused);
  EXPECT_NE(why.find("of memory available"), std::string::npos) << why;
}

TEST(ImageLimits, UsableMemoryHeedsTheAddressSpaceLimitAndTheCeiling) {
  // A ceiling below the real memory is returned as it is; 0 stands for no ceiling, and the value
  // must then rise above it.
  kel::SetMemoryCeiling(12345);
  EXPECT_EQ(kel::UsableMemory(), 12345u);
  kel::SetMemoryCeiling(0);
  EXPECT_GT(kel::UsableMemory(), 12345u);

  // The limit is the child's own, so the test process keeps its address
  // space; it leaves 1 GiB beside what is mapped (a sanitizer maps terabytes).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::uint64_t limit = MappedBytes() + kGiB;
    const rlimit space{limit, limit};
    const bool limited = setrlimit(RLIMIT_AS, &space) == 0;
    const std::uint64_t usable = kel::UsableMemory();
    // The exit code is the only thing the child hands back, as a failed expectation there would
    // not reach the parent. _exit keeps it from running the parent's exit handlers and flushing
    // copied buffers. The range leaves room for what gets mapped between the measurement and the
    // call.
    _exit(limited && usable <= kGiB && usable > kGiB / 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal has not exited normally and fails the test as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TiffIccGuard, RenamesATagOfTheFirstDirectoryInEitherByteOrderAndSize) {
  using synthetic::TBytes;
  // The smallest BigTIFF with one entry. A 16-byte header points to a directory at offset 16,
  // which has a 64-bit count of 1 and then the tag, type and 64-bit length of the entry. The 16
  // zero bytes at the end are the entry's value and the offset of the next directory, 0 for none.
  const std::string bigTiff = TBytes().Text("II").Le16(43).Le16(8).Le16(0).Le32(16).Le32(0).str() +
                              TBytes().Le32(1).Le32(0).Le16(kel::kTiffTagIccProfile).Le16(7).Le32(4).Le32(0).str() +
                              std::string(16, '\0');
  const std::string bigEndian = ReadWholeFile(TestFile("tiff_16bit_RGBa.tiff"));
  ASSERT_FALSE(bigEndian.empty());
  const struct {
    const char* what;
    std::string tiff;
    std::uint16_t tag;
    bool renamed;
  } cases[] = {
      {"little-endian", synthetic::TiffFile(4, 4, 3, 16), 277, true},
      {"big-endian", bigEndian, kel::kTiffTagIccProfile, true},
      {"BigTIFF", bigTiff, kel::kTiffTagIccProfile, true},
      {"tag absent", synthetic::TiffFile(4, 4, 3, 16), kel::kTiffTagIccProfile, false},
      {"directory beyond the data", synthetic::TiffFile(4, 4, 3, 16).substr(0, 40), 277, false},
      {"not a TIFF", synthetic::PngFile(4, 4, 8, 2), 277, false},
      {"empty", "", 277, false},
  };
  for (const auto& c : cases) {
    // A copy, because the tag is renamed in place and the three calls build on each other: the
    // first renames the tag, the second no longer finds it, and the third turns it back. Where the
    // first finds nothing, the third must find nothing either.
    std::string tiff = c.tiff;
    EXPECT_EQ(kel::RenameFirstDirectoryTag(tiff, c.tag, 65000), c.renamed) << c.what;
    EXPECT_FALSE(kel::RenameFirstDirectoryTag(tiff, c.tag, 65000)) << c.what << ": renamed once only";
    EXPECT_EQ(kel::RenameFirstDirectoryTag(tiff, 65000, c.tag), c.renamed) << c.what << ": found under its new tag";
  }
}

// FreeImage reads such a file's ICC profile after freeing it; the sanitized
// build of the suite shows that it is no longer read.
TEST(TiffIccGuard, ATiffWithAnExifDirectoryAndAnIccProfileLoadsWithoutTheProfile) {
  const TestFolder folder;
  const std::string path = TestFile("tiff_16bit_RGBa.tiff");
  std::string withoutExif = ReadWholeFile(path);
  // Under another number the Exif directory is no longer recognised, while the rest of the file
  // stays as it was. This copy therefore loads the usual way and supplies the pixels to compare
  // with.
  ASSERT_TRUE(kel::RenameFirstDirectoryTag(withoutExif, kel::kTiffTagExifDirectory, 34666));
  const std::string other = folder.WriteText("without-exif.tiff", withoutExif);
  EXPECT_TRUE(kel::ReadImageHeader(FIF_TIFF, path).IccProfileBesideExif);
  EXPECT_FALSE(kel::ReadImageHeader(FIF_TIFF, other).IccProfileBesideExif);

  std::string why;
  const kel::TDib guarded = kel::LoadImageWithinLimits(FIF_TIFF, path, why);
  const kel::TDib plain = kel::LoadImageWithinLimits(FIF_TIFF, other, why);
  ASSERT_TRUE(guarded && plain) << why;
  EXPECT_EQ(FreeImage_GetImageType(guarded.get()), FIT_RGBA16);
  EXPECT_FALSE(FreeImage_GetICCProfile(guarded.get())->data) << "the profile is set aside";
  // The sizes must agree before the rows are compared, or memcmp could read beyond the smaller
  // picture.
  const unsigned width = FreeImage_GetWidth(plain.get()), height = FreeImage_GetHeight(plain.get());
  ASSERT_EQ(FreeImage_GetWidth(guarded.get()), width);
  ASSERT_EQ(FreeImage_GetHeight(guarded.get()), height);
  // A pixel has four samples of two bytes, hence width * 8. Comparing row by row leaves out any
  // padding at the end of a row.
  for (unsigned y = 0; y < height; ++y)
    EXPECT_EQ(std::memcmp(FreeImage_GetScanLine(guarded.get(), y), FreeImage_GetScanLine(plain.get(), y), width * 8), 0);
}

TEST(ImageLimits, LibraryMessagesBecomeOneLine) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Stream too short\n", "Stream too short"},
      {"  two\nlines\r\n", "two lines"},
      {"\n\n", ""},
      {"", ""},
  };
  // Line ends inside the text become a single space, and blanks and line ends around it are
  // dropped, so a message of nothing but line ends becomes empty.
  for (const auto& c : cases) EXPECT_EQ(kel::OneLine(c.text), c.line) << c.text;
}
