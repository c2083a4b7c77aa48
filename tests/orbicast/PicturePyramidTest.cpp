// The halved copies a view paints from: 2 x 2 averages, odd edges standing
// for themselves, a third of the picture's memory in all.
#include "PicturePyramid.h"

#include <gtest/gtest.h>

using namespace orbicast;

namespace {

// A picture whose blue, green and red bytes at (x, y) are f(x, y), 2 f, 3 f (mod 256).
TPicture Made(std::int32_t width, std::int32_t height, int (*f)(int, int)) {
  TPicture picture;
  picture.Recreate(width, height);
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x)
      for (int byte = 0; byte < 3; ++byte) picture.Row(y)[x * 3 + byte] = static_cast<std::uint8_t>(f(x, y) * (byte + 1));
  return picture;
}

int At(const TPicture& picture, int x, int y, int byte = 0) { return picture.Row(y)[x * 3 + byte]; }

}  // namespace

TEST(PicturePyramid, HalvingAveragesBlocksAndKeepsOddEdges) {
  const TPicture picture = Made(3, 3, [](int x, int y) { return 10 * x + 20 * y; });
  TPicture halved;
  HalvePicture(picture, halved);
  ASSERT_EQ(halved.Width, 2);
  ASSERT_EQ(halved.Height, 2);
  EXPECT_EQ(At(halved, 0, 0), 15);   // 0, 10, 20, 30
  EXPECT_EQ(At(halved, 1, 0), 30);   // the odd column: 20, 20, 40, 40
  EXPECT_EQ(At(halved, 0, 1), 45);   // the odd row: 40, 50, 40, 50
  EXPECT_EQ(At(halved, 1, 1), 60);   // the corner alone
  EXPECT_EQ(At(halved, 0, 0, 2), 45) << "each byte on its own";
  // Rounded to nearest: 1, 2, 2, 2 -> 1.75 -> 2.
  const TPicture ones = Made(2, 2, [](int x, int y) { return x + y > 0 ? 2 : 1; });
  HalvePicture(ones, halved);
  EXPECT_EQ(At(halved, 0, 0), 2);
}

TEST(PicturePyramid, CopiesHalveDownTo64PixelsAndTakeAThirdOfThePicture) {
  const TPicture picture = Made(1000, 999, [](int x, int y) { return (x ^ y) & 255; });
  TPicturePyramid pyramid;
  pyramid.Build(picture);
  // 500, 250, 125, 63: four halvings after the picture.
  ASSERT_EQ(pyramid.Levels(), 5);
  const int sides[] = {500, 250, 125, 63};  // 999 rows round up to 500 too
  std::size_t bytes = 0;
  for (int level = 1; level < pyramid.Levels(); ++level) {
    const TPicture& halved = pyramid.Halved(level);
    EXPECT_EQ(halved.Width, sides[level - 1]) << level;
    EXPECT_EQ(halved.Height, sides[level - 1]) << level;
    bytes += halved.Bytes.size();
  }
  // A 2 x 2 block of the second copy is the average of 4 x 4 of the picture
  // within rounding.
  EXPECT_NEAR(At(pyramid.Halved(2), 3, 5), [&] {
    int sum = 0;
    for (int y = 20; y < 24; ++y)
      for (int x = 12; x < 16; ++x) sum += At(picture, x, y);
    return sum / 16.0;
  }(), 1.0);
  EXPECT_LE(bytes, picture.Bytes.size() / 3 + 4 * 3 * (1000 + 999));
  // Built again after the picture changed, at another size: the copies follow.
  const TPicture smaller = Made(100, 50, [](int, int) { return 7; });
  pyramid.Build(smaller);
  ASSERT_EQ(pyramid.Levels(), 2);
  EXPECT_EQ(pyramid.Halved(1).Width, 50);
  EXPECT_EQ(At(pyramid.Halved(1), 49, 24), 7);
  pyramid.Build(TPicture{});
  EXPECT_EQ(pyramid.Levels(), 1) << "nothing to halve";
}
