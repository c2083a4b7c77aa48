// A product zip's directory is read once, however many readers take its
// members (the product reader, the header checks, the JPEG 2000 reader's
// decoders on several threads), and a deflated member waiting to be
// inflated counts against the memory that the bands' checks see.
#include "archive/InputBytes.h"
#include "image/FreeImageInput.h"
#include "image/ImageLimits.h"
#include "image/Jp2Reader.h"
#include "products/Products.h"

#include "BandSetGenerator.h"
#include "ProductGenerator.h"
#include "TestFolder.h"
#include "support/archive/TestZips.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <random>

namespace {

// Atomic because the decoders may reach zip_open_from_source from several threads at once.
std::atomic<unsigned> g_directoriesRead{0};

}  // namespace

// Every zip that this process opens passes here on its way to libzip,
// which reads the zip's directory then.
extern "C" zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  using TOpen = zip_t* (*)(zip_source_t*, int, zip_error_t*);
  // RTLD_NEXT finds the definition that follows this one in the search order, which is libzip's
  // own; a plain call by name would come back here without end. Being static, the lookup is done
  // once, even with several threads.
  static const auto open = reinterpret_cast<TOpen>(dlsym(RTLD_NEXT, "zip_open_from_source"));
  // Counted before the call, so an open that fails counts too.
  ++g_directoriesRead;
  return open(source, flags, error);
}

namespace {

// The comma expression makes the call during static initialisation, before a test runs; the value
// true is there only to have something to initialise.
const bool kQuiet = (kel::QuietImageLibraries(), true);
constexpr int kWidth = 300, kHeight = 200;

std::string Level2AMetadata() {
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) +
         "/products/S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE/MTD_MSIL2A.xml";
}

// Samples start as 0xFFFF, so one that the decoder leaves unwritten keeps that value instead of
// passing for a black zero. The row stride is in bytes: a region 220 wide has rows of 440.
std::vector<std::uint16_t> Decoded(kel::TJp2Reader& reader, const kel::TJp2Rect& rect, unsigned threads) {
  std::vector<std::uint16_t> samples(std::size_t{rect.Width()} * rect.Height(), 0xFFFF);
  const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(samples.data()),
                              static_cast<std::ptrdiff_t>(rect.Width()) * 2, 2};
  EXPECT_TRUE(reader.Decode(rect, sink, threads)) << reader.Error();
  return samples;
}

// Row by row, with Right and Bottom exclusive, the order in which Decoded() lays out its buffer:
// {30, 70, 250, 190} gives 220 x 120 = 26400 samples.
std::vector<std::uint16_t> Expected(const fixtures::BandImage& band, const kel::TJp2Rect& rect) {
  std::vector<std::uint16_t> samples;
  for (std::uint32_t y = rect.Top; y < rect.Bottom; ++y)
    for (std::uint32_t x = rect.Left; x < rect.Right; ++x)
      samples.push_back(band.at(static_cast<int>(x), static_cast<int>(y)));
  return samples;
}

}  // namespace

TEST(ZipDirectory, IsReadOnceForAllReadersOfTheProduct) {
  for (const auto compression : {fixtures::ZipCompression::Stored, fixtures::ZipCompression::Deflated}) {
    SCOPED_TRACE(compression == fixtures::ZipCompression::Stored ? "stored" : "deflated");
    TestFolder folder;
    const std::string safe = fixtures::WriteProduct(folder.path(), Level2AMetadata(), 8, 8, {"B02", "B03", "B04"});
    // Tiled bands, so that the whole image decodes tile by tile on several threads.
    for (const char* code : {"B02", "B03", "B04"})
      fixtures::WriteJp2(fixtures::ProductBandFiles(safe, {code}).front(),
                         fixtures::MakeBand(kWidth, kHeight, fixtures::BandNumberOf(code)), {64, 3, 1});
    const std::string zip = fixtures::ZipFolder(safe, folder / "product.zip", compression);

    // Set back after the zip is made, so that opens while preparing it do not count.
    g_directoriesRead = 0;
    const kel::TProduct product = kel::ReadProduct(zip, kel::TProductColouring::TrueColour);
    ASSERT_EQ(product.Refusal, "");
    ASSERT_EQ(product.Sets.size(), 1u);
    const kel::TBandSet& set = product.Sets.front();
    // The first element spells out std::pair so that the list's type can be deduced; the other two
    // convert to it.
    for (const auto& [band, code] : {std::pair{set.Red, "B04"}, {set.Green, "B03"}, {set.Blue, "B02"}}) {
      SCOPED_TRACE(code);
      EXPECT_EQ(kel::FileTypeOf(band), FIF_JP2);
      EXPECT_EQ(kel::DecodeRefusal(FIF_JP2, band), std::nullopt);
      kel::TJp2Reader reader;
      ASSERT_TRUE(reader.Open(band)) << reader.Error();
      const fixtures::BandImage expected = fixtures::MakeBand(kWidth, kHeight, fixtures::BandNumberOf(code));
      // Tiles of 64 cut the 300 x 200 image into 5 x 4. The second region begins and ends inside
      // tiles and touches columns 0 to 3 of rows 1 and 2.
      for (const kel::TJp2Rect& rect : {kel::TJp2Rect{0, 0, kWidth, kHeight}, kel::TJp2Rect{30, 70, 250, 190}})
        EXPECT_EQ(Decoded(reader, rect, 4), Expected(expected, rect));
    }
    EXPECT_EQ(g_directoriesRead.load(), 1u);
  }
}

TEST(ZipMemberMemory, WhatAwaitsInflatingCountsAgainstTheMemory) {
  constexpr std::uint64_t kCeiling = std::uint64_t{64} << 20, kMember = std::uint64_t{12} << 20;
  TestFolder folder;
  // The fixed seed gives the same bytes on each run.
  std::mt19937 random(5);
  std::string bytes(kMember, '\0');
  for (char& byte : bytes) byte = "ACGT"[random() % 4];  // deflates to about a quarter
  const std::string zip = folder / "product.zip";
  testzips::WriteZip(zip, {{"P.SAFE/notes.bin", bytes, false}});

  kel::SetMemoryCeiling(kCeiling);
  // Sets the ceiling back to 0 on every way out, the skip and a failed ASSERT included; otherwise
  // later tests in this process would run under 64 MiB.
  struct TLifted {
    ~TLifted() { kel::SetMemoryCeiling(0); }
  } lifted;
  if (kel::UsableMemory() < kCeiling) GTEST_SKIP() << "this machine has less than the ceiling to spare now";
  std::string why;
  {
    const std::unique_ptr<kel::TInputBytes> member = kel::TInputBytes::Open(zip + "/P.SAFE/notes.bin", why);
    ASSERT_TRUE(member) << why;
    // At most 64 - 12 + 1 = 53 MiB may be left before anything is read. Counting just the deflated
    // bytes, about 3 MiB, would leave some 61 and fail.
    EXPECT_LE(kel::UsableMemory(), kCeiling - kMember + (std::uint64_t{1} << 20)) << "the member to come counts";
    std::string read(kMember, '\0');
    EXPECT_EQ(member->ReadAt(0, read.data(), read.size()), read.size()) << member->Error();
    // Compared inside EXPECT_TRUE, so that a failure does not print 12 MiB twice.
    EXPECT_TRUE(read == bytes);
  }
  EXPECT_EQ(kel::UsableMemory(), kCeiling) << "nothing counts once the member is let go";
}
