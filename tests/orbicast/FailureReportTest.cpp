// A run whose file fails to load, convert or extract, or is refused for its
// claimed size, saves no JPEG, shows "Failed to process file, see log", and
// its log names the stage that failed and why.
#include "BandSetGenerator.h"
#include "ConversionFixtures.h"
#include "TestFolder.h"
#include "support/image/SyntheticHeaders.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Start of the file names of a band set; "_B04", "_B03" and "_B02" follow it for red, green and
// blue.
const char* const kTile = "T30VVH_20190101T112451";

// One complete run, done by the constructor, with everything it left behind kept for the checks.
// Members are initialised in the order of their declaration, so view, settings and log must stay
// above the processor that is built from them.
struct TRun {
  explicit TRun(const std::string& input) {
    // The log gets a folder of its own, so its file does not appear among the names compared in
    // the input folder.
    log.Setup(logFolder.path(), true);
    saved = processor.ProcessFile(input);
  }
  // The log's lines without their time stamps.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    // The stamp is 26 characters long because this log's English month names have three letters; a
    // German "Jan." would make it 27.
    for (const auto& line : log.DebugLog()) texts.push_back(line.substr(26));  // "2019-Jan-05 14:03:27.415  "
    return texts;
  }

  TestFolder logFolder;
  RecordingOrbicastView view;
  orbicast::TPlainConversionSettings settings;
  orbicast::TEventLog log{QLocale(QLocale::English, QLocale::UnitedStates)};
  TestProcessor processor{view, settings, log};
  bool saved = false;
};

// The pixel type selects the outcome: FIT_UINT16 gives a band that loads and extracts, FIT_FLOAT a
// picture that loads but fails at the conversion.
void WriteGreyTiff(const std::string& path, FREE_IMAGE_TYPE type) {
  const kel::TDib image(FreeImage_AllocateT(type, 16, 12));
  FreeImage_Save(FIF_TIFF, image.get(), path.c_str(), 0);
}

void WriteBand(const std::string& path, int band) { fixtures::WriteJp2(path, fixtures::MakeBand(24, 16, band)); }

std::string Tile(const TestFolder& folder, const std::string& band) {
  return folder / (std::string(kTile) + "_" + band + ".jp2");
}

struct TCase {
  const char* what;
  std::function<std::string(const TestFolder&)> make;  // writes the files, returns the input
  // Other lines may stand between these. A prefix is enough, so text that varies, such as the path
  // after "Loading: ", can be left out.
  std::vector<std::string> lines;                        // in this order, each the start of a log line
};

}  // namespace

TEST(FailureReport, EveryFailingStageIsLoggedAndNothingIsSaved) {
  using namespace synthetic;
  const TCase cases[] = {
      {"a damaged PNG picture",
       [](const TestFolder& f) { return f.WriteText("picture.png", PngSignature() + "garbage, not a chunk"); },
       {"Loading: ", "Picture, failed to load original: unreadable image header: "}},
      {"a PNG picture that claims 70000 x 70000 pixels",
       [](const TestFolder& f) { return f.WriteText("picture.png", PngFile(70000, 70000, 16, 2)); },
       {"Picture, failed to load original: refused: the image claims 70000 x 70000 pixels"}},
      {"a PNG picture without pixel data",
       [](const TestFolder& f) { return f.WriteText("picture.png", PngFile(4, 4, 8, 2)); },
       {"Picture, failed to load original: the image library could not decode the file"}},
      {"a floating-point TIFF picture, which has no 16-bit RGB form",
       [](const TestFolder& f) {
         WriteGreyTiff(f / "picture.tif", FIT_FLOAT);
         return f / "picture.tif";
       },
       {"Picture, failed to convert DIB to RGB16"}},
      {"a TIFF band set with a damaged green band",
       [](const TestFolder& f) {
         WriteGreyTiff(f / "scene_B4.tif", FIT_UINT16);
         WriteGreyTiff(f / "scene_B2.tif", FIT_UINT16);
         // The length is given because the literal holds zero bytes; without it the string would
         // end after "II*". These eight bytes form a TIFF header that places the first directory
         // at offset 8, exactly where "damaged" begins.
         f.WriteText("scene_B3.tif", std::string("II*\0\x08\0\0\0", 8) + "damaged");
         // The input is the blue file; the other two bands are found from its name. Red comes out
         // before green fails and blue after it, so one bad band does not stop the others from
         // being tried.
         return f / "scene_B2.tif";
       },
       {"Red channel extracted", "Green channel, failed to load original", "Green channel: unreadable image header: ",
        "Green failed to extract channel", "Blue channel extracted"}},
      {"a JPEG 2000 band set whose red band claims 20000 x 20000 pixels",
       [](const TestFolder& f) {
         // The size is only claimed by the header, and the refusal must rest on that claim. Green
         // is still extracted afterwards.
         f.WriteText(std::string(kTile) + "_B04.jp2", Jp2File(20000, 20000, 1, 15));
         WriteBand(Tile(f, "B03"), 3);
         WriteBand(Tile(f, "B02"), 2);
         return Tile(f, "B02");
       },
       {"Red channel, failed to load original", "Red channel: refused: the image claims 20000 x 20000 pixels",
        "Red failed to extract channel", "Green channel extracted"}},
      {"a JPEG 2000 band set whose blue band claims 100000 x 100000 pixels",
       [](const TestFolder& f) {
         // Here the first two bands are good and the last one fails, so a run that is almost
         // complete must still save nothing.
         WriteBand(Tile(f, "B04"), 4);
         WriteBand(Tile(f, "B03"), 3);
         f.WriteText(std::string(kTile) + "_B02.jp2", Jp2File(100000, 100000, 1, 15));
         return Tile(f, "B04");
       },
       {"Blue channel, failed to load original", "Blue channel: refused: the image claims 100000 x 100000 pixels"}},
      {"a JPEG 2000 band set whose green band is a PNG",
       [](const TestFolder& f) {
         WriteBand(Tile(f, "B04"), 4);
         // PNG content under a .jp2 name has to be reported as an unreadable header, not loaded as
         // a picture.
         f.WriteText(std::string(kTile) + "_B03.jp2", PngFile(24, 16, 16, 0));
         WriteBand(Tile(f, "B02"), 2);
         return Tile(f, "B04");
       },
       {"Green channel, failed to load original", "Green channel: unreadable image header: "}},
  };
  for (const TCase& c : cases) {
    const TestFolder folder;
    const std::string input = c.make(folder);
    // Taken after the input files are written and before the run, so any file the run adds to the
    // folder shows up as a difference.
    const auto before = folder.Names();
    const TRun run(input);
    EXPECT_FALSE(run.saved) << c.what;
    EXPECT_EQ(run.view.labelInfo, "Failed to process file, see log") << c.what;
    EXPECT_EQ(folder.Names(), before) << c.what << ": no JPEG";
    const auto texts = run.Texts();
    auto at = texts.begin();
    for (const std::string& line : c.lines) {
      // The search goes on from the previous match, which enforces the order. Once a line is
      // missing, the position stays at the end and the lines after it are reported too.
      at = std::find_if(at, texts.end(), [&line](const std::string& text) { return text.rfind(line, 0) == 0; });
      EXPECT_NE(at, texts.end()) << c.what << ": missing or out of order: " << line;
    }
    // A console hears why: a failure line of the log, after the file it concerns.
    EXPECT_FALSE(run.view.reasons.empty()) << c.what;
    for (const std::string& reason : run.view.reasons) {
      const bool logged = std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        // A reason is the file's path followed by the text of a log line, so the log text must be
        // its ending. The size test comes first because the unsigned subtraction would wrap for a
        // reason shorter than the text.
        return reason.size() > text.size() && reason.compare(reason.size() - text.size(), text.size(), text) == 0;
      });
      EXPECT_TRUE(logged && reason.rfind(folder.path() + "/", 0) == 0) << c.what << ": " << reason;
    }
  }
}
