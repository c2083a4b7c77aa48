// Bitmaps whose pixels come zero-filled from the allocator must look to
// FreeImage exactly like its own, and give their memory back when released.
#include "image/ImageFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(ZeroedBitmap, MatchesFreeImagesOwnBitmapAndStartsAtZero) {
  struct Case {
    FREE_IMAGE_TYPE type;
    unsigned bpp, width, height;
  };
  // Odd widths: rows padded to four bytes as FreeImage pads them.
  for (const Case& c : {Case{FIT_UINT16, 16, 37, 5}, Case{FIT_RGB16, 48, 3, 4}, Case{FIT_RGB16, 48, 1000, 3},
                        Case{FIT_BITMAP, 24, 5, 2}}) {
    const kel::TDib own(FreeImage_AllocateT(c.type, static_cast<int>(c.width), static_cast<int>(c.height),
                                            static_cast<int>(c.bpp)));
    const kel::TDib zeroed = kel::AllocateZeroedBitmap(c.type, c.width, c.height, c.bpp);
    ASSERT_TRUE(own && zeroed) << c.bpp << " bits, " << c.width;
    EXPECT_EQ(FreeImage_GetImageType(zeroed.get()), c.type);
    EXPECT_EQ(FreeImage_GetBPP(zeroed.get()), c.bpp);
    EXPECT_EQ(FreeImage_GetWidth(zeroed.get()), c.width);
    EXPECT_EQ(FreeImage_GetHeight(zeroed.get()), c.height);
    EXPECT_EQ(FreeImage_GetPitch(zeroed.get()), FreeImage_GetPitch(own.get()));
    EXPECT_EQ(FreeImage_GetLine(zeroed.get()), FreeImage_GetLine(own.get()));
    for (unsigned y = 0; y < c.height; ++y) {
      const BYTE* row = FreeImage_GetScanLine(zeroed.get(), static_cast<int>(y));
      for (unsigned i = 0; i < FreeImage_GetLine(zeroed.get()); ++i) ASSERT_EQ(row[i], 0) << "row " << y;
    }
    // Rows are where FreeImage says: a copy of the bitmap keeps what was written.
    std::memset(FreeImage_GetScanLine(zeroed.get(), static_cast<int>(c.height) - 1), 0x5a, FreeImage_GetLine(zeroed.get()));
    const kel::TDib copy(FreeImage_Clone(zeroed.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(0, std::memcmp(FreeImage_GetScanLine(copy.get(), static_cast<int>(c.height) - 1),
                             FreeImage_GetScanLine(zeroed.get(), static_cast<int>(c.height) - 1),
                             FreeImage_GetLine(zeroed.get())));
  }
}

TEST(ZeroedBitmap, RefusesSizesThatCannotBeHad) {
  EXPECT_FALSE(kel::AllocateZeroedBitmap(FIT_UINT16, 0, 10, 16));
  EXPECT_FALSE(kel::AllocateZeroedBitmap(FIT_UINT16, 10, 0, 16));
  EXPECT_FALSE(kel::AllocateZeroedBitmap(FIT_RGB16, 0x7fffffffu, 2, 48));
}

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string MappingFlags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t first = 0, last = 0;
    char dash = 0;
    if (std::istringstream(line) >> std::hex >> first >> dash >> last && dash == '-') inside = first <= at && at < last;
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

// Where the kernel gives huge pages only on request, the big buffers must ask
// for them (smaps shows "hg" on their mapping). Nothing is written, so this
// costs address space only.
TEST(ZeroedBitmap, LargeBuffersAskForHugePages) {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (!std::getline(setting, modes) || modes.find("[madvise]") == std::string::npos)
    GTEST_SKIP() << "the kernel gives huge pages to all or none: " << modes;
  const kel::TDib channel = kel::AllocateZeroedBitmap(FIT_UINT16, 4096, 4096, 16);
  const std::vector<std::uint8_t, kel::TZeroedAllocator<std::uint8_t>> picture(std::size_t{48} << 20);
  ASSERT_TRUE(channel);
  struct Case {
    const char* what;
    const std::uint8_t* middle;
  };
  const Case cases[] = {
      {"bitmap", FreeImage_GetBits(channel.get()) + FreeImage_GetPitch(channel.get()) * 2048},
      {"vector", picture.data() + picture.size() / 2},
  };
  for (const Case& c : cases) EXPECT_NE(MappingFlags(c.middle).find(" hg"), std::string::npos) << c.what;
}

}  // namespace
