/*
 * Merges JPEG 2000 bands into 48-bit files in a temporary folder and compares the result with the
 * same bands decoded on their own. A test writes or copies its bands, calls Merge with one band's
 * path and a RecordingMergeView, then checks the status, what the view recorded and what the
 * folder holds. The view carries the chosen format in and the messages, progress and captions out,
 * so each run gets a new one. Tests that expect no output list the folder once the inputs are in
 * place and compare that list after the merge. The naming test works on path strings alone.
 */
#include "BandSetGenerator.h"
#include "ImageReadBack.h"
#include "merge/Merge.h"
#include "RecordingMergeView.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <regex>


using trimerge::TSaveFormat;

namespace {


// WriteBandSet is called without a prefix in several tests, so this must equal its default, or
// TilePath would name files that were never written.
const char* kTile = "T30VVH_20190101T112451";

std::string TilePath(const TestFolder& folder, const std::string& band) {
  return folder / (std::string(kTile) + "_" + band + ".jp2");
}

// Every pixel of the 48-bit file holds the three bands' samples unchanged.
void ExpectHoldsBands(const readback::Rgb48Image& merged, const std::array<fixtures::BandImage, 3>& bands) {
  // The sizes are checked first because the loops below index the bands by the merged size. A
  // failed ASSERT returns only from this helper, so a calling loop still goes on to its next case.
  ASSERT_EQ(merged.bitsPerSample, 16);
  ASSERT_EQ(merged.samplesPerPixel, 3);
  ASSERT_EQ(merged.width, bands[0].width);
  ASSERT_EQ(merged.height, bands[0].height);
  for (int y = 0; y < merged.height; ++y)
    for (int x = 0; x < merged.width; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(merged.at(x, y, c), bands[c].at(x, y)) << "pixel " << x << "," << y << " channel " << c;
}

}  // namespace

// The test creates none of these files, so each set has to come from the spelling of the path.
TEST(TrimergeBandSet, NamesTheSetFromAnyBandOfIt) {
  struct Case {
    std::string input, red, green, blue, png;
  };
  // Given B02, B03 or B04 the set is B04, B03, B02. Given B08 it shifts by one, to B08, B04, B03.
  // Lower case is recognised and derived names get the usual spelling: for b03.JP2 even the green
  // file becomes x_B03.jp2, while b08.JP2 stays as typed because it is the red band itself.
  const std::vector<Case> cases = {
      {"/d/x_B02.jp2", "/d/x_B04.jp2", "/d/x_B03.jp2", "/d/x_B02.jp2", "/d/x_48.png"},
      {"/d/x_B03.jp2", "/d/x_B04.jp2", "/d/x_B03.jp2", "/d/x_B02.jp2", "/d/x_48.png"},
      {"/d/x_B04.jp2", "/d/x_B04.jp2", "/d/x_B03.jp2", "/d/x_B02.jp2", "/d/x_48.png"},
      {"/d/x_B08.jp2", "/d/x_B08.jp2", "/d/x_B04.jp2", "/d/x_B03.jp2", "/d/x_48.png"},
      {"/d/x_b03.JP2", "/d/x_B04.jp2", "/d/x_B03.jp2", "/d/x_B02.jp2", "/d/x_48.png"},
      {"/d/x_b08.JP2", "/d/x_b08.JP2", "/d/x_B04.jp2", "/d/x_B03.jp2", "/d/x_48.png"},
      // A folder holding a band code is never edited.
      {"/S2/B08.jp2.d/x_B02.jp2", "/S2/B08.jp2.d/x_B04.jp2", "/S2/B08.jp2.d/x_B03.jp2", "/S2/B08.jp2.d/x_B02.jp2",
       "/S2/B08.jp2.d/x_48.png"},
  };
  for (const auto& c : cases) {
    const auto set = kel::Jpeg2000BandSet(c.input);
    EXPECT_EQ(set.Red, c.red) << c.input;
    EXPECT_EQ(set.Green, c.green) << c.input;
    EXPECT_EQ(set.Blue, c.blue) << c.input;
    EXPECT_TRUE(set.Derived()) << c.input;
    // The suffix takes the place of the band code and extension, so x_B02.jp2 and x_B08.jp2 share
    // the output x_48.png.
    EXPECT_EQ(kel::OutputNameOf(set, "48.png"), c.png) << c.input;
  }
  // B05 belongs to neither set. What a merge of such a file reports is checked in
  // BadInputIsReportedAndWritesNothing.
  EXPECT_FALSE(kel::Jpeg2000BandSet("/d/x_B05.jp2").Derived());
}

TEST(TrimergeMerge, WritesTheThreeBandsUnchangedAndUpright) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 37, 23);  // odd sizes catch row and column mix-ups
  std::array<fixtures::BandImage, 3> natural, falseColour;
  const char* naturalCodes[] = {"B04", "B03", "B02"};
  const char* falseCodes[] = {"B08", "B04", "B03"};
  // The expected samples come straight from the band files, in the order red, green, blue that
  // ExpectHoldsBands compares.
  for (int c = 0; c < 3; ++c) {
    natural[c] = fixtures::ReadJp2(TilePath(folder, naturalCodes[c]));
    falseColour[c] = fixtures::ReadJp2(TilePath(folder, falseCodes[c]));
  }
  struct Case {
    const char* given;
    TSaveFormat format;
    std::function<readback::Rgb48Image(const std::string&)> read;
    const char* output;
    // Points at one of the two arrays above, which outlive the loop, so the images are not copied
    // for each case.
    const std::array<fixtures::BandImage, 3>* bands;
  };
  const std::vector<Case> cases = {
      {"B02", TSaveFormat::PNG, readback::ReadPng, "_48.png", &natural},
      {"B03", TSaveFormat::TIFF, readback::ReadTiff, "_48.tif", &natural},
      {"B04", TSaveFormat::PNG, readback::ReadPng, "_48.png", &natural},
      {"B08", TSaveFormat::PNG, readback::ReadPng, "_48.png", &falseColour},
      {"B08", TSaveFormat::TIFF, readback::ReadTiff, "_48.tif", &falseColour},
  };
  // The cases share one folder and so the output names: the B08 PNG is written over the one the
  // B04 case left and must hold the B08 set's bands.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given) + c.output);
    RecordingMergeView view(c.format);
    ASSERT_EQ(Merge(TilePath(folder, c.given), view), kel::TJobResult::Written);
    ExpectHoldsBands(c.read(folder / (std::string(kTile) + c.output)), *c.bands);
  }
}

// The run tells how far it is as each band decodes and the file is written:
// never backwards, ending at the whole.
TEST(TrimergeMerge, ProgressMovesWithTheBandsAndEndsWhole) {
  TestFolder folder;
  // 300 x 200 in tiles of 64 makes 5 columns and 4 rows, the 20 tiles a band counted below.
  fixtures::WriteBandSet(folder.path(), 300, 200, {"B02", "B03", "B04"}, kTile, {64, 3, 1});
  RecordingMergeView view(TSaveFormat::PNG);
  ASSERT_EQ(Merge(TilePath(folder, "B03"), view), kel::TJobResult::Written);
  ASSERT_GE(view.fractions.size(), 3u * 20) << "each of the 20 tiles of each band";
  // Equal neighbours pass: a fraction may repeat but not fall.
  EXPECT_TRUE(std::is_sorted(view.fractions.begin(), view.fractions.end()));
  EXPECT_GT(view.fractions.front(), 0.0);
  EXPECT_DOUBLE_EQ(view.fractions.back(), 1.0);
}

// A cancel stops the merge within a few tiles, or between strips of the
// file, and writes nothing: an older output stays as it was.
TEST(TrimergeMerge, ACancelledMergeStopsSoonAndWritesNothing) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 300, 200, {"B02", "B03", "B04"}, kTile, {64, 3, 1});
  // Both formats get an older output, so a run in one format also shows that it leaves the other's
  // file alone.
  for (const char* older : {"_48.png", "_48.tif"}) folder.WriteText(std::string(kTile) + older, "older");
  const auto before = folder.Names();
  for (const auto format : {TSaveFormat::PNG, TSaveFormat::TIFF})
    for (const double cancelAt : {0.1, 0.6, 0.95}) {
      SCOPED_TRACE(cancelAt);
      RecordingMergeView view(format);
      // Turns true at the first fraction at or past cancelAt, so the three values stop the run
      // early, past the middle and near its end.
      view.cancelWhen = [cancelAt](double done) { return done >= cancelAt; };
      EXPECT_EQ(Merge(TilePath(folder, "B04"), view), kel::TJobResult::Cancelled);
      EXPECT_EQ(view.labelInfo, "Cancelled");
      EXPECT_LE(ReportsAfter(cancelAt, view.fractions), 2) << "at most a tile a core after the cancel";
      // The list was taken with the older files in place, so a temporary file left behind would
      // show as an extra name.
      EXPECT_EQ(folder.Names(), before);
      for (const char* older : {"_48.png", "_48.tif"}) EXPECT_EQ(ReadWholeFile(folder / (std::string(kTile) + older)), "older");
    }
}

TEST(TrimergeMerge, RealSentinel2SetMergesExactly) {
  const char* testdata = std::getenv("QUILLMARK_SAMPLES");
  // Fatal, since building a std::string from a null pointer below would be undefined.
  ASSERT_NE(testdata, nullptr);
  TestFolder folder;
  // The merge writes its output beside its input, so the samples are copied and their own folder
  // stays unchanged.
  for (const char* band : {"B02", "B03", "B04"})
    std::filesystem::copy_file(std::string(testdata) + "/19UDP_20170729_preview_" + band + ".jp2",
                               folder / (std::string("19UDP_20170729_preview_") + band + ".jp2"));
  RecordingMergeView view(TSaveFormat::PNG);
  ASSERT_EQ(Merge(folder / "19UDP_20170729_preview_B03.jp2", view), kel::TJobResult::Written);
  std::array<fixtures::BandImage, 3> bands;
  const char* codes[] = {"B04", "B03", "B02"};
  for (int c = 0; c < 3; ++c)
    bands[c] = fixtures::ReadJp2(folder / (std::string("19UDP_20170729_preview_") + codes[c] + ".jp2"));
  ExpectHoldsBands(readback::ReadPng(folder / "19UDP_20170729_preview_48.png"), bands);
}

TEST(TrimergeMerge, ReportsTheOutcomeAndTimings) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 16, 16, {"B02", "B03", "B04"});
  for (auto format : {TSaveFormat::PNG, TSaveFormat::TIFF}) {
    RecordingMergeView view(format, /*beep=*/true);
    ASSERT_EQ(Merge(TilePath(folder, "B02"), view), kel::TJobResult::Written);
    // The two spaces before "complete!" are part of the expected text.
    const std::string done = format == TSaveFormat::PNG ? "Production of 48-bit PNG  complete!"
                                                        : "Production of 48-bit TIF  complete!";
    // Beeps and messages are recorded in one list, so their order counts: a written file gives two
    // beeps and then the message, where the failures tested below give at most one beep.
    EXPECT_EQ(view.events, (std::vector<std::string>{"beep", "beep", "message: " + done}));
    EXPECT_EQ(view.labelInfo, "Finished");
    // The format not written shows 0.0.
    const std::string idle = format == TSaveFormat::PNG ? R"("TIFF:"  0[.,]0)" : R"("PNG:"   0[.,]0)";
    // Either decimal mark is accepted. The match must cover the whole hint, while the search after
    // it looks only for the idle format's part.
    EXPECT_TRUE(std::regex_match(view.labelInfo2Hint, std::regex(R"("JP2:"   \d+[.,]\d   "PNG:"   \d+[.,]\d   "TIFF:"  \d+[.,]\d)")))
        << view.labelInfo2Hint;
    EXPECT_TRUE(std::regex_search(view.labelInfo2Hint, std::regex(idle))) << view.labelInfo2Hint;
  }
}

TEST(TrimergeMerge, BadInputIsReportedAndWritesNothing) {
  TestFolder folder;
  // bands[0] is B02, so the file given exists and the merge fails only on the green band derived
  // from it.
  const auto bands = fixtures::WriteBandSet(folder.path(), 16, 12, {"B02", "B04"});  // no green
  fixtures::WriteJp2(folder / "scene_B05.jp2", fixtures::MakeBand(16, 12, 5));
  fixtures::WriteJp2(folder / "small_B04.jp2", fixtures::MakeBand(16, 12, 4));
  // Half the size of the other two, which gives the 8 x 6 against 16 x 12 in the expected message.
  fixtures::WriteJp2(folder / "small_B03.jp2", fixtures::MakeBand(8, 6, 3));
  fixtures::WriteJp2(folder / "small_B02.jp2", fixtures::MakeBand(16, 12, 2));
  const std::string notJp2 = folder.WriteText("picture_B03.jp2", "This is not a JPEG 2000 file at all.");

  struct Case {
    std::string input;
    kel::TJobResult::TStatus outcome;
    std::vector<std::string> events;
  };
  const std::string tile = std::string(kTile) + "_B02.jp2";
  // An absent file and one that is not JPEG 2000 have statuses of their own and give no message or
  // beep. The other three end as Failed, with one beep just before the last message.
  const std::vector<Case> cases = {
      {folder / "missing_B03.jp2", kel::TJobResult::NoInput, {}},
      {notJp2, kel::TJobResult::NotConverted, {}},
      {folder / "scene_B05.jp2", kel::TJobResult::Failed, {"beep", "message: Some source files missing"}},
      {bands[0], kel::TJobResult::Failed,
       {"message: Error loading green", "beep", "message: Failed to process file: " + tile}},
      {folder / "small_B02.jp2", kel::TJobResult::Failed,
       {"message: Error: the green band measures 8 x 6, the red band 16 x 12", "beep",
        "message: Failed to process file: small_B02.jp2"}},
  };
  // Taken after all the inputs are written, so the one comparison after the loop covers every
  // case.
  const auto before = folder.Names();
  for (const auto& c : cases) {
    RecordingMergeView view(TSaveFormat::PNG, /*beep=*/true);
    EXPECT_EQ(Merge(c.input, view), c.outcome) << c.input;
    EXPECT_EQ(view.events, c.events) << c.input;
  }
  EXPECT_EQ(folder.Names(), before) << "no file written";
}

TEST(TrimergeMerge, FailedWriteKeepsTheOlderOutputAndLeavesNoPartialFile) {
  TestFolder folder;
  const auto bands = fixtures::WriteBandSet(folder.path(), 16, 12, {"B02", "B03", "B04"});
  // A folder in the output's place makes the final rename fail, also for root.
  const std::string output = folder / (std::string(kTile) + "_48.tif");
  std::filesystem::create_directory(output);
  // Keeps the folder from being empty, and shows afterwards that its contents were left alone.
  folder.WriteText(std::string(kTile) + "_48.tif/keep.txt", "older output");
  const auto before = folder.Names();

  RecordingMergeView view(TSaveFormat::TIFF);
  EXPECT_EQ(Merge(bands[0], view), kel::TJobResult::Failed);
  // A failed save gives the full output path and comes alone, without the "Failed to process file"
  // message that a band error brings.
  EXPECT_EQ(view.Messages(), std::vector<std::string>{"Error saving file: " + output});
  // The caption reads the same as after a written file; only the status and the message tell the
  // two apart.
  EXPECT_EQ(view.labelInfo, "Finished");
  EXPECT_EQ(folder.Names(), before) << "no temporary file left behind";
  EXPECT_EQ(ReadWholeFile(output + "/keep.txt"), "older output");
}

TEST(TrimergeMerge, NoFormatChosenWritesNothing) {
  TestFolder folder;
  const auto bands = fixtures::WriteBandSet(folder.path(), 8, 8, {"B02", "B03", "B04"});
  const auto before = folder.Names();
  RecordingMergeView view(TSaveFormat::None);
  // All three bands are present, so the missing format is what makes the run fail.
  EXPECT_EQ(Merge(bands[1], view), kel::TJobResult::Failed);
  EXPECT_EQ(view.Messages(), std::vector<std::string>{"No save format chosen: nothing was written"});
  EXPECT_EQ(folder.Names(), before);
}
