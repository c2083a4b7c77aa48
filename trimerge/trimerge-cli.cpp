// trimerge-cli: Trimerge's merge without a window, for servers and scripts.
#include "Merge.h"

#include "kelImageFile.h"
#include "kelLargePages.h"

#include <clocale>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

const char* const kUsage =
    "usage: trimerge-cli [--png | --tiff] FILE...\n"
    "\n"
    "Merges the red, green and blue bands of the Sentinel-2 set that each FILE\n"
    "belongs to (a JPEG 2000 band file named ..._B02.jp2, _B03, _B04 or _B08)\n"
    "into one 48-bit file beside it, unchanged at 16 bits per sample:\n"
    "..._48.tif (deflate TIFF, the default) or, with --png, ..._48.png.\n"
    "B02, B03 or B04 give the natural-colour set (B04, B03, B02); B08 gives the\n"
    "false-colour set (B08, B04, B03).\n"
    "\n"
    "Progress and every message are printed on their own lines. An older output\n"
    "of the same name is replaced only when the new one is complete.\n"
    "\n"
    "Exit status: 0 when every set was written, 1 when any failed, 2 for a usage error.\n";

// Prints what the window would show: each new status text and every message.
class TConsoleView : public trimerge::TMergeView {
 public:
  explicit TConsoleView(trimerge::TSaveFormat format) : FFormat(format) {}

  void SetInfoCaption(const std::string& text) override { FCaption = text; }
  void RepaintInfo() override {
    if (FCaption == FShown) return;
    FShown = FCaption;
    std::cout << FCaption << std::endl;
  }
  void SetInfoHint(const std::string& text) override { std::cout << text << std::endl; }
  void ShowMessage(const std::string& text) override {
    if (text != FShown) std::cout << text << std::endl;  // not twice when the status already says it
    FShown = text;
  }
  void Explain(const std::string& reason) override {
    if (!reason.empty()) std::cout << "  " << reason << std::endl;
  }
  void Beep() override {}
  void ShowBusyCursor() override {}
  void RestoreCursor() override {}
  trimerge::TSaveFormat SaveFormat() const override { return FFormat; }
  bool BeepWhenDone() const override { return false; }

 private:
  trimerge::TSaveFormat FFormat;
  std::string FCaption, FShown;
};

}  // namespace

int main(int argc, char** argv) {
  kel::RestartWithLargePages(argv);
  std::setlocale(LC_ALL, "");
  kel::QuietImageLibraries();
  auto format = trimerge::TSaveFormat::TIFF;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::cout << kUsage;
      return 0;
    }
    if (!std::strcmp(argv[i], "--png")) format = trimerge::TSaveFormat::PNG;
    else if (!std::strcmp(argv[i], "--tiff")) format = trimerge::TSaveFormat::TIFF;
    else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cerr << "trimerge-cli: unknown option " << argv[i] << "\n" << kUsage;
      return 2;
    } else files.push_back(argv[i]);
  }
  if (files.empty()) {
    std::cerr << kUsage;
    return 2;
  }

  bool allWritten = true;
  for (const auto& file : files) {
    TConsoleView view(format);
    switch (trimerge::ProcessFile(file, view)) {
      case trimerge::TMergeOutcome::Written:
        break;
      case trimerge::TMergeOutcome::NoFile:
        std::cout << "No such file: " << file << std::endl;
        allWritten = false;
        break;
      case trimerge::TMergeOutcome::NotJpeg2000:
        std::cout << "Not a JPEG 2000 file, ignored: " << file << std::endl;
        allWritten = false;
        break;
      case trimerge::TMergeOutcome::Failed:
        allWritten = false;
        break;
    }
  }
  return allWritten ? 0 : 1;
}
