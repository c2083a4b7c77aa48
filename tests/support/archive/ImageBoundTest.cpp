// What a band's first bytes say of the most it can unpack to: the JP2
// image header box, or a bare code stream's SIZ marker; nothing for bytes
// of any other kind or a header cut short.
#include "archive/ImageBound.h"

#include "BandSetGenerator.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

namespace {

std::string BandFile(int width, int height) {
  const TestFolder scratch;
  fixtures::WriteJp2(scratch / "band.jp2", fixtures::MakeBand(width, height, 4));
  return ReadWholeFile(scratch / "band.jp2");
}

}  // namespace

TEST(ImageBound, OfAJp2FileIsItsSamplesAndRoomForBoxes) {
  const std::string band = BandFile(300, 200);
  const auto bound = kel::Jpeg2000ImageBound(band.substr(0, 200));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->Width, 300u);
  EXPECT_EQ(bound->Height, 200u);
  EXPECT_EQ(bound->Components, 1u);
  EXPECT_EQ(bound->BytesPerSample, 2u);
  const std::uint64_t samples = 300 * 200 * 2;
  EXPECT_EQ(bound->Bytes, samples + samples / 16 + (1u << 20));
  EXPECT_GE(bound->Bytes, band.size()) << "the real file fits its bound";
}

TEST(ImageBound, OfABareCodeStreamComesFromItsSizMarker) {
  const std::string band = BandFile(64, 48);
  const std::size_t stream = band.find("\xFF\x4F\xFF\x51");
  ASSERT_NE(stream, std::string::npos);
  const auto bound = kel::Jpeg2000ImageBound(band.substr(stream));
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->Width, 64u);
  EXPECT_EQ(bound->Height, 48u);
  EXPECT_EQ(bound->BytesPerSample, 2u);
}

TEST(ImageBound, IsNoneForOtherBytesOrAHeaderCutShort) {
  const std::string band = BandFile(64, 48);
  for (const std::string& head : {std::string(), std::string("\x89PNG\r\n\x1a\n", 8), std::string(500, '\0'),
                                  band.substr(0, 20), band.substr(band.find("\xFF\x4F\xFF\x51"), 30)})
    EXPECT_FALSE(kel::Jpeg2000ImageBound(head)) << head.size();
}

TEST(ImageBound, OfAClaimBeyondAnyMemoryStaysAtItsCeiling) {
  // A code stream that claims 2^32 - 1 pixels square in 16384 components of 38 bits.
  std::string head("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8);
  head += std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) + std::string(8, '\0');
  head += std::string("\x00\x00\x04\x00\x00\x00\x04\x00", 8) + std::string(8, '\0');
  head += std::string("\x40\x00", 2) + std::string("\x25\x01\x01", 3);
  const auto bound = kel::Jpeg2000ImageBound(head);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->Bytes, UINT64_MAX);
}
