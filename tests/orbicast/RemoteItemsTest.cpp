// Items of the cloud archives read where they are, from a server of the
// test's own on the loopback address: Earth Search's item with COG hrefs,
// the Planetary Computer's with ESA's names as GeoTIFFs and blobs signed
// through its SAS API, the Copernicus Data Space's with s3:// hrefs to
// JPEG 2000 files, pointed at the server through the AWS variables. Each
// gives exactly the picture of the same bands converted from local files.
// Then the faults: a missing band, a link that drops, a cancel while a
// request hangs; none leaves anything behind.
#include "BandSetGenerator.h"
#include "CloudMaskGenerator.h"
#include "CommandRun.h"
#include "GeoTiffGenerator.h"
#include "TestFolder.h"
#include "support/sources/RangeServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 240, kHeight = 200;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

QJsonObject RealItem(const std::string& file, int index = 0) {
  const std::string text = ReadWhole(std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/stac/" + file);
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  if (root.value("type").toString() != "FeatureCollection") return root;
  return root.value("features").toArray().at(index).toObject();
}

fixtures::BandImage Band(const std::string& code) {
  return fixtures::MakeBand(kWidth, kHeight, fixtures::BandNumberOf(code));
}

// An archive's item: its bands written where its hrefs say (below the
// served folder, or as they are for s3://), the hrefs pointed at the server.
struct Archive {
  std::string item;                       // the real item's file
  std::map<std::string, std::string> keys;  // band code -> asset key
  bool jpeg2000 = false;
  std::string scl;  // the scene classification's key; empty: none
};

// The path below the served folder that an href names (its host's part
// dropped), and the href pointed at the server.
std::string ServedPath(const std::string& href) {
  const std::size_t scheme = href.find("://");
  const std::size_t path = href.find('/', scheme + 3);
  const std::string served = href.rfind("s3://", 0) == 0 ? href.substr(scheme + 3) : href.substr(path + 1);
  return served.substr(0, served.find('?'));
}

struct ServedItem {
  TestFolder served, local, outputs;
  TRangeServer server{served.path()};
  std::string url;  // the item's
  std::string localBand;  // a local copy of the green band, for the reference picture

  explicit ServedItem(const Archive& archive) {
    QJsonObject item = RealItem(archive.item);
    const QJsonObject real = item.value("assets").toObject();
    // Only the assets served here: no href may lead off the loopback.
    QJsonObject assets;
    const QJsonObject model = real.value(QString::fromStdString(archive.keys.begin()->second)).toObject();
    for (const auto& [code, key] : archive.keys) {
      // A trimmed item lacks some bands: made in the shape of its first.
      const QString assetKey = QString::fromStdString(key);
      QJsonObject asset = real.contains(assetKey) ? real.value(assetKey).toObject() : model;
      std::string href = asset.value("href").toString().toStdString();
      if (!real.contains(assetKey)) {
        const std::string first = archive.keys.begin()->first;
        href.replace(href.rfind(first), first.size(), code);
      }
      const std::string path = ServedPath(href);
      WriteBand(served / path, code, archive.jpeg2000);
      const std::string name = "T33UWP_20250330T100051_" + code + (archive.jpeg2000 ? "_10m.jp2" : "_10m.tif");
      WriteBand(local / name, code, archive.jpeg2000);
      if (code == "B03") localBand = local / name;
      asset["href"] = QString::fromStdString(href.rfind("s3://", 0) == 0 ? href : server.Url("/" + path));
      assets[QString::fromStdString(key)] = asset;
    }
    item["assets"] = assets;
    std::ofstream(served / "item.json") << QJsonDocument(item).toJson().toStdString();
    url = server.Url("/item.json");
  }

  static void WriteBand(const std::string& path, const std::string& code, bool jpeg2000) {
    fs::create_directories(fs::path(path).parent_path());
    if (jpeg2000) fixtures::WriteJp2(path, Band(code));
    else fixtures::WriteGeoTiff(path, Band(code));
  }
};

CommandResult Convert(const std::vector<std::string>& arguments, const std::string& folder,
                      const CommandSetup& setup = {}) {
  std::vector<std::string> all{ORBICAST_CLI, "--output-dir", folder};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return RunCommand(all, setup);
}

const Archive kEarthSearch{"earthsearch-sentinel-2-c1-l2a-S2B_T20EPT_20250731T131905_L2A.json",
                           {{"B04", "red"}, {"B03", "green"}, {"B02", "blue"}}};
const Archive kPlanetaryComputer{"planetary-computer-two-items.json", {{"B04", "B04"}, {"B03", "B03"}, {"B02", "B02"}}};
const Archive kDataSpace{
    "copernicus-dataspace-S2C_MSIL2A_20250330T100051_N0511_R122_T33UWP_20250330T145914-trimmed.json",
    {{"B02", "B02_10m"}, {"B03", "B03_10m"}, {"B04", "B04_10m"}},
    true};

TEST(RemoteItems, EachArchivesItemGivesThePictureOfItsBandsOnDisk) {
  const struct {
    const char* name;
    const Archive* archive;
  } archives[] = {{"Earth Search", &kEarthSearch}, {"Planetary Computer", &kPlanetaryComputer}, {"Data Space", &kDataSpace}};
  for (const auto& a : archives) {
    SCOPED_TRACE(a.name);
    ServedItem item(*a.archive);
    const CommandResult reference = Convert({item.localBand}, item.outputs.path());
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    const std::string expected = ReadWhole(item.outputs / "T33UWP_20250330T100051_10m-processed.jpg");
    CommandSetup setup;
    setup.environment = {{"AWS_S3_ENDPOINT", "127.0.0.1:" + std::to_string(item.server.Port())},
                         {"AWS_HTTPS", "NO"},
                         {"AWS_VIRTUAL_HOSTING", "FALSE"},
                         {"AWS_NO_SIGN_REQUEST", "YES"},
                         {"PC_SAS_API", item.server.Url("/api/sas/v1/token")}};
    const CommandResult run = Convert({item.url}, item.outputs.path(), setup);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const QJsonObject real = RealItem(a.archive->item);
    const std::string output = item.outputs / (real.value("id").toString().toStdString() + "-processed.jpg");
    ASSERT_TRUE(fs::exists(output)) << run.out;
    EXPECT_TRUE(ReadWhole(output) == expected) << "not the bands' picture";
  }
}

// A band's URL given directly: the other bands are found by name beside it,
// without any listing, and the picture goes into the working folder under
// the name it has beside local bands.
TEST(RemoteItems, ABandsUrlGivesThePictureOfItsSet) {
  TestFolder served, local, working;
  TRangeServer server{served.path()};
  const struct {
    const char* name;
    std::string folder, band, output;
    bool jpeg2000;
  } namings[] = {
      {"ESA's names, JPEG 2000", "", "T33UWP_20250330T100051_%_10m.jp2", "T33UWP_20250330T100051_10m-processed.jpg", true},
      {"ESA's names, COG", "R10m/", "T33UWP_20250330T100051_%_10m.tif", "T33UWP_20250330T100051_10m-processed.jpg", false},
      {"Earth Search folder", "S2B_T33UWP_20250330_L2A/", "%.tif", "S2B_T33UWP_20250330_L2A-processed.jpg", false},
  };
  for (const auto& n : namings) {
    SCOPED_TRACE(n.name);
    const auto named = [&n](const std::string& code) {
      std::string name = n.band;
      return name.replace(name.find('%'), 1, code);
    };
    for (const std::string code : {"B02", "B03", "B04"}) {
      ServedItem::WriteBand(served / (n.folder + named(code)), code, n.jpeg2000);
      ServedItem::WriteBand(local / (n.folder + named(code)), code, n.jpeg2000);
    }
    const CommandResult reference = Convert({local / (n.folder + named("B03"))}, local.path());
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    CommandSetup inWorking;
    inWorking.workingFolder = working.path();
    const CommandResult run = RunCommand({ORBICAST_CLI, server.Url("/" + n.folder + named("B03"))}, inWorking);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(working / n.output)) << run.out;
    EXPECT_TRUE(ReadWhole(working / n.output) == ReadWhole(local / n.output)) << "not the bands' picture";
  }
}

TEST(RemoteItems, AMissingBandFailsNamingItsUrlAndStatus) {
  ServedItem item(kEarthSearch);
  fs::remove_all(item.served / "sentinel-cogs");
  for (const auto& entry : fs::recursive_directory_iterator(item.served.path()))
    if (entry.path().filename() == "B03.tif") fs::remove(entry.path());
  const CommandResult run = Convert({item.url}, item.outputs.path());
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("404"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("B03.tif"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(item.outputs.path()));
}

// A link that drops every body half way: after the retries the input fails
// as temporary (exit 75, the report says so), and nothing is written.
TEST(RemoteItems, ALinkThatKeepsDroppingFailsAsTemporary) {
  ServedItem item(kEarthSearch);
  for (const auto& entry : fs::recursive_directory_iterator(item.served.path()))
    if (entry.path().extension() == ".tif")
      item.server.Fault("/" + fs::relative(entry.path(), item.served.path()).string(), "drop");
  const std::string report = item.outputs / "report.jsonl";
  const CommandResult run = Convert({"--report", report, item.url}, item.outputs.path());
  EXPECT_EQ(run.exitCode, 75) << run.out << run.err;
  EXPECT_NE(ReadWhole(report).find("\"temporary\": true"), std::string::npos) << ReadWhole(report);
  for (const auto& entry : fs::directory_iterator(item.outputs.path()))
    EXPECT_EQ(entry.path().filename(), "report.jsonl") << "written: " << entry.path();
}

// A request that hangs: SIGTERM ends the run at once, with nothing written.
TEST(RemoteItems, ACancelEndsARunWhoseRequestHangs) {
  ServedItem item(kEarthSearch);
  for (const auto& entry : fs::recursive_directory_iterator(item.served.path()))
    if (entry.path().filename() == "B04.tif")
      item.server.Fault("/" + fs::relative(entry.path(), item.served.path()).string(), "hang");
  RunningCommand running({ORBICAST_CLI, "--output-dir", item.outputs.path(), item.url});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(running.Pid(), SIGTERM);
  const CommandResult run = running.WaitAtMost(std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, 143) << run.out << run.err;
  EXPECT_TRUE(fs::is_empty(item.outputs.path()));
}

}  // namespace
