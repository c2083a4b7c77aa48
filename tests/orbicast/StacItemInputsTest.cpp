// STAC items as inputs of both commands, their bands at hand: an Earth
// Search item whose hrefs lead to COGs beside it, an item made by stactools
// with hrefs into its product's folders, an item collection, and items that
// cannot be converted. The picture is the one of the same bands given as
// files; the output is named after the item; Trimerge's file holds the
// bands' samples unchanged.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "GeoTiffGenerator.h"
#include "ImageReadBack.h"
#include "TestFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 240, kHeight = 200;
const std::string kItem = "S2B_T20EPT_20250731T131905_L2A";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

QJsonObject RealItem(const std::string& file) {
  const std::string text = ReadWhole(std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/stac/" + file);
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The item with only the assets of `hrefs` (asset key -> href), at those
// hrefs: no asset may lead a test off this machine.
QJsonObject WithHrefs(QJsonObject item, const std::map<QString, std::string>& hrefs) {
  const QJsonObject real = item.value("assets").toObject();
  QJsonObject assets;
  for (const auto& [key, href] : hrefs) {
    QJsonObject asset = real.value(key).toObject();
    asset["href"] = QString::fromStdString(href);
    assets[key] = asset;
  }
  item["assets"] = assets;
  return item;
}

void Write(const std::string& path, const QJsonObject& document) {
  std::ofstream(path) << QJsonDocument(document).toJson().toStdString();
}

fixtures::BandImage Band(const char* code) {
  return fixtures::MakeBand(kWidth, kHeight, fixtures::BandNumberOf(code));
}

CommandResult RunProgram(const char* program, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), program);
  return RunCommand(arguments);
}

// An Earth Search item folder: the COGs, and the real item with relative hrefs.
struct ItemFolder {
  TestFolder root;
  std::string folder = root / kItem;
  std::string item = folder + "/item.json";
  ItemFolder() {
    fs::create_directories(folder);
    for (const char* code : {"B02", "B03", "B04", "B08"})
      fixtures::WriteGeoTiff(folder + "/" + code + ".tif", Band(code));
    Write(item, WithHrefs(RealItem("earthsearch-sentinel-2-c1-l2a-S2B_T20EPT_20250731T131905_L2A.json"),
                          {{"red", "./B04.tif"}, {"green", "./B03.tif"}, {"blue", "./B02.tif"}, {"nir", "B08.tif"},
                           {"scl", "./SCL.tif"}, {"product_metadata", "./product_metadata.xml"}}));
  }
};

TEST(StacItemInputs, AnItemGivesThePictureOfItsBandsNamedAfterIt) {
  ItemFolder item;
  const CommandResult bands = RunProgram(ORBICAST_CLI, {item.folder + "/B03.tif"});
  ASSERT_EQ(bands.exitCode, 0) << bands.err;
  const std::string output = item.folder + "/" + kItem + "-processed.jpg";
  const std::string expected = ReadWhole(output);
  fs::remove(output);
  const CommandResult run = RunProgram(ORBICAST_CLI, {item.item});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(ReadWhole(output) == expected) << "not the bands' picture";
  EXPECT_NE(run.out.find("Reflectance: offset -1000 (item raster:bands)"), std::string::npos) << run.out;
}

TEST(StacItemInputs, TrimergesFileOfAnItemHoldsTheBandsSamples) {
  ItemFolder item;
  const CommandResult run = RunProgram(TRIMERGE_CLI, {"--tiff", item.item});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const readback::Rgb48Image merged = readback::ReadTiff(item.folder + "/" + kItem + "_48.tif");
  ASSERT_EQ(merged.width, kWidth);
  const fixtures::BandImage red = Band("B04"), green = Band("B03"), blue = Band("B02");
  for (const auto& [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {17, 123}}) {
    EXPECT_EQ(merged.at(x, y, 0), red.at(x, y));
    EXPECT_EQ(merged.at(x, y, 1), green.at(x, y));
    EXPECT_EQ(merged.at(x, y, 2), blue.at(x, y));
  }
}

// An item without its scene classification or its bands' offset is still
// converted, with a warning for each on standard error; the mask's only
// when the limits would leave clouds out.
TEST(StacItemInputs, WhatAnItemLacksIsAWarningNotAFailure) {
  ItemFolder item;
  QJsonObject bare = WithHrefs(RealItem("earthsearch-sentinel-2-c1-l2a-S2B_T20EPT_20250731T131905_L2A.json"),
                               {{"red", "./B04.tif"}, {"green", "./B03.tif"}, {"blue", "./B02.tif"}});
  QJsonObject assets = bare.value("assets").toObject();
  for (const QString& key : assets.keys()) {
    QJsonObject asset = assets.value(key).toObject();
    asset.remove("raster:bands");
    assets[key] = asset;
  }
  bare["assets"] = assets;
  QJsonObject properties = bare.value("properties").toObject();
  properties.remove("s2:processing_baseline");  // else the baseline tells the offset
  bare["properties"] = properties;
  const std::string bareItem = item.folder + "/bare.json";
  Write(bareItem, bare);
  const std::string noMask = "Cloud mask not used: item " + std::string(kItem) + " has no scene classification";
  const std::string noOffset = "Offset unknown, 0 used: item " + std::string(kItem) + " gives no offset";
  const struct {
    const char* program;
    std::vector<std::string> options;
    bool maskSaid;
  } runs[] = {{ORBICAST_CLI, {"-q"}, true}, {ORBICAST_CLI, {"--no-cloud-mask"}, false}, {TRIMERGE_CLI, {}, false}};
  for (const auto& r : runs) {
    std::vector<std::string> arguments = r.options;
    arguments.push_back(bareItem);
    const CommandResult run = RunProgram(r.program, arguments);
    SCOPED_TRACE(std::string(r.program) + " " + (r.options.empty() ? "" : r.options.front()));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find(noMask) != std::string::npos, r.maskSaid) << run.err;
    EXPECT_NE(run.err.find(noOffset), std::string::npos) << run.err;
  }
  const CommandResult whole = RunProgram(ORBICAST_CLI, {"--no-cloud-mask", item.item});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(whole.err, "") << "an item with its offset gives no warning";
}

// Each item of a collection is an input of its own; one that is not of
// Sentinel-2 fails saying so while the others are converted.
TEST(StacItemInputs, EveryItemOfACollectionIsConverted) {
  ItemFolder item;
  QJsonObject first = QJsonDocument::fromJson(QByteArray::fromStdString(ReadWhole(item.item))).object();
  QJsonObject second = first;
  second["id"] = "S2B_T20EPT_20250805T131905_L2A";
  const QJsonObject radar = RealItem("not-sentinel-2-earthsearch-sentinel-1-grd-item.json");
  Write(item.folder + "/search.json",
        QJsonObject{{"type", "FeatureCollection"}, {"features", QJsonArray{first, radar, second}}});
  const CommandResult run = RunProgram(ORBICAST_CLI, {"--max-size", "50", item.folder + "/search.json"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("is not of Sentinel-2"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::exists(item.folder + "/" + kItem + "-processed-50px.jpg"));
  EXPECT_TRUE(fs::exists(item.folder + "/S2B_T20EPT_20250805T131905_L2A-processed-50px.jpg"));
}

TEST(StacItemInputs, DocumentsThatGiveNoPictureFailNamingWhy) {
  TestFolder root;
  const struct {
    std::string name, content, reason;
  } cases[] = {
      {"broken.json", "{\"type\": \"Feature\", ", "not JSON"},
      {"catalog.json", "{\"type\": \"Catalog\", \"id\": \"c\"}", "not a STAC item"},
      {"radar.json", QJsonDocument(RealItem("not-sentinel-2-earthsearch-sentinel-1-grd-item.json")).toJson().toStdString(),
       "is not of Sentinel-2"},
      {"missing.json",
       QJsonDocument(WithHrefs(RealItem("earthsearch-sentinel-2-c1-l2a-S2B_T20EPT_20250731T131905_L2A.json"),
                               {{"red", "./B04.tif"}, {"green", "./B03.tif"}, {"blue", "./B02.tif"}}))
           .toJson()
           .toStdString(),
       "B04.tif"},
  };
  for (const auto& c : cases) {
    const std::string path = root / c.name;
    std::ofstream(path) << c.content;
    for (const char* program : {ORBICAST_CLI, TRIMERGE_CLI}) {
      const CommandResult run = RunProgram(program, {path});
      EXPECT_EQ(run.exitCode, 1) << program << " " << c.name;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << program << " " << c.name << ": " << run.err;
    }
  }
  for (const auto& entry : fs::directory_iterator(root.path()))
    EXPECT_EQ(entry.path().extension(), ".json") << "written: " << entry.path();
}

}  // namespace
