// The reduced copies a view paints from: block averages, odd edges
// averaging what they have, a twelfth of the picture's memory in all.
#include "window/PicturePyramid.h"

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

TEST(PicturePyramid, ReducingAveragesBlocksAndOddEdgesAverageWhatTheyHave) {
  const TPicture picture = Made(3, 3, [](int x, int y) { return 10 * x + 20 * y; });
  TPicture halved;
  ReducePicture(picture, 2, halved);
  ASSERT_EQ(halved.Width, 2);
  ASSERT_EQ(halved.Height, 2);
  EXPECT_EQ(At(halved, 0, 0), 15);   // 0, 10, 20, 30
  EXPECT_EQ(At(halved, 1, 0), 30);   // the odd column: 20, 20, 40, 40
  EXPECT_EQ(At(halved, 0, 1), 45);   // the odd row: 40, 50, 40, 50
  EXPECT_EQ(At(halved, 1, 1), 60);   // the corner alone
  EXPECT_EQ(At(halved, 0, 0, 2), 45) << "each byte on its own";
  // Rounded to nearest: 1, 2, 2, 2 -> 1.75 -> 2.
  const TPicture ones = Made(2, 2, [](int x, int y) { return x + y > 0 ? 2 : 1; });
  ReducePicture(ones, 2, halved);
  EXPECT_EQ(At(halved, 0, 0), 2);
  // By 4: a 5 x 5 picture gives 2 x 2, the last block one column and row.
  const TPicture five = Made(5, 5, [](int x, int y) { return x + 10 * y; });
  TPicture quarter;
  ReducePicture(five, 4, quarter);
  ASSERT_EQ(quarter.Width, 2);
  ASSERT_EQ(quarter.Height, 2);
  EXPECT_EQ(At(quarter, 0, 0), 17);  // 1.5 + 15, rounded
  EXPECT_EQ(At(quarter, 1, 0), 19);  // 4 + 15
  EXPECT_EQ(At(quarter, 0, 1), 42);  // 1.5 + 40
  EXPECT_EQ(At(quarter, 1, 1), 44);
}

TEST(PicturePyramid, CopiesFromAQuarterDownTo64PixelsTakeATwelfthOfThePicture) {
  const TPicture picture = Made(1000, 999, [](int x, int y) { return (x ^ y) & 255; });
  TPicturePyramid pyramid;
  pyramid.Build(picture);
  // Halvings to 500, 250, 125, 63: levels 0 to 4, the half-size one not kept.
  ASSERT_EQ(pyramid.Levels(), 5);
  const struct {
    int wanted, read;
  } levels[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
  for (const auto& l : levels) EXPECT_EQ(pyramid.KeptLevelAtMost(l.wanted), l.read) << l.wanted;
  const int sides[] = {250, 125, 63};  // 999 rows round up as 1000 do
  std::size_t bytes = 0;
  for (int level = 2; level <= 4; ++level) {
    const TPicture& reduced = pyramid.Reduced(level);
    EXPECT_EQ(reduced.Width, sides[level - 2]) << level;
    EXPECT_EQ(reduced.Height, sides[level - 2]) << level;
    bytes += reduced.Bytes.size();
  }
  EXPECT_LE(bytes, picture.Bytes.size() / 12 + 3 * 3 * (1000 + 999));
  // A pixel of the quarter copy is the average of 4 x 4 of the picture.
  EXPECT_NEAR(At(pyramid.Reduced(2), 3, 5), [&] {
    int sum = 0;
    for (int y = 20; y < 24; ++y)
      for (int x = 12; x < 16; ++x) sum += At(picture, x, y);
    return sum / 16.0;
  }(), 0.5);
  // Built again after the picture changed, at another size: the copies follow.
  const TPicture smaller = Made(300, 50, [](int, int) { return 7; });
  pyramid.Build(smaller);
  ASSERT_EQ(pyramid.Levels(), 4);  // 150, 75, 38
  EXPECT_EQ(pyramid.Reduced(2).Width, 75);
  EXPECT_EQ(At(pyramid.Reduced(3), 37, 6), 7);
  pyramid.Build(Made(100, 50, [](int, int) { return 1; }));
  EXPECT_EQ(pyramid.KeptLevelAtMost(1), 0) << "one halving: nothing kept";
  pyramid.Build(TPicture{});
  EXPECT_EQ(pyramid.Levels(), 1) << "nothing to reduce";
  EXPECT_EQ(pyramid.KeptLevelAtMost(3), 0);
}
