/*
 * Checks that cloud masks written as JPEG 2000 files come back with the right state at each pixel,
 * and that unfit paths are refused with a message naming them. The tests build an image with the
 * fixtures, write it under a name that tells the reader which kind of mask to expect, and pass the
 * path through one helper that opens and decodes it. The result is compared with states worked out
 * from the same source image, so no stored expectations are needed. One test changes the global
 * memory ceiling and has to put it back.
 */
#include "masks/CloudMaskReader.h"

#include "BandSetGenerator.h"
#include "CloudMaskGenerator.h"
#include "ProductGenerator.h"
#include "TestFolder.h"
#include "image/ImageLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

using kel::TCloudState;

namespace {

// The states the classes should give, by the rule as stated, not as coded.
TCloudState ExpectedSceneState(std::uint8_t sceneClass) {
  // Class 0 has a state of its own and is neither clear ground nor left out.
  if (sceneClass == 0) return TCloudState::Unclassified;
  for (const int leftOut : {1, 3, 8, 9, 10})
    if (sceneClass == leftOut) return TCloudState::LeftOut;
  // Classes not listed are clear: 4 ends here, while 8 has already returned LeftOut.
  return TCloudState::Clear;
}

// Only the first two components, opaque clouds and cirrus, leave a pixel out. The third, snow, is
// ignored: flags 0, 0, 1 give Clear. A classification mask has no Unclassified pixels by this
// rule.
TCloudState ExpectedFlagState(const fixtures::MaskImage& flags, int x, int y) {
  return flags.at(0, x, y) || flags.at(1, x, y) ? TCloudState::LeftOut : TCloudState::Clear;
}

// `expected` is called with (x, y) for each pixel. The sizes are asserted first so that the loop
// stays within the mask. A failed ASSERT leaves only this helper, and the calling test goes on.
template <typename TExpected>
void ExpectStates(const kel::TCloudMask& mask, const fixtures::MaskImage& image, const TExpected& expected) {
  ASSERT_EQ(mask.Width(), static_cast<std::uint32_t>(image.width));
  ASSERT_EQ(mask.Height(), static_cast<std::uint32_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      ASSERT_EQ(mask.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), expected(x, y)) << x << "," << y;
}

// Returns the mask, or nothing when opening or decoding fails. Each call uses a new reader, so no
// state passes from one file to the next.
std::optional<kel::TCloudMask> Read(const std::string& path, unsigned threads, std::string* error = nullptr) {
  kel::TCloudMaskReader reader;
  std::optional<kel::TCloudMask> mask;
  if (reader.Open(path)) mask = reader.Read(threads);
  // Taken after both steps, so it holds the reason whichever of them failed.
  if (error) *error = reader.Error();
  return mask;
}

const char* const kScl = "T33XWJ_20220413T150759_SCL_20m.jp2";

}  // namespace

// Every class of a scene classification, in one tile or many, on one thread
// or several, gives its state; so do a classification mask's flags.
TEST(CloudMaskReader, ReadsEveryPixelOfBothKinds) {
  TestFolder folder;
  // Neither size is a multiple of 64, so the tiled files end in partial tiles: 301 x 203 makes 5 x
  // 4 tiles, the last 45 wide and 11 high.
  const fixtures::MaskImage classes = fixtures::MakeSceneClasses(301, 203, 1);
  const fixtures::MaskImage flags = fixtures::MakeClassificationFlags(190, 130, 1);
  for (const int tile : {0, 64}) {
    fixtures::EncodeOptions options;
    options.tileSize = tile;
    // The tile size goes in front of the name, as in "64T33XWJ_...", which keeps the two files
    // apart and still has to be recognised as a scene classification.
    const std::string scl = folder / (std::to_string(tile) + kScl);
    fixtures::WriteMaskJp2(scl, classes, options);
    // The classification mask keeps its exact name, so here a folder per tile size separates the
    // files.
    std::filesystem::create_directories(folder / std::to_string(tile));
    const std::string classification = folder / (std::to_string(tile) + "/MSK_CLASSI_B00.jp2");
    fixtures::WriteMaskJp2(classification, flags, options);
    for (const unsigned threads : {1u, 3u}) {
      SCOPED_TRACE(::testing::Message() << "tile " << tile << ", " << threads << " threads");
      const auto sceneMask = Read(scl, threads);
      ASSERT_TRUE(sceneMask);
      EXPECT_EQ(sceneMask->Name(), std::to_string(tile) + kScl);
      ExpectStates(*sceneMask, classes, [&](int x, int y) { return ExpectedSceneState(classes.at(0, x, y)); });
      const auto flagMask = Read(classification, threads);
      ASSERT_TRUE(flagMask);
      EXPECT_EQ(flagMask->Name(), "MSK_CLASSI_B00.jp2");
      ExpectStates(*flagMask, flags, [&](int x, int y) { return ExpectedFlagState(flags, x, y); });
    }
  }
}

// Inside a product's zip, stored or deflated, read in place.
TEST(CloudMaskReader, ReadsZipMembers) {
  TestFolder folder;
  const fixtures::MaskImage classes = fixtures::MakeSceneClasses(120, 90, 2);
  fixtures::EncodeOptions options;
  options.tileSize = 32;
  const std::string safe = folder / "P.SAFE";
  std::filesystem::create_directories(safe + "/R20m");
  fixtures::WriteMaskJp2(safe + "/R20m/" + kScl, classes, options);
  for (const auto compression : {fixtures::ZipCompression::Stored, fixtures::ZipCompression::Deflated}) {
    const std::string zip =
        fixtures::ZipFolder(safe, folder / (compression == fixtures::ZipCompression::Stored ? "s.zip" : "d.zip"),
                            compression);
    // The path runs through the archive as if it were a folder: zip file, then the member's path
    // starting at P.SAFE.
    const auto mask = Read(zip + "/P.SAFE/R20m/" + kScl, 2);
    ASSERT_TRUE(mask) << zip;
    ExpectStates(*mask, classes, [&](int x, int y) { return ExpectedSceneState(classes.at(0, x, y)); });
  }
}

// What is no mask of its kind is refused with the reason, naming the file.
TEST(CloudMaskReader, RefusesWhatIsNoMaskOfItsKind) {
  TestFolder folder;
  // The name decides what the content must be. This file and the next two are sound images with
  // the wrong components or bit depth for their names.
  const std::string threeComponents = folder / kScl;
  fixtures::WriteMaskJp2(threeComponents, fixtures::MakeClassificationFlags(40, 40));
  std::filesystem::create_directories(folder / "band");
  const std::string band = folder / ("band/" + std::string(kScl));
  fixtures::WriteJp2(band, fixtures::MakeBand(40, 40, 2));
  std::filesystem::create_directories(folder / "one");
  const std::string oneComponent = folder / "one/MSK_CLASSI_B00.jp2";
  fixtures::WriteMaskJp2(oneComponent, fixtures::MakeSceneClasses(40, 40));
  std::filesystem::create_directories(folder / "cut");
  const std::string cut = folder / ("cut/" + std::string(kScl));
  fixtures::WriteMaskJp2(folder / "whole.jp2", fixtures::MakeSceneClasses(200, 200, 1));
  const std::string whole = ReadWholeFile(folder / "whole.jp2");
  // Keeps the first two thirds of a valid mask, so the file starts properly and lacks its end.
  std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
  const std::string text = folder.WriteText("x_SCL_20m.jp2", "not an image");
  const std::string named = folder / "classes.jp2";
  // The content is a valid mask, so only the name can be the reason for refusal.
  std::filesystem::copy_file(folder / "whole.jp2", named);
  // Names that are there but no file; the named pipe is never opened (that would block).
  const std::string loop = folder / "loop_SCL_20m.jp2", dangling = folder / "dangling_SCL_20m.jp2";
  // A relative link target is resolved from the link's own folder, so this link points to itself.
  std::filesystem::create_symlink("loop_SCL_20m.jp2", loop);
  std::filesystem::create_symlink("nowhere.jp2", dangling);
  const std::string pipe = folder / "pipe_SCL_20m.jp2", inFolder = folder / "folder_SCL_20m.jp2";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directories(inFolder);
  const std::string linkToPipe = folder / "linked_SCL_20m.jp2";
  // Reaches the pipe through a link: the check must look at what the link leads to, not at the
  // link.
  std::filesystem::create_symlink("pipe_SCL_20m.jp2", linkToPipe);

  // An empty `reasonHolds` is found in any text, so those cases check only that reading fails and
  // the path is named.
  const struct {
    std::string path;
    const char* reasonHolds;
  } cases[] = {
      {threeComponents, "one component of 8-bit classes, this file 3 of 8 bits"},
      {band, "one component of 8-bit classes, this file 1 of 15 bits"},
      {oneComponent, "a component each for opaque clouds, cirrus and snow, this file 1"},
      {cut, ""},
      {text, ""},  // OpenJPEG's own words
      {folder / "missing_SCL_20m.jp2", "no such file"},
      {named, "not the name of a cloud mask"},
      {loop, "a link loop, no mask file to read"},
      {dangling, "a link to nothing, no mask file to read"},
      {pipe, "a named pipe, no mask file to read"},
      {linkToPipe, "a named pipe, no mask file to read"},
      {inFolder, "a folder, no mask file to read"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Read(c.path, 2, &error)) << c.path;
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reasonHolds), std::string::npos) << error;
  }
}

// A mask that the memory left cannot hold is not decoded.
TEST(CloudMaskReader, RefusesAMaskBeyondTheMemoryLeft) {
  TestFolder folder;
  const std::string scl = folder / kScl;
  fixtures::WriteMaskJp2(scl, fixtures::MakeSceneClasses(300, 200));
  kel::SetMemoryCeiling(300 * 200);  // the states alone, not what decoding holds
  std::string error;
  const bool read = Read(scl, 2, &error).has_value();
  // Lifted before any expectation is judged, because the ceiling would otherwise stay in force for
  // the read below and for later tests. That second read of the same file shows that the ceiling
  // alone caused the refusal.
  kel::SetMemoryCeiling(0);
  EXPECT_FALSE(read);
  EXPECT_NE(error.find(scl + ": "), std::string::npos) << error;
  EXPECT_TRUE(Read(scl, 2).has_value()) << "with the memory there";
}
