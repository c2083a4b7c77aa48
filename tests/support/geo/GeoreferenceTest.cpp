/*
 * Checks that a map position stays the same when it is read from JPEG 2000 and GeoTIFF files,
 * plain or zipped, and that it is right after a crop and in the side files and TIFF keys written
 * for a picture. Bands come from geotest::WriteGeoBand and are read back with
 * kel::ReadGeoreference; what the writers produce is compared with fixed text or read again by
 * GDAL. A transform has six terms in GDAL's order: x of the top left corner, x per column, x per
 * row, then the same three for y.
 */
#include "geo/GeoTiffKeys.h"
#include "ProductGenerator.h"
#include "archive/InputBytes.h"
#include "geo/Georeference.h"
#include "geo/Jp2HeaderBytes.h"
#include "geo/SideFiles.h"
#include "image/ImageFile.h"
#include "image/Tiff48Writer.h"

#include "GdalFixtures.h"
#include "SmallFileSystem.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

using kel::TGeoreference;

// The variable must be set in the environment, because getenv's result goes straight into a
// std::string, which cannot be built from a null pointer.
std::string TestFile(const std::string& name) { return std::string(std::getenv("QUILLMARK_TEST_FILES")) + "/" + name; }

void ExpectTransform(const std::array<double, 6>& actual, const std::array<double, 6>& expected) {
  // One tolerance serves all six terms: a millionth of the pixel width in expected[1]. With 10 m
  // pixels, a corner may be off by 0.00001 m. The width must therefore not be 0, or nothing but
  // exact equality would pass.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-6 * std::fabs(expected[1])) << "term " << i;
}

// Gets a real projection by writing a small band and reading it back, so that the code and the
// projection text are those the reader itself delivers. The transform is then replaced by the
// caller's, while the projection stays as read.
TGeoreference Utm29(const std::array<double, 6>& transform = geotest::kTileTransform) {
  const auto read = [] {
    TestFolder folder;
    geotest::WriteGeoBand(folder / "b.jp2", 8, 8);
    return kel::ReadGeoreference(folder / "b.jp2");
  }();
  // value() throws when the band could not be read, so a test never goes on with an empty
  // georeference.
  TGeoreference georeference = read.value();
  georeference.Transform = transform;
  return georeference;
}

TEST(ReadGeoreference, ReadsTheGmlBoxOfAJpeg2000Band) {
  TestFolder folder;
  geotest::WriteGeoBand(folder / "band.jp2", 40, 30);
  const auto georeference = kel::ReadGeoreference(folder / "band.jp2");
  ASSERT_TRUE(georeference);
  EXPECT_EQ(georeference->Epsg, geotest::kUtm29);
  EXPECT_FALSE(georeference->Geographic);
  EXPECT_EQ(georeference->AxisMapping, "1,2");
  ExpectTransform(georeference->Transform, geotest::kTileTransform);
}

TEST(ReadGeoreference, ReadsTheGeoTiffKeysOfALandsatBand) {
  const auto georeference = kel::ReadGeoreference(TestFile("LE07_L1TP_107068_20220310_20220405_02_T1_B3.TIF"));
  ASSERT_TRUE(georeference);
  EXPECT_EQ(georeference->Epsg, 32652);
  // GDAL's own reading of the same file is the expected value here, so no corner coordinates of
  // the sample have to be kept in the test.
  ExpectTransform(georeference->Transform, geotest::ReadWithGdal(TestFile("LE07_L1TP_107068_20220310_20220405_02_T1_B3.TIF")).transform);
}

TEST(ReadGeoreference, NoneForFilesWithoutAMapPosition) {
  TestFolder folder;
  const std::string samples = std::getenv("QUILLMARK_SAMPLES");
  // Four ways to have no position: two real pictures that carry none, text under a picture's name,
  // and a path that does not exist. Each must give an empty result.
  for (const std::string& path : {samples + "/19UDP_20170729_preview_B04.jp2", TestFile("tiff_16bit_RGBa.tiff"),
                                  folder.WriteText("text.jp2", "not a picture"), folder / "missing.jp2"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(kel::ReadGeoreference(path));
  }
}

// A band inside an archive is read up to the marker of its first tile, which
// ends the codestream's main header.
TEST(ReadGeoreferenceFromBytes, ReadsTheHeaderBytesOfAJpeg2000Band) {
  TestFolder folder;
  geotest::WriteGeoBand(folder / "band.jp2", 64, 64);
  const std::string whole = ReadWholeFile(folder / "band.jp2");
  // The marker is searched from the codestream box onwards, because the same two bytes could also
  // turn up in the boxes before it.
  const std::size_t codestream = whole.find("jp2c");
  ASSERT_NE(codestream, std::string::npos);
  const std::size_t firstTile = whole.find("\xFF\x90", codestream);
  ASSERT_NE(firstTile, std::string::npos);
  ASSERT_LT(firstTile, whole.size() / 2) << "the header is a small part of the file";

  // The marker FF 90 is two bytes long, so this length ends just behind it. Nothing of the tile
  // itself is handed over, yet the position must be found.
  const std::size_t throughMarker = firstTile + 2;
  const auto georeference = kel::ReadGeoreferenceFromBytes(std::string_view(whole).substr(0, throughMarker), "band.jp2");
  ASSERT_TRUE(georeference);
  EXPECT_EQ(georeference->Epsg, geotest::kUtm29);
  ExpectTransform(georeference->Transform, geotest::kTileTransform);
  // Forty bytes reach past the 12-byte signature box into the boxes that follow, which is too
  // short for the GML box.
  EXPECT_FALSE(kel::ReadGeoreferenceFromBytes(std::string_view(whole).substr(0, 40), "band.jp2"))
      << "the boxes before the GML box hold no position";
}

// The new corner is the old one moved by left columns and top rows. For the rotated case, x is
// 1000 + 10 * 2 + 20 * 0.5 = 1030 and y is 5000 + 10 * 0.25 + 20 * -3 = 4942.5, so both offsets
// count in both directions.
TEST(CroppedGeoreference, ShiftsTheOriginByWholePixels) {
  const struct {
    const char* name;
    std::array<double, 6> transform;
    std::int32_t left, top;
    double x0, y0;
  } cases[] = {
      {"no crop", {399960, 10, 0, 5900040, 0, -10}, 0, 0, 399960, 5900040},
      {"north up", {399960, 10, 0, 5900040, 0, -10}, 6400, 7800, 399960 + 64000, 5900040 - 78000},
      {"rotated", {1000, 2, 0.5, 5000, 0.25, -3}, 10, 20, 1000 + 20 + 10, 5000 + 2.5 - 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TGeoreference whole;
    whole.Transform = c.transform;
    const TGeoreference cropped = kel::CroppedGeoreference(whole, c.left, c.top);
    EXPECT_DOUBLE_EQ(cropped.Transform[0], c.x0);
    EXPECT_DOUBLE_EQ(cropped.Transform[3], c.y0);
    // Cropping changes neither pixel size nor rotation, so these terms must come through bit for
    // bit.
    for (int i : {1, 2, 4, 5}) EXPECT_EQ(cropped.Transform[i], c.transform[i]);
  }
}

TEST(SideFiles, WorldFileGivesTheCentreOfTheTopLeftPixel) {
  TGeoreference georeference;
  georeference.Transform = {399960.125, 10, 0.5, 5900040.1, 0.25, -10};
  // The file lists terms 1, 4, 2 and 5, then the centre of the first pixel, half a column and half
  // a row from the corner. Here x is 399960.125 + 5 + 0.25 = 399965.375 and y is 5900040.1 + 0.125
  // - 5 = 5900035.225.
  EXPECT_EQ(kel::WorldFileText(georeference), "10\n0.25\n0.5\n-10\n399965.375\n5900035.225\n");
  // The extension becomes its first and last letter followed by w, whereas the aux.xml name is
  // added behind the full picture name.
  EXPECT_EQ(kel::WorldFileNameOf("/a/b/x-processed.jpg"), "/a/b/x-processed.jgw");
  EXPECT_EQ(kel::WorldFileNameOf("x_48.png"), "x_48.pgw");
  EXPECT_EQ(kel::AuxXmlNameOf("/a/x.jpg"), "/a/x.jpg.aux.xml");
}

TEST(SideFiles, AuxXmlHasGdalsShapeWithTheProjectionEscaped) {
  TGeoreference georeference;
  // The angle bracket and the ampersand would break the XML and must be escaped; the quotes are
  // harmless in element text and stay.
  georeference.Wkt = "LOCAL_CS[\"a<b & c\"]";
  EXPECT_EQ(kel::AuxXmlText(georeference),
            "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">LOCAL_CS[\"a&lt;b &amp; c\"]</SRS>\n</PAMDataset>\n");
}

// A small JPEG and PNG written by FreeImage, with our side files beside them.
TEST(SideFiles, GdalPlacesTheJpegAndThePngByThem) {
  TestFolder folder;
  // The corner has fractions, so a lost half pixel or a rounded number would show. The world file
  // holds the centre 500010.5, 5999990.25, and GDAL must come back to the corner from it.
  const TGeoreference georeference = Utm29({500000.5, 20, 0, 6000000.25, 0, -20});
  for (const auto& [name, format] : {std::pair{"p.jpg", FIF_JPEG}, std::pair{"p.png", FIF_PNG}}) {
    SCOPED_TRACE(name);
    const kel::TDib dib(FreeImage_Allocate(6, 4, 24));
    const std::string picture = folder / name;
    ASSERT_TRUE(kel::SaveImageReplacing(format, dib.get(), picture, 0, {}));
    const kel::TSaveResult written = kel::WriteSideFiles(picture, georeference);
    ASSERT_TRUE(written) << written.Reason;
    const geotest::TGdalView view = geotest::ReadWithGdal(picture);
    EXPECT_EQ(view.epsg, geotest::kUtm29);
    ASSERT_TRUE(view.hasTransform);
    ExpectTransform(view.transform, georeference.Transform);
  }
}

// Band scales beside the projection, in the order and shape GDAL writes them.
TEST(SideFiles, AuxXmlCarriesTheBandScales) {
  TGeoreference georeference;
  georeference.Wkt = "LOCAL_CS[\"x\"]";
  // Entry 0 belongs to band 1, since GDAL counts bands from 1.
  const kel::TGdalBandScales scales{{-0.1, 0.0001}, {0, 0.0001}};
  const std::string bands =
      "  <PAMRasterBand band=\"1\">\n    <Offset>-0.1</Offset>\n    <Scale>0.0001</Scale>\n  </PAMRasterBand>\n"
      "  <PAMRasterBand band=\"2\">\n    <Offset>0</Offset>\n    <Scale>0.0001</Scale>\n  </PAMRasterBand>\n";
  EXPECT_EQ(kel::AuxXmlText(kel::TSideFiles{georeference, scales}),
            "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">LOCAL_CS[\"x\"]</SRS>\n" + bands + "</PAMDataset>\n");
  // Without a georeference the SRS element is left out altogether, not written empty.
  EXPECT_EQ(kel::AuxXmlText(kel::TSideFiles{std::nullopt, scales}), "<PAMDataset>\n" + bands + "</PAMDataset>\n");
}

// A failed save leaves the older picture's side files; a saved one replaces
// them with those it has (the world file only with a map position), or takes
// them away when it has none.
TEST(SideFiles, SaveKeepsOrReplacesTheOlderSideFilesWithThePicture) {
  const TGeoreference georeference = Utm29();
  const kel::TGdalBandScales scales(3, {-0.1, 0.0001});
  const struct {
    const char* name;
    bool saveSucceeds;
    kel::TSideFiles sides;
    bool expectSaved;
    bool expectOldSideFiles;
  } cases[] = {
      {"failed save", false, {georeference, {}}, false, true},
      {"saved with a position", true, {georeference, {}}, true, false},
      {"saved without a position", true, {}, true, false},
      {"saved with band scales alone", true, {std::nullopt, scales}, true, false},
      {"saved with a position and band scales", true, {georeference, scales}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const std::string picture = folder.WriteText("p.jpg", "old picture");
    const std::string world = folder.WriteText("p.jgw", "old world");
    const std::string aux = folder.WriteText("p.jpg.aux.xml", "old aux");
    std::string problem;
    // Stands in for a picture writer: it fills the temporary file in either case and reports the
    // result the row asks for. When it reports failure, the old picture must still be there
    // although new bytes were written.
    const auto save = [&] {
      return kel::SaveBesideThenRename(picture, [&](const std::string& temp) {
        std::ofstream(temp) << "new picture";
        return c.saveSucceeds;
      });
    };
    const bool saved = kel::SaveWithSideFiles(picture, c.sides, save, problem).Saved;
    EXPECT_EQ(saved, c.expectSaved);
    if (c.expectSaved) {
      EXPECT_EQ(problem, "");
    }
    EXPECT_EQ(ReadWholeFile(picture), c.expectSaved ? "new picture" : "old picture");
    if (c.expectOldSideFiles) {
      EXPECT_EQ(ReadWholeFile(world), "old world");
      EXPECT_EQ(ReadWholeFile(aux), "old aux");
      continue;
    }
    // The whole folder is compared, so a leftover temporary file fails the test just as a stale
    // side file does. Sorting is needed because p.jgw comes before p.jpg, although it is added
    // after it.
    std::vector<std::string> names{"p.jpg"};
    if (c.sides.Georeference) names.push_back("p.jgw");
    if (!c.sides.Empty()) names.push_back("p.jpg.aux.xml");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(folder.Names(), names);
    if (c.sides.Georeference) {
      EXPECT_EQ(ReadWholeFile(world), kel::WorldFileText(georeference));
    }
    if (!c.sides.Empty()) {
      EXPECT_EQ(ReadWholeFile(aux), kel::AuxXmlText(c.sides));
    }
  }
}

// A picture whose map position finds no room fails with the disk's error,
// so that a batch counts it as a temporary failure and makes it again; a
// folder named like a side file stops the save before anything is written
// and is left as it was.
TEST(SideFiles, AMapPositionThatCannotBeWrittenFailsTheSave) {
  // A disk of 1 MiB can be filled quickly without touching the real one. Where it cannot be
  // mounted, the test is skipped.
  SmallFileSystem disk{1 << 20};
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string picture = disk / "p.jpg";
  const auto writePicture = [&] {
    return kel::SaveBesideThenRename(picture, [](const std::string& temp) {
      std::ofstream(temp) << "new picture";
      return true;
    });
  };
  std::string problem;
  const kel::TSaveResult full = kel::SaveWithSideFiles(
      picture, Utm29(),
      [&] {
        // The order matters: the picture is written while there is room, and only then is the disk
        // filled, so that it is the side files that find no space.
        const kel::TSaveResult saved = writePicture();
        // Each block is flushed so that a full disk shows up in the stream's state at once, which
        // ends the loop.
        std::ofstream filler(disk / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
        return saved;
      },
      problem);
  // Frees the disk again, because the folder made further down needs room.
  std::remove((disk / "filler").c_str());
  EXPECT_FALSE(full.Saved);
  EXPECT_EQ(full.Error, std::errc::no_space_on_device) << full.Reason;
  EXPECT_NE(problem.find("without its map position"), std::string::npos) << problem;
  // The picture itself stays although the save counts as failed; only the side files are cleared
  // away.
  EXPECT_EQ(disk.Folder().Names(), std::vector<std::string>{"p.jpg"}) << "no half map position";

  ASSERT_EQ(mkdir((disk / "p.jpg.aux.xml").c_str(), 0755), 0);
  // Even with no position to write, the old side file would have to be removed, and a folder of
  // that name prevents it. The refusal must come before the callback runs, so the picture still
  // holds the text from the first save.
  const kel::TSaveResult refused = kel::SaveWithSideFiles(
      picture, std::nullopt,
      [&] {
        ADD_FAILURE() << "the picture is written in spite of the folder";
        return writePicture();
      },
      problem);
  EXPECT_FALSE(refused.Saved);
  EXPECT_NE(problem.find("p.jpg.aux.xml"), std::string::npos) << problem;
  EXPECT_TRUE(std::filesystem::is_directory(disk / "p.jpg.aux.xml"));
  EXPECT_EQ(ReadWholeFile(picture), "new picture");
}

kel::TDib SmallRgb16() {
  kel::TDib image(FreeImage_AllocateT(FIT_RGB16, 5, 3, 48));
  return image;
}

TEST(GeoTiffKeys, GdalReadsTheKeysOfOurTiff) {
  const struct {
    const char* name;
    std::array<double, 6> transform;
  } cases[] = {
      {"north up", {399960, 10, 0, 5900040, 0, -10}},
      {"rotated, through the model transformation", {399960, 10, 1.5, 5900040, -0.5, -10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    const TGeoreference georeference = Utm29(c.transform);
    const kel::TDib image = SmallRgb16();
    ASSERT_TRUE(kel::WriteTiff48(image.get(), folder / "k.tif", 1,
                                 [&](TIFF* tiff) { return kel::SetGeoTiffKeys(tiff, georeference); }));
    const geotest::TGdalView view = geotest::ReadWithGdal(folder / "k.tif");
    EXPECT_EQ(view.epsg, geotest::kUtm29);
    ASSERT_TRUE(view.hasTransform);
    ExpectTransform(view.transform, c.transform);
  }
}

TEST(GeoTiffKeys, AProjectionWithoutEpsgCodeGetsNoKeys) {
  TGeoreference georeference;
  georeference.Wkt = "LOCAL_CS[\"site grid\"]";
  georeference.Transform = {0, 1, 0, 0, 0, -1};
  // A result here is the reason for writing no keys; an empty one, as for Utm29 below, means they
  // can be written.
  ASSERT_TRUE(kel::GeoTiffKeysRefusal(georeference));
  EXPECT_EQ(*kel::GeoTiffKeysRefusal(georeference),
            "the map projection has no EPSG code, so the TIFF carries no map position");
  EXPECT_FALSE(kel::GeoTiffKeysRefusal(Utm29()));
}

}  // namespace

// A band inside a product zip is placed as the plain file is: GDAL gets its
// header bytes, which stop after the first tile's SOT segment.
TEST(ReadGeoreference, ReadsABandInsideAZipFromItsHeaderBytes) {
  TestFolder folder;
  std::filesystem::create_directories(folder / "P.SAFE");
  geotest::WriteGeoBand(folder / "P.SAFE/band.jp2", 64, 64);
  const auto plain = kel::ReadGeoreference(folder / "P.SAFE/band.jp2");
  ASSERT_TRUE(plain);
  // Stored and deflated entries must both lead to the position of the plain file.
  for (const auto compression : {fixtures::ZipCompression::Stored, fixtures::ZipCompression::Deflated}) {
    const std::string zip = fixtures::ZipFolder(folder / "P.SAFE", folder / "p.zip", compression);
    const auto inside = kel::ReadGeoreference(zip + "/P.SAFE/band.jp2");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->Epsg, plain->Epsg);
    ExpectTransform(inside->Transform, plain->Transform);
  }
  std::string why;
  const auto input = kel::TInputBytes::Open(folder / "P.SAFE/band.jp2", why);
  ASSERT_TRUE(input) << why;
  const auto header = kel::Jp2HeaderBytes(*input);
  ASSERT_TRUE(header);
  const std::string whole = ReadWholeFile(folder / "P.SAFE/band.jp2");
  const std::size_t firstTile = whole.find("\xFF\x90", whole.find("jp2c"));
  EXPECT_EQ(*header, whole.substr(0, firstTile + 12)) << "through the SOT segment (12 bytes), no further";
  // The header needs firstTile + 12 bytes, so a limit of firstTile falls 12 short and must give
  // nothing instead of a cut header.
  EXPECT_FALSE(kel::Jp2HeaderBytes(*input, firstTile)) << "a header over the limit";
  EXPECT_FALSE(kel::ReadGeoreference(folder / "p.zip/P.SAFE/missing.jp2"));
}
