// What the tests of hostile runs share: the headless commands run as scripts
// run them, each in a process of its own under a time and a memory limit,
// with standard error kept apart; and products made for them.
#pragma once

#include "BandSetGenerator.h"
#include "BoundedRun.h"
#include "SpecialFiles.h"
#include "TestFolder.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hostile {

#ifdef QUILLMARK_SANITIZED
// Sanitizers slow a program several times and reserve terabytes of address space.
inline const TRunLimits kLimits{90, 0};
inline constexpr bool kMemoryMeasured = false;
#else
inline const TRunLimits kLimits{30, std::uint64_t{3} << 30};
inline constexpr bool kMemoryMeasured = true;
#endif

// The command line `arguments` (the program first) run in `folder` (the
// test's own when empty).
inline TRunResult Launch(const std::vector<std::string>& arguments, const std::string& folder = {},
                      const TRunLimits& limits = kLimits) {
  const TestFolder scratch;
  return RunBounded(arguments, limits, scratch / "output.txt", {folder, scratch / "errors.txt"});
}

// How a run ended and what it printed, for a failing expectation's message.
inline std::string Told(const TRunResult& run) {
  return std::string(run.TimedOut ? "stopped at the time limit\n" : "") +
         (run.Signal ? "ended by signal " + std::to_string(run.Signal) + "\n" : "") +
         "exit status " + std::to_string(run.ExitCode) + "\nstandard output:\n" + run.Output +
         "standard error:\n" + run.Errors;
}

inline bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

inline std::string Level2AMetadata() {
  return std::string(std::getenv("QUILLMARK_TEST_FILES")) +
         "/products/S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE/MTD_MSIL2A.xml";
}

// The Level-2A product's 10 m true-colour outputs, as each command names them.
inline const std::string kLevel2AJpeg = "T33XWJ_20220413T150759_10m-processed.jpg";
inline const std::string kLevel2APng = "T33XWJ_20220413T150759_10m_48.png";

struct TGranule {
  std::string Identifier;
  std::string Tile;  // its band files' names up to the band code: "T46RER_20210908T042701"
};

// The metadata of a Level-1C product of the older form, listing each
// granule's B02, B03, B04 and B08 files (with repeats, as given).
inline std::string GranuleMetadata(const std::vector<TGranule>& granules) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<n1:Level-1C_User_Product xmlns:n1=\"https://psd-14.sentinel2.eo.esa.int/PSD/User_Product_Level-1C.xsd\">\n"
      "<n1:General_Info><Product_Info><Product_Organisation>\n";
  for (const TGranule& granule : granules) {
    xml += "<Granule_List><Granule datastripIdentifier=\"DS\" granuleIdentifier=\"" + granule.Identifier +
           "\" imageFormat=\"JPEG2000\">\n";
    for (const char* band : {"B02", "B03", "B04", "B08"})
      xml += "<IMAGE_FILE>GRANULE/" + granule.Identifier + "/IMG_DATA/" + granule.Tile + "_" + band +
             "</IMAGE_FILE>\n";
    xml += "</Granule></Granule_List>\n";
  }
  return xml + "</Product_Organisation></Product_Info></n1:General_Info></n1:Level-1C_User_Product>\n";
}

// A Level-1C .SAFE folder in `parent` whose metadata lists `granules`, with
// the bands of each granule written once. Returns the folder's path.
inline std::string WriteGranuleProduct(const std::string& parent, const std::vector<TGranule>& granules,
                                       int width = 16, int height = 12) {
  const std::string safe = parent + "/S2A_MSIL1C_20210908T042701_N0301_R133_T46RER_20210908T070248.SAFE";
  WriteFile(safe + "/MTD_MSIL1C.xml", GranuleMetadata(granules));
  std::set<std::string> written;
  for (const TGranule& granule : granules) {
    if (!written.insert(granule.Identifier).second) continue;
    const std::string folder = safe + "/GRANULE/" + granule.Identifier + "/IMG_DATA";
    std::filesystem::create_directories(folder);
    fixtures::WriteBandSet(folder, width, height, {"B02", "B03", "B04", "B08"}, granule.Tile);
  }
  return safe;
}

}  // namespace hostile
