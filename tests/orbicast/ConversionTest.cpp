// One input file through Orbicast's processing, checked against independent
// computations of what it should give.
#include "ConversionFixtures.h"
#include "settings/EventLog.h"
#include "merge/Merge.h"
#include "RecordingMergeView.h"
#include "TestFolder.h"
#include "image/ImageFile.h"
#include "core/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

using orbicast::TPlainConversionSettings;

namespace {

// WriteBandSet is mostly called without a stem, so its default has to equal this one; otherwise
// TilePath would lead to files that do not exist.
const char* kTile = "T30VVH_20190101T112451";

// A processor with a recording view and a log in its own folder.
struct Conversion {
  // The log is set up before any run. With logging false the tests see what a user without an
  // event log would see.
  explicit Conversion(bool logging = true) {
    log.Setup(logFolder.path(), logging);
  }
  bool Run(const std::string& path) { return processor.ProcessFile(path); }

  // The log's lines without their time stamps.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    // The stamp takes 24 characters and two blanks follow, so the text begins at position 26.
    // substr throws for a line shorter than that.
    for (const auto& line : log.DebugLog()) texts.push_back(line.substr(26));  // "2019-Jan-05 14:03:27.415  "
    return texts;
  }

  // The order of the members matters: the processor keeps references to view, settings and log, so
  // these must be constructed before it and destroyed after it. The folder comes first and so
  // outlives the log set up in it. As the settings are held by reference, a test may still change
  // them before it calls Run.
  TestFolder logFolder;
  RecordingOrbicastView view;
  TPlainConversionSettings settings;
  orbicast::TEventLog log{QLocale(QLocale::English, QLocale::UnitedStates)};
  TestProcessor processor{view, settings, log};
};

std::string TilePath(const TestFolder& folder, const std::string& band) {
  return folder / (std::string(kTile) + "_" + band + ".jp2");
}

// Copies into the vector type that ExpectedPicture returns, so that the two can be compared
// directly.
std::vector<std::uint8_t> PictureBytes(const orbicast::TPicture& picture) { return {picture.Bytes.begin(), picture.Bytes.end()}; }

// Decodes a JPEG to blue-green-red rows, top to bottom.
orbicast::TPicture DecodeJpeg(const std::string& path) {
  kel::TDib dib(FreeImage_Load(FIF_JPEG, path.c_str(), 0));
  orbicast::TPicture picture;
  // A file that cannot be read or is not 24-bit gives a picture that was never sized; the callers
  // notice when they compare its size.
  if (!dib || FreeImage_GetBPP(dib.get()) != 24) return picture;
  picture.Recreate(static_cast<int>(FreeImage_GetWidth(dib.get())), static_cast<int>(FreeImage_GetHeight(dib.get())));
  for (int y = 0; y < picture.Height; ++y)
    std::copy_n(FreeImage_GetScanLine(dib.get(), picture.Height - 1 - y), picture.RowBytes(), picture.Row(y));
  return picture;
}


// Walks both by the length of the first, so the second must be at least as long; callers check for
// equal sizes first. Two empty pictures differ by 0, which avoids dividing by zero.
double MeanAbsoluteDifference(const orbicast::TPictureBytes& a, const orbicast::TPictureBytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

}  // namespace

// The picture in memory must match the expected bytes exactly, whereas the saved JPEG is lossy and
// only has to come close. Both cases save under the same name, so each JPEG is checked before the
// next run replaces it.
TEST(Conversion, PictureEqualsAnIndependentComputation) {
  TestFolder folder;
  const int width = 331, height = 297;  // over 65536 non-zero samples, so the limits apply
  fixtures::WriteBandSet(folder.path(), width, height, {"B02", "B03", "B04"});
  // Read back from the files, so that the expected picture starts from the samples the run itself
  // will decode.
  const fixtures::BandImage red = fixtures::ReadJp2(TilePath(folder, "B04")),
                            green = fixtures::ReadJp2(TilePath(folder, "B03")),
                            blue = fixtures::ReadJp2(TilePath(folder, "B02"));
  // The order is red, green, blue; ExpectedPicture puts channel c at byte 2 - c of a pixel, which
  // gives blue-green-red.
  const fixtures::BandImage* rgb[3] = {&red, &green, &blue};

  struct Case {
    orbicast::TSettingValues values;
    int left, top, right, bottom;
  };
  orbicast::TSettingValues firstStart;
  firstStart.QualityIndex = 0;  // "Superb", so the JPEG stays close
  orbicast::TSettingValues cropped = firstStart;
  cropped.CropLeft = 300;  // Left above Right: the pair is ordered
  cropped.CropRight = 20;
  cropped.CropTop = 5;
  cropped.CropBottom = 290;
  // These stand for limits of 2.0 and 95.0 percent and a gamma of 1.0, so none of the stretch
  // values is the one from first start.
  cropped.HistoMin = 20;
  cropped.HistoMax = 950;
  cropped.GammaPercent = 100;
  // The first case keeps the full-tile crop of 10980, which is cut down to the bands' 331 x 297
  // pixels. The second covers 280 x 285 = 79800 pixels, still enough for limits to be worked out.
  const Case cases[] = {{firstStart, 0, 0, width, height}, {cropped, 20, 5, 300, 290}};

  for (const auto& c : cases) {
    Conversion run;
    run.settings.Values = c.values;
    ASSERT_TRUE(run.Run(TilePath(folder, "B03")));
    const auto expected = ExpectedPicture(rgb, c.left, c.top, c.right, c.bottom, run.settings.HistLowPercent(),
                                          run.settings.HistHighPercent(), run.settings.Gamma());
    const orbicast::TPicture& picture = run.processor.Bitmap();
    ASSERT_EQ(picture.Width, c.right - c.left);
    ASSERT_EQ(picture.Height, c.bottom - c.top);
    ASSERT_EQ(PictureBytes(picture), expected) << "picture differs";

    const std::string jpeg = folder / (std::string(kTile) + "-processed.jpg");
    EXPECT_EQ(run.processor.OutputName(), jpeg);
    const orbicast::TPicture decoded = DecodeJpeg(jpeg);
    // Both sizes have to agree before the bytes are compared index by index.
    ASSERT_EQ(decoded.Width, picture.Width);
    ASSERT_EQ(decoded.Height, picture.Height);
    // The generated bands are noisy, the hardest case for JPEG: the decoded
    // file stays within a few levels of the picture, while the same picture
    // upside down differs by far more.
    orbicast::TPicture upsideDown = picture;
    for (int y = 0; y < picture.Height; ++y)
      std::copy_n(picture.Row(picture.Height - 1 - y), picture.RowBytes(), upsideDown.Row(y));
    const double error = MeanAbsoluteDifference(decoded.Bytes, picture.Bytes);
    EXPECT_LT(error, 10.0);
    EXPECT_LT(error * 3, MeanAbsoluteDifference(decoded.Bytes, upsideDown.Bytes));
  }
}

// The run tells how far it is, tile by tile of each band, then row by row of
// the JPEG: never backwards, ending at the whole; the picture changes once a
// channel and the caption names what is read.
TEST(Conversion, ProgressMovesTileByTileAndEndsWhole) {
  TestFolder folder;
  // Blocks of 64 pixels divide 300 x 200 into 5 columns and 4 rows, with narrower ones at the
  // right and bottom: the 20 tiles counted below.
  fixtures::WriteBandSet(folder.path(), 300, 200, {"B02", "B03", "B04"}, kTile, {64, 3, 1});
  Conversion run;
  ASSERT_TRUE(run.Run(TilePath(folder, "B02")));
  ASSERT_GE(run.view.fractions.size(), 3u * 20) << "each of the 20 tiles of each band";
  // Two decoding threads may report a little out of order, never a band back.
  double largest = 0, largestStepBack = 0;
  // Keeps the highest fraction so far and the deepest fall below it, so that a small step back
  // between two threads can be told from a real one.
  for (const double done : run.view.fractions) {
    largestStepBack = std::max(largestStepBack, largest - done);
    largest = std::max(largest, done);
  }
  // With 60 tiles in all the allowance is about 0.017.
  EXPECT_LE(largestStepBack, 1.0 / (3 * 20)) << "no more than a tile's share";
  EXPECT_DOUBLE_EQ(run.view.fractions.back(), 1.0);
  // The JPEG's rows move the last sixth or so.
  EXPECT_GE(std::count_if(run.view.fractions.begin(), run.view.fractions.end(),
                          [](double done) { return done > 0.85 && done < 1.0; }),
            5);
  EXPECT_EQ(run.view.pictureChanges, 3);
  // Blue is read last, although the input was the blue band itself.
  EXPECT_EQ(run.view.reading, "Blue channel, please wait");
}

// A cancel stops the run within a few tiles, or between rows of the JPEG,
// and writes nothing: the older JPEG and its side files stay as they were.
TEST(Conversion, ACancelledRunStopsWithinAFewTilesAndWritesNothing) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 300, 200, {"B02", "B03", "B04"}, kTile, {64, 3, 1});
  const std::string jpeg = folder / (std::string(kTile) + "-processed.jpg");
  // The two side files differ in how they are named: one swaps the ending "jpg" for "jgw", the
  // other adds to the full name. Each file holds its own path as text, so a mix-up would show as
  // well as a loss.
  for (const std::string& older : {jpeg, jpeg.substr(0, jpeg.size() - 3) + "jgw", jpeg + ".aux.xml"})
    folder.WriteText(kel::FileNameOf(older), "older " + older);
  const auto before = folder.Names();
  // The first two fractions fall while bands are being read, 0.9 among the rows of the JPEG, where
  // a partly written file could remain.
  for (const double cancelAt : {0.05, 0.5, 0.9}) {
    SCOPED_TRACE(cancelAt);
    Conversion run;
    run.view.cancelWhen = [cancelAt](double done) { return done >= cancelAt; };
    EXPECT_FALSE(run.Run(TilePath(folder, "B03")));
    EXPECT_EQ(run.processor.Last.Status, kel::TJobResult::Cancelled);
    EXPECT_EQ(run.view.labelInfo, "Cancelled");
    EXPECT_LE(ReportsAfter(cancelAt, run.view.fractions), 2) << "at most a tile a core after the cancel";
    // The names can be compared as a whole because the run's log lies in a folder of its own.
    EXPECT_EQ(folder.Names(), before) << "nothing written, nothing left behind";
    for (const std::string& older : {jpeg, jpeg.substr(0, jpeg.size() - 3) + "jgw", jpeg + ".aux.xml"})
      EXPECT_EQ(ReadWholeFile(older), "older " + older);
    const auto texts = run.LogTexts();
    // A cancelled run is still closed properly in the log: the cancel is noted and the usual last
    // line follows.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cancelled"), texts.end());
    EXPECT_EQ(texts.back(), "Processing ended");
  }
}

// The log must hold exactly these lines: one at the start, nine for each channel and five at the
// end, 33 in all. Lines with changing numbers have a placeholder in the list and are matched by
// pattern.
TEST(Conversion, CompleteRunLogsEveryStageInOrder) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 40, 30, {"B02", "B03", "B04"});
  Conversion run;
  run.settings.Values.DelayDisplay = true;
  // Needed besides the setting, because TestProcessor overwrites the delay option with its own
  // flag before each run.
  run.processor.SetDelayDisplay(true);
  ASSERT_TRUE(run.Run(TilePath(folder, "B02")));

  std::vector<std::string> expected = {"Processing started"};
  // Channels are handled red, green, blue, whichever band was given as the input.
  const char* bands[] = {"B04", "B03", "B02"};
  const char* names[] = {"Red", "Green", "Blue"};
  for (int c = 0; c < 3; ++c) {
    const std::string name = names[c];
    // Some literals are wrapped in std::string because a braced list in a range-based for needs
    // one type for all its elements.
    for (const std::string& text :
         {"Loading: " + TilePath(folder, bands[c]), name + " channel, loaded original", name + " DIB cropped",
          name + " DIB converted to RGB16", name + " channel extracted", name + " original DIB unloaded",
          std::string("Calling DisplayBitmap"), std::string("<limits>"), name + " channel DIB unloaded"})
      expected.push_back(text);
  }
  for (const std::string& text :
       {"Saving JPG to " + folder / (std::string(kTile) + "-processed.jpg"), std::string("Saved JPG"),
        std::string("<statistics>"), std::string("Displaying image"), std::string("Processing ended")})
    expected.push_back(text);

  auto texts = run.LogTexts();
  // Stops the test here if the count is wrong, since the loop below uses the same index for both
  // lists.
  ASSERT_EQ(texts.size(), expected.size());
  const std::regex limits(R"(R: \d+-\d+   G: \d+-\d+   B: \d+-\d+)");
  const std::regex statistics(R"(\d+[.,]\d seconds elapsed, \d+/\d+ MB peak/current working set memory used)");
  for (size_t i = 0; i < texts.size(); ++i) {
    if (expected[i] == "<limits>") {
      EXPECT_TRUE(std::regex_match(texts[i], limits)) << texts[i];
    } else if (expected[i] == "<statistics>") {
      EXPECT_TRUE(std::regex_match(texts[i], statistics)) << texts[i];
    } else {
      EXPECT_EQ(texts[i], expected[i]) << "line " << i;
    }
  }
  // The log ends with the statistics, "Displaying image" and "Processing ended", so the third line
  // from the end is the statistics.
  EXPECT_EQ(run.view.labelInfo2Hint, texts[texts.size() - 3]) << "the statistics line is the hint";
  EXPECT_EQ(run.view.labelInfo2, "Saved: " + folder / (std::string(kTile) + "-processed.jpg"));
  EXPECT_EQ(run.processor.Last.Outputs, std::vector<std::string>{folder / (std::string(kTile) + "-processed.jpg")})
      << "a band set without a map position has no side files";
}

// The input exists and the run starts, but the set has no green band. A failed channel does not
// stop the others from being processed; it only prevents the JPEG.
TEST(Conversion, MissingBandFailsTheSetAndSavesNothing) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 40, 30, {"B02", "B04"});
  const auto before = folder.Names();
  Conversion run;
  EXPECT_FALSE(run.Run(TilePath(folder, "B04")));
  EXPECT_EQ(run.view.labelInfo, "Failed to process file, see log");
  EXPECT_EQ(folder.Names(), before) << "no JPEG";
  EXPECT_EQ(run.view.messages, std::vector<std::string>{}) << "no crop message for a band that never loaded";
  const auto texts = run.LogTexts();
  const std::vector<std::string> greenFailures = {"Green channel, failed to load original", "Green failed to crop DIB",
                                                  "Green failed to convert DIB to RGB16",
                                                  "Green failed to extract channel"};
  auto at = texts.begin();
  for (const auto& line : greenFailures) {
    // Each search begins at the previous hit, which checks the order too. Once a line is missing
    // the position stays at the end, and the remaining lines are reported as well.
    at = std::find(at, texts.end(), line);
    EXPECT_NE(at, texts.end()) << "missing or out of order: " << line;
  }
  for (const char* line : {"Red channel extracted", "Blue channel extracted", "Processing ended"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), line), texts.end()) << line;
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Saved JPG"), texts.end());
}

// The red channel sets the size the others must have: green is only 20 pixels wide against 40, so
// the channels cannot form one picture.
TEST(Conversion, BandsOfAnotherSizeFailTheSet) {
  TestFolder folder;
  fixtures::WriteJp2(TilePath(folder, "B04"), fixtures::MakeBand(40, 30, 4));
  fixtures::WriteJp2(TilePath(folder, "B03"), fixtures::MakeBand(20, 30, 3));
  fixtures::WriteJp2(TilePath(folder, "B02"), fixtures::MakeBand(40, 30, 2));
  const auto before = folder.Names();
  Conversion run;
  EXPECT_FALSE(run.Run(TilePath(folder, "B04")));
  EXPECT_EQ(run.view.labelInfo, "Failed to process file, see log");
  EXPECT_EQ(folder.Names(), before);
  const auto texts = run.LogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Green channel measures 20 x 30, the red channel 40 x 30: not used"),
            texts.end());
}

// Without an event log there is no log to see: the window shows the reason
// itself, its file named without the folder; with one it points to the log.
TEST(Conversion, AFailureShowsItsReasonWhenNoLogIsWritten) {
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "log written" : "no log");
    TestFolder folder;
    fixtures::WriteJp2(TilePath(folder, "B04"), fixtures::MakeBand(40, 30, 4));
    fixtures::WriteJp2(TilePath(folder, "B03"), fixtures::MakeBand(20, 30, 3));
    fixtures::WriteJp2(TilePath(folder, "B02"), fixtures::MakeBand(40, 30, 2));
    Conversion run(logging);
    EXPECT_FALSE(run.Run(TilePath(folder, "B04")));
    if (logging) {
      EXPECT_EQ(run.view.labelInfo, "Failed to process file, see log");
    } else {
      // The reason names the band at fault, here the green one, and not the input, which was the
      // red band.
      EXPECT_EQ(run.view.labelInfo, "Failed to process file: " + kel::FileNameOf(TilePath(folder, "B03")) +
                                        ": Green channel measures 20 x 30, the red channel 40 x 30: not used");
    }
  }
}

// Tests the decision alone, without an image. A region is first put in order and its right and
// bottom are limited to the image; what matches the image exactly is the whole image, and what
// keeps no area is refused.
TEST(CropToRegion, DecidesAsTheCropRulesSay) {
  using orbicast::TCropDecision;
  struct Case {
    orbicast::TCropRegion crop;
    int width, height;
    decltype(TCropDecision::Kind) kind;
    int left, top, right, bottom;
  };
  // With a 5490 image the region from 6400 has no pixel left and is refused, while the full-tile
  // region shrinks to 0 to 5490 and counts as a rectangle. A negative edge is refused rather than
  // moved to 0. The last row has both pairs reversed.
  const Case cases[] = {
      {{0, 0, 10980, 10980}, 10980, 10980, TCropDecision::WholeImage, 0, 0, 0, 0},
      {{6400, 7800, 10979, 10979}, 10980, 10980, TCropDecision::Rectangle, 6400, 7800, 10979, 10979},
      {{0, 0, 10980, 10980}, 5490, 5490, TCropDecision::Rectangle, 0, 0, 5490, 5490},
      {{6400, 7800, 10979, 10979}, 5490, 5490, TCropDecision::Refused, 5490, 5490, 5490, 5490},
      {{0, 0, 10980, 10980}, 0, 0, TCropDecision::Refused, 0, 0, 0, 0},  // no image
      {{0, 0, 0, 0}, 0, 0, TCropDecision::WholeImage, 0, 0, 0, 0},
      {{-5, 0, 100, 100}, 200, 200, TCropDecision::Refused, -5, 0, 100, 100},
      {{100, 50, 20, 10}, 200, 200, TCropDecision::Rectangle, 20, 10, 100, 50},
  };
  for (const auto& c : cases) {
    const TCropDecision d = orbicast::DecideCrop(c.crop, c.width, c.height);
    EXPECT_EQ(d.Kind, c.kind) << c.crop.Left << "," << c.crop.Top << " on " << c.width;
    // The edges matter only for a rectangle, so the numbers in the other rows are not compared.
    if (d.Kind == TCropDecision::Rectangle) {
      EXPECT_EQ(std::vector<int>({d.Left, d.Top, d.Right, d.Bottom}),
                std::vector<int>({c.left, c.top, c.right, c.bottom}));
    }
  }
}

// Applies the decision to real images. A refusal is reported through the callback and leaves the
// image as it was, so the conversion can go on with the whole of it.
TEST(CropToRegion, CropsAFullTileAndRefusesWhatDoesNotFit) {
  struct Case {
    int size;
    orbicast::TCropRegion crop;
    int width, height;
    std::string message;
    bool sameImage;
  };
  // The first row measures 10979 - 6400 = 4579 by 10979 - 7800 = 3179. In the third the region
  // covers all of the smaller image and yet a copy is made, because the region as given does not
  // equal the image.
  const Case cases[] = {
      {10980, {6400, 7800, 10979, 10979}, 4579, 3179, "", false},
      {10980, {0, 0, 10980, 10980}, 10980, 10980, "", true},
      {5490, {0, 0, 10980, 10980}, 5490, 5490, "", false},
      {5490, {6400, 7800, 10979, 10979}, 5490, 5490,
       "Selected crop limits: (L:6400  T:7800  R:10979  B:10979) are incompatible with the image dimensions "
       "(W:5490  H:5490).  Crop request is ignored",
       true},
  };
  for (const auto& c : cases) {
    kel::TDib image(FreeImage_AllocateT(FIT_UINT16, c.size, c.size));
    ASSERT_TRUE(image);
    // Kept only to compare addresses and never used to reach the image, which CropToRegion may
    // have replaced by then.
    FIBITMAP* const original = image.get();
    std::vector<std::string> messages;
    orbicast::CropToRegion(image, c.crop, [&](const std::string& text) { messages.push_back(text); });
    EXPECT_EQ(FreeImage_GetWidth(image.get()), unsigned(c.width));
    EXPECT_EQ(FreeImage_GetHeight(image.get()), unsigned(c.height));
    EXPECT_EQ(image.get() == original, c.sameImage) << "a copy is made exactly when the image is cropped";
    EXPECT_EQ(messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
  }
}

// A region set in 10 m pixels at each resolution: from the pixel its left
// and top edges lie in, as many pixels as its size needs; the presets'
// halves and centre stay halves and the centre half (915 at 60 m, not 916).
TEST(CropToRegion, APresetMapsToEveryResolutionWithItsOwnSize) {
  using orbicast::TCropRegion;
  // Left and top are divided and rounded down, the size is divided and rounded up, and the right
  // edge is their sum. For the centre at 60 m, 2745 / 6 gives 457 and 5490 / 6 gives 915, so the
  // right edge is 1372; rounding 8235 / 6 up by itself would give 1373 and a width of 916.
  const struct {
    const char* name;
    TCropRegion tenMetres, twentyMetres, sixtyMetres;
  } cases[] = {
      {"Centre", {2745, 2745, 8235, 8235}, {1372, 1372, 4117, 4117}, {457, 457, 1372, 1372}},
      {"whole tile", {0, 0, 10980, 10980}, {0, 0, 5490, 5490}, {0, 0, 1830, 1830}},
      {"East half", {5490, 0, 10980, 10980}, {2745, 0, 5490, 5490}, {915, 0, 1830, 1830}},
      {"30VVH Tarnholm", {6400, 7800, 10979, 10979}, {3200, 3900, 5490, 5490}, {1066, 1300, 1830, 1830}},
      {"mid-pixel edges", {40, 20, 241, 220}, {20, 10, 121, 110}, {6, 3, 40, 37}},
      {"one pixel", {7, 13, 8, 14}, {3, 6, 4, 7}, {1, 2, 2, 3}},
  };
  // As lists of numbers, a mismatch is printed with all four edges.
  const auto values = [](const TCropRegion& r) { return std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(values(orbicast::CropInPixelsOf(c.tenMetres, 1)), values(c.tenMetres));
    EXPECT_EQ(values(orbicast::CropInPixelsOf(c.tenMetres, 2)), values(c.twentyMetres));
    EXPECT_EQ(values(orbicast::CropInPixelsOf(c.tenMetres, 6)), values(c.sixtyMetres));
  }
}

// Band sets of different naming and single 48-bit pictures all go through the same run. The 300 x
// 260 = 78000 pixels are enough for limits to be computed, so the comparison with the band set
// covers the stretch too.
TEST(Conversion, EveryInputKindConverts) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 300, 260, {"B02", "B03", "B04"});
  // The 48-bit files that Trimerge writes of this set.

  for (auto format : {trimerge::TSaveFormat::PNG, trimerge::TSaveFormat::TIFF}) {
    RecordingMergeView merge(format);
    ASSERT_EQ(Merge(TilePath(folder, "B02"), merge), kel::TJobResult::Written);
  }
  // This run is the reference: the 48-bit files merged from the same bands must give the same
  // picture.
  Conversion bandSet;
  ASSERT_TRUE(bandSet.Run(TilePath(folder, "B02")));

  // The variable has to be set, as a std::string cannot be made from a null pointer.
  const std::string files = std::getenv("QUILLMARK_TEST_FILES");
  // Copied because the output is saved beside its input and must not land among the shared test
  // files.
  for (const char* name : {"LE07_L1TP_107068_20220310_20220405_02_T1_B1.TIF",
                           "LE07_L1TP_107068_20220310_20220405_02_T1_B2.TIF",
                           "LE07_L1TP_107068_20220310_20220405_02_T1_B3.TIF", "l8_B2.tif", "l8_B3.tif", "l8_B4.tif"})
    std::filesystem::copy_file(files + "/" + name, folder / name);

  struct Case {
    std::string input, output;
    int channelLoads;  // three for a band set, none for a single picture
  };
  // The band part of a name is dropped for the output, so "l8_B3.tif" gives "l8-processed.jpg";
  // the "_48" of a merged file is kept.
  const Case cases[] = {
      {std::string(kTile) + "_48.png", std::string(kTile) + "_48-processed.jpg", 0},
      {std::string(kTile) + "_48.tif", std::string(kTile) + "_48-processed.jpg", 0},
      {"LE07_L1TP_107068_20220310_20220405_02_T1_B2.TIF", "LE07_L1TP_107068_20220310_20220405_02_T1-processed.jpg", 3},
      {"l8_B3.tif", "l8-processed.jpg", 3},
  };
  for (const auto& c : cases) {
    Conversion run;
    ASSERT_TRUE(run.Run(folder / c.input)) << c.input;
    EXPECT_EQ(run.processor.OutputName(), folder / c.output);
    EXPECT_TRUE(kel::FileExists(folder / c.output)) << c.output;
    const auto texts = run.LogTexts();
    // The picture is shown after each channel of a band set, but just once for a file that brings
    // all three.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Calling DisplayBitmap"), c.channelLoads ? 3 : 1) << c.input;
    if (c.channelLoads == 0) {  // the 48-bit file holds the set's own samples
      EXPECT_EQ(run.processor.Bitmap().Bytes, bandSet.processor.Bitmap().Bytes) << c.input;
    }
  }
}

// --skip-existing looks for the output before a run: the name foretold must
// be the one the run saves under, beside the inputs or in an output folder.
TEST(Conversion, TheOutputNameIsKnownBeforeTheRun) {
  TestFolder folder, outputs;
  fixtures::WriteBandSet(folder.path(), 40, 30, {"B02", "B03", "B04", "B08"});
  RecordingMergeView merge(trimerge::TSaveFormat::PNG);
  ASSERT_EQ(Merge(TilePath(folder, "B02"), merge), kel::TJobResult::Written);
  const std::string files = std::getenv("QUILLMARK_TEST_FILES");
  for (const char* name : {"l8_B2.tif", "l8_B3.tif", "l8_B4.tif"})
    std::filesystem::copy_file(files + "/" + name, folder / name);

  // Two bands of one set, a TIFF band set and a single picture: each forms its name in its own
  // way. With two folders and the preset on and off this makes 16 runs.
  const std::string inputs[] = {TilePath(folder, "B03"), TilePath(folder, "B08"), folder / "l8_B3.tif",
                                folder / (std::string(kTile) + "_48.png")};
  for (const std::string& input : inputs) {
    for (const std::string& outputFolder : {std::string(), outputs.path()}) {
      for (const bool presetInName : {false, true}) {
        Conversion run;
        run.settings.Values.PresetNameInFile = presetInName;
        run.settings.Values.PresetName = "Coast";
        run.processor.SetOutputFolder(outputFolder);
        // Asked before the run and with the same options, as a caller would who decides by the
        // answer whether to run at all.
        const std::string foretold = run.processor.ExpectedOutputName(input);
        const std::string what = input + " into \"" + outputFolder + "\"" + (presetInName ? " with a preset" : "");
        ASSERT_TRUE(run.Run(input)) << what;
        EXPECT_EQ(foretold, run.processor.OutputName()) << what;
        // Without an output folder the file belongs beside the input. FolderOf keeps the slash at
        // the end, so one is added to the expected folder.
        EXPECT_EQ(kel::FolderOf(foretold), outputFolder.empty() ? folder.path() + "/" : outputFolder + "/") << what;
        EXPECT_TRUE(kel::FileExists(foretold)) << what;
      }
    }
  }
  Conversion other;
  // An input that would not be converted has no output name, and the empty string says so.
  EXPECT_EQ(other.processor.ExpectedOutputName(folder.WriteText("notes.txt", "not a picture")), "");
}

TEST(Conversion, InputsThatAreNotConvertedTouchNothing) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 40, 30, {"B02", "B03", "B04"});
  Conversion first;
  // Run only to obtain a real JPEG, which is renamed so that it is no longer the output name of
  // the set.
  ASSERT_TRUE(first.Run(TilePath(folder, "B03")));
  const std::string jpeg = first.processor.OutputName();
  std::filesystem::rename(jpeg, folder / "photo.jpg");
  const auto before = folder.Names();

  Conversion run;  // a JPEG: logged, nothing loaded or written
  EXPECT_FALSE(run.Run(folder / "photo.jpg"));
  EXPECT_EQ(run.LogTexts().front(), "Processing started");
  // Start, one line about the input and end; any loading or saving would have added more.
  EXPECT_EQ(run.LogTexts().size(), 3u);
  EXPECT_EQ(run.LogTexts().back(), "Processing ended");
  // The label still has the text it held before the run, so no caption was set, not even one for a
  // failure.
  EXPECT_EQ(run.view.labelInfo, "untouched");
  EXPECT_EQ(folder.Names(), before);

  EXPECT_EQ(run.processor.Last.Status, kel::TJobResult::NotConverted);

  Conversion missing;  // no file at all: nothing is done or shown
  EXPECT_FALSE(missing.Run(folder / "gone_B03.jp2"));
  // A missing file has a status apart from one that is not converted, and its run does not even
  // log a start.
  EXPECT_EQ(missing.processor.Last.Status, kel::TJobResult::NoInput);
  EXPECT_TRUE(missing.LogTexts().empty());
  EXPECT_EQ(missing.view.labelInfo, "untouched");
  EXPECT_EQ(missing.view.reading, "");
  EXPECT_EQ(folder.Names(), before);
}

// Two dangers in one test: an output name that would fall on the input, and a save that fails
// where something older already stands.
TEST(Conversion, NeverReplacesAnInputNorAnOlderJpegOnFailure) {
  TestFolder folder;
  fixtures::WriteBandSet(folder.path(), 40, 30, {"B02", "B03", "B04"});
  // A 48-bit PNG under a ".jpg" name: the name its output would take without
  // the ".png" token is its own.
  RecordingMergeView png(trimerge::TSaveFormat::PNG);
  ASSERT_EQ(Merge(TilePath(folder, "B02"), png), kel::TJobResult::Written);
  const std::string disguised = folder / "scene-processed.jpg";
  std::filesystem::rename(folder / (std::string(kTile) + "_48.png"), disguised);
  const std::string original = ReadWholeFile(disguised);

  Conversion run;
  EXPECT_TRUE(run.Run(disguised));
  // Another name had to be chosen, since saving under the obvious one would have overwritten the
  // picture being read.
  EXPECT_NE(run.processor.OutputName(), disguised);
  EXPECT_EQ(ReadWholeFile(disguised), original) << "the input is untouched";

  // A folder in the JPEG's place makes the save fail, also for root.
  const std::string jpeg = folder / (std::string(kTile) + "-processed.jpg");
  std::filesystem::create_directory(jpeg);
  // With a file in it the folder cannot be removed like an empty one, and its text shows
  // afterwards that nothing was touched.
  folder.WriteText(std::string(kTile) + "-processed.jpg/older.txt", "older");
  // Taken after the first run, so the JPEG saved there is already in the list and only leftovers
  // of the failing run would make a difference.
  const auto before = folder.Names();
  Conversion failing;
  EXPECT_FALSE(failing.Run(TilePath(folder, "B03")));
  EXPECT_EQ(failing.view.labelInfo2, "Error saving file: " + jpeg);
  EXPECT_EQ(folder.Names(), before) << "no partial file left";
  EXPECT_EQ(ReadWholeFile(jpeg + "/older.txt"), "older");
}
