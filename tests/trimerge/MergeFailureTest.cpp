// A band that cannot be loaded or is refused for its claimed size gives the
// window's "Error loading <band>" message as written, the reason for a
// console just before it (naming the band's file), and no output file.
#include "merge/Merge.h"

#include "BandSetGenerator.h"
#include "RecordingProgress.h"
#include "TestFolder.h"
#include "support/image/SyntheticHeaders.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Messages and the reasons told for them, in order: a reason comes just
// before the message a console prints it under.
class ExplainingView : public RecordingProgress {
 public:
  void Notice(const kel::TNotice& notice) override {
    if (notice.Kind == kel::TNotice::Message) events.push_back(notice.Text);
    if (notice.Kind == kel::TNotice::Reason) events.push_back("reason: " + notice.Text);
  }
  std::vector<std::string> events;
};

const char* const kTile = "T30VVH_20190101T112451";

std::string Tile(const TestFolder& folder, const std::string& band) {
  return folder / (std::string(kTile) + "_" + band + ".jp2");
}

void WriteBand(const TestFolder& folder, const std::string& band, int number) {
  fixtures::WriteJp2(Tile(folder, band), fixtures::MakeBand(24, 16, number));
}

}  // namespace

TEST(MergeFailure, ABandThatIsRefusedOrUnreadableTellsWhyAndWritesNothing) {
  using namespace synthetic;
  const struct {
    const char* what;
    std::function<void(const TestFolder&)> make;
    const char* band;                 // whose file the reason names
    std::vector<std::string> events;  // each the start of one, in this order
  } cases[] = {
      {"red band claiming 20000 x 20000 pixels",
       [](const TestFolder& f) {
         f.WriteText(std::string(kTile) + "_B04.jp2", Jp2File(20000, 20000, 1, 15));
         WriteBand(f, "B03", 3);
         WriteBand(f, "B02", 2);
       },
       "B04",
       {"reason: refused: the image claims 20000 x 20000 pixels", "Error loading red", "Failed to process file: "}},
      {"green band claiming 100000 x 100000 pixels",
       [](const TestFolder& f) {
         WriteBand(f, "B04", 4);
         f.WriteText(std::string(kTile) + "_B03.jp2", Jp2File(100000, 100000, 1, 15));
         WriteBand(f, "B02", 2);
       },
       "B03",
       {"reason: refused: the image claims 100000 x 100000 pixels", "Error loading green", "Failed to process file: "}},
      {"blue band that is a PNG named as JPEG 2000",
       [](const TestFolder& f) {
         WriteBand(f, "B04", 4);
         WriteBand(f, "B03", 3);
         f.WriteText(std::string(kTile) + "_B02.jp2", PngFile(24, 16, 16, 0));
       },
       "B02",
       {"reason: unreadable image header: ", "Error loading blue", "Failed to process file: "}},
  };
  for (const auto& c : cases) {
    const TestFolder folder;
    c.make(folder);
    const auto before = folder.Names();
    ExplainingView view;
    trimerge::TMergeOptions png;
    png.Format = trimerge::TSaveFormat::PNG;
    EXPECT_EQ(trimerge::MergeFile(Tile(folder, "B03"), png, view).Status, kel::TJobResult::Failed) << c.what;
    EXPECT_EQ(folder.Names(), before) << c.what << ": no output";
    auto at = view.events.begin();
    for (std::string event : c.events) {
      if (event.rfind("reason: ", 0) == 0) event.insert(8, Tile(folder, c.band) + ": ");
      at = std::find_if(at, view.events.end(), [&event](const std::string& e) { return e.rfind(event, 0) == 0; });
      EXPECT_NE(at, view.events.end()) << c.what << ": missing or out of order: " << event;
    }
  }
}
