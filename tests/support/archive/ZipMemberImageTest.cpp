// A band inside a zip, stored or deflated, is read in place exactly as the
// same file outside: the JPEG 2000 reader's header checks and samples (whole
// and regions, on several threads), the header limits, and FreeImage's
// loading of what the reader leaves to it. Nothing is unpacked to disk.
#include "archive/InputBytes.h"
#include "image/FreeImageInput.h"
#include "image/ImageLimits.h"
#include "image/Jp2Reader.h"

#include "BandSetGenerator.h"
#include "TestFolder.h"
#include "support/archive/TestZips.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs the call during static initialisation, before the first test.
const bool kQuiet = (kel::QuietImageLibraries(), true);

// The plain file and its stored and deflated copies in one zip.
std::vector<std::string> PlainAndMembers(const TestFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string plain = folder.WriteText(name, bytes);
  const std::string zip = folder / (name + ".zip");
  // The last field chooses the storage: true leaves the bytes as they are, false deflates them.
  testzips::WriteZip(zip, {{"P.SAFE/IMG_DATA/" + name, bytes, true}, {"P.SAFE/deflated/" + name, bytes, false}});
  // The order matters to the callers: the plain file comes first and serves as the reference for
  // the two members. A member's path is the zip's path, a slash and the entry's name.
  return {plain, zip + "/P.SAFE/IMG_DATA/" + name, zip + "/P.SAFE/deflated/" + name};
}

// The 0xFFFF filling shows up samples that were never written; the sink's stride is the row's
// length in bytes, two for each sample.
std::vector<std::uint16_t> Decoded(kel::TJp2Reader& reader, const kel::TJp2Rect& rect, unsigned threads) {
  std::vector<std::uint16_t> samples(std::size_t{rect.Width()} * rect.Height(), 0xFFFF);
  const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(samples.data()),
                              static_cast<std::ptrdiff_t>(rect.Width()) * 2, 2};
  EXPECT_TRUE(reader.Decode(rect, sink, threads)) << reader.Error();
  return samples;
}

// The encoder writes to a file, so the band goes through a scratch folder of its own and leaves
// nothing in the caller's. The band number is fixed, so equal sizes give equal samples.
std::string BandBytes(int width, int height, int tileSize) {
  TestFolder scratch;
  fixtures::WriteJp2(scratch / "band.jp2", fixtures::MakeBand(width, height, 3), {tileSize, 4, 1});
  return ReadWholeFile(scratch / "band.jp2");
}

// The JP2 with a palette box (one entry, no component mapping) in its header
// box: OpenJPEG reads the header alike, the reader must leave it to FreeImage.
std::string WithPaletteBox(std::string jp2) {
  // A box starts with a four-byte length ahead of its type, hence the - 4. The ihdr box is 22
  // bytes long, 8 of header and 14 of content, so the new box lands right behind it, still inside
  // jp2h.
  const std::size_t jp2h = jp2.find("jp2h") - 4, afterIhdr = jp2.find("ihdr") - 4 + 22;
  // The length 13 is given because the literal holds zero bytes, at the first of which a string
  // made from a plain char pointer would end.
  jp2.insert(afterIhdr, std::string("\x00\x00\x00\x0D" "pclr" "\x00\x01" "\x01" "\x07" "\x2A", 13));
  std::uint32_t length = 0;  // big-endian
  // Without the cast a byte of 0x80 or more could be sign-extended and overwrite the higher bytes
  // of the length.
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(jp2[jp2h + i]);
  // The outer box must grow by what was inserted, or a parser would look for the next box 13 bytes
  // too early: 45 becomes 58. Its offset still holds, as the insertion came after it.
  length += 13;
  for (int i = 0; i < 4; ++i) jp2[jp2h + i] = static_cast<char>(length >> (24 - 8 * i));
  return jp2;
}

// The raw code stream inside a JP2's jp2c box: a J2K file, left to FreeImage.
std::string CodestreamOf(const std::string& jp2) { return jp2.substr(jp2.find("jp2c") + 4); }

// Tiles of 32 cut 130 x 75 into 5 x 3 = 15. The second region starts and ends inside tiles, and
// the last is the single sample in the bottom right corner, in tiles cut short by the image's
// edge.
TEST(ZipMemberImage, DecodesToThePlainFilesSamplesWholeAndInRegions) {
  TestFolder folder;
  const auto paths = PlainAndMembers(folder, "T33XWJ_B02_10m.jp2", BandBytes(130, 75, 32));
  kel::TJp2Reader plain;
  ASSERT_TRUE(plain.Open(paths[0])) << plain.Error();
  const kel::TJp2Rect rects[] = {{0, 0, 130, 75}, {17, 9, 101, 70}, {129, 74, 130, 75}};
  // Starts at 1, since entry 0 is the plain file itself.
  for (std::size_t i = 1; i < paths.size(); ++i) {
    kel::TJp2Reader member;
    ASSERT_TRUE(member.Open(paths[i])) << member.Error();
    EXPECT_TRUE(member.Header().GreySixteen) << paths[i];
    EXPECT_EQ(member.Header().Width, 130u);
    EXPECT_EQ(member.Header().TilesAcross * member.Header().TilesDown, 15u);
    for (const kel::TJp2Rect& rect : rects)
      for (unsigned threads : {1u, 3u})
        EXPECT_EQ(Decoded(member, rect, threads), Decoded(plain, rect, threads))
            << paths[i] << ", region from " << rect.Left << "," << rect.Top << ", " << threads << " threads";
  }
}

// The palette box must clear GreySixteen in the plain file and in both members alike, yet neither
// the limits nor the header reading may refuse the file, because FreeImage still has to load it.
TEST(ZipMemberImage, HeaderChecksSeeAMemberAsThePlainFile) {
  TestFolder folder;
  const std::string band = BandBytes(40, 30, 0);
  const struct {
    std::string name, bytes;
    bool greySixteen;
  } cases[] = {{"grey.jp2", band, true}, {"palette.jp2", WithPaletteBox(band), false}};
  for (const auto& c : cases)
    for (const std::string& path : PlainAndMembers(folder, c.name, c.bytes)) {
      kel::TJp2Reader reader;
      ASSERT_TRUE(reader.Open(path)) << reader.Error();
      EXPECT_EQ(reader.Header().GreySixteen, c.greySixteen) << path;
      EXPECT_EQ(kel::DecodeRefusal(FIF_JP2, path), std::nullopt) << path;
      const kel::THeaderReading header = kel::ReadImageHeader(FIF_JP2, path);
      EXPECT_TRUE(header.Read) << path << ": " << header.Problem;
      EXPECT_EQ(header.Claim.Width * header.Claim.Height, 40u * 30u) << path;
    }
}

// A bitmap's kind, size and every byte of its pixels, to compare two loads.
std::string Picture(FIBITMAP* image) {
  std::string picture = std::to_string(FreeImage_GetImageType(image)) + " " + std::to_string(FreeImage_GetBPP(image)) +
                        " " + std::to_string(FreeImage_GetWidth(image)) + "x" + std::to_string(FreeImage_GetHeight(image));
  // GetLine counts the bytes of the pixels, without the padding that fills a scan line up to a
  // multiple of four. Nine 48-bit pixels take 54 bytes of a 56-byte line; the two left over have
  // no defined value and could make equal pictures differ.
  for (unsigned y = 0; y < FreeImage_GetHeight(image); ++y)
    picture.append(reinterpret_cast<const char*>(FreeImage_GetScanLine(image, static_cast<int>(y))),
                   FreeImage_GetLine(image));
  return picture;
}

// Both ramps stay within 16 bits, with 8 * 7000 = 56000 and 6 * 9000 = 54000 at most, and need
// more than 8, so a loader that dropped to 8 bits would show.
std::string PngBytes() {
  TestFolder scratch;
  kel::TDib image(FreeImage_AllocateT(FIT_RGB16, 9, 7));
  for (unsigned y = 0; y < 7; ++y) {
    auto* pixels = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(image.get(), static_cast<int>(y)));
    for (unsigned x = 0; x < 9; ++x) pixels[x] = {static_cast<WORD>(x * 7000), static_cast<WORD>(y * 9000), 123};
  }
  FreeImage_Save(FIF_PNG, image.get(), (scratch / "p.png").c_str(), 0);
  return ReadWholeFile(scratch / "p.png");
}

std::string TestFile(const std::string& name) {
  // The variable may be unset, and a std::string must not be built from a null pointer; the
  // fallback is relative to the current folder.
  const char* folder = std::getenv("QUILLMARK_TEST_FILES");
  return ReadWholeFile(std::string(folder ? folder : "tests/data") + "/" + name);
}

TEST(ZipMemberImage, FreeImageRecognisesAndLoadsAMemberAsThePlainFile) {
  TestFolder folder;
  const std::string band = BandBytes(50, 20, 0);
  const struct {
    std::string name, bytes;
    FREE_IMAGE_FORMAT format;
  } cases[] = {
      {"band.j2k", CodestreamOf(band), FIF_J2K},
      {"palette.jp2", WithPaletteBox(band), FIF_JP2},
      {"rgb48.png", PngBytes(), FIF_PNG},
      {"l8_B2.tif", TestFile("l8_B2.tif"), FIF_TIFF},
      {"exif-and-icc.tiff", TestFile("tiff_16bit_RGBa.tiff"), FIF_TIFF},
  };
  for (const auto& c : cases) {
    // An input that came out empty stops the test here, with its name, rather than as a puzzling
    // load failure.
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    std::string plainPicture;
    for (const std::string& path : PlainAndMembers(folder, c.name, c.bytes)) {
      EXPECT_EQ(kel::FileTypeOf(path), c.format) << path;
      std::string why;
      const kel::TDib image = kel::LoadImageWithinLimits(c.format, path, why);
      ASSERT_TRUE(image) << path << ": " << why;
      // The plain file comes first and fills plainPicture, which is never empty afterwards because
      // Picture() starts with the kind and size. The stored and deflated members are then held
      // against it.
      if (plainPicture.empty()) plainPicture = Picture(image.get());
      else EXPECT_TRUE(Picture(image.get()) == plainPicture) << path;
    }
  }
}

// Two ways to fail: an entry that is in the zip but whose name climbs out of it, and one that is
// not there. The reason must mention the zip in both the reader and the FreeImage path, and the
// type must come back as unknown.
TEST(ZipMemberImage, AMissingOrRefusedMemberFailsWithTheZipsReason) {
  TestFolder folder;
  const std::string zip = folder / "p.zip";
  testzips::WriteZip(zip, {{"../band.jp2", BandBytes(20, 20, 0)}});
  for (const std::string& path : {zip + "/../band.jp2", zip + "/other.jp2"}) {
    kel::TJp2Reader reader;
    EXPECT_FALSE(reader.Open(path));
    EXPECT_NE(reader.Error().find("zip"), std::string::npos) << reader.Error();
    std::string why;
    EXPECT_FALSE(kel::LoadImageWithinLimits(FIF_JP2, path, why));
    EXPECT_NE(why.find("zip"), std::string::npos) << why;
    EXPECT_EQ(kel::FileTypeOf(path), FIF_UNKNOWN);
  }
}

// The checksum covers the whole member, which is inflated before the header
// is read when it is this small: no decoder sees a damaged byte.
TEST(ZipMemberImage, ADamagedDeflatedMemberFailsWithTheZipsReason) {
  TestFolder folder;
  testzips::WriteZip(folder / "p.zip", {{"band.jp2", BandBytes(60, 60, 0), false}});
  std::string zip = ReadWholeFile(folder / "p.zip");
  // The first occurrence of the name is in the entry's local header, ahead of the data; 8 is the
  // name's length.
  const std::size_t data = zip.find("band.jp2") + 8;
  // Inverting 40 bytes in place keeps the lengths and offsets, so the zip still opens and the
  // damage lies in the member's data alone.
  for (std::size_t at = data + 2000; at < data + 2040; ++at) zip[at] = static_cast<char>(~zip[at]);
  folder.WriteText("p.zip", zip);
  const std::string path = folder / "p.zip/band.jp2";
  kel::TJp2Reader reader;
  EXPECT_FALSE(reader.Open(path));
  EXPECT_NE(reader.Error().find("zip entry"), std::string::npos) << reader.Error();
  const kel::THeaderReading header = kel::ReadImageHeader(FIF_JP2, path);
  EXPECT_FALSE(header.Read);
  EXPECT_NE(header.Problem.find("zip entry"), std::string::npos) << header.Problem;
}

TEST(ZipMemberImage, NothingIsUnpackedToDisk) {
  TestFolder folder;
  const std::string temp = folder / "tmp";
  std::filesystem::create_directory(temp);
  const char* oldTemp = std::getenv("TMPDIR");
  setenv("TMPDIR", temp.c_str(), 1);
  const std::string band = BandBytes(64, 64, 32);
  testzips::WriteZip(folder / "p.zip", {{"s/b.jp2", band, true}, {"d/b.jp2", band, false}, {"d/b.j2k", CodestreamOf(band), false}});
  // Taken once the zip is written, so that a name added later can only come from the reading.
  const auto before = folder.Names();
  for (const std::string entry : {"s/b.jp2", "d/b.jp2"}) {
    kel::TJp2Reader reader;
    ASSERT_TRUE(reader.Open(folder / "p.zip/" + entry)) << reader.Error();
    // The samples are not looked at here; decoding is done for what it might leave on disk.
    Decoded(reader, {0, 0, 64, 64}, 2);
  }
  std::string why;
  EXPECT_TRUE(kel::LoadImageWithinLimits(FIF_J2K, folder / "p.zip/d/b.j2k", why)) << why;
  if (oldTemp) setenv("TMPDIR", oldTemp, 1);
  else unsetenv("TMPDIR");
  // Both places are checked: the zip's own folder, and the folder that TMPDIR named during the
  // reading.
  EXPECT_EQ(folder.Names(), before);
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

}  // namespace
