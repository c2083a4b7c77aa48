// GDAL reads a tiled GeoTIFF through /vsiremote/ exactly as from disk, an
// overview for a fraction of the file's bytes, and without probing for side
// files; the JPEG 2000 reader's input bytes open URLs the same way.
#include "archive/InputBytes.h"
#include "geo/GdalBand.h"
#include "sources/GdalRemote.h"
#include "sources/RemoteReading.h"
#include "support/sources/ServedFolder.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <gtest/gtest.h>

#include <iostream>

namespace {

constexpr int kSide = 2048;

// A COG-like 16-bit GeoTIFF: 256-pixel deflate tiles, overviews down to 128.
std::string WriteTiledTiff(const std::string& path) {
  GDALAllRegister();
  GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", kSide, kSide, 1, GDT_UInt16, nullptr);
  std::vector<std::uint16_t> pixels(kSide * kSide);
  std::mt19937 random(11);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(i % kSide * 3 + i / kSide + random() % 256);
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(source, 1), GF_Write, 0, 0, kSide, kSide, pixels.data(), kSide, kSide,
                         GDT_UInt16, 0, 0), CE_None);
  int levels[] = {2, 4, 8, 16};
  EXPECT_EQ(GDALBuildOverviews(source, "AVERAGE", 4, levels, 0, nullptr, nullptr, nullptr), CE_None);
  const char* options[] = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE", "COPY_SRC_OVERVIEWS=YES", nullptr};
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), path.c_str(), source, FALSE, const_cast<char**>(options),
                           nullptr, nullptr));
  GDALClose(source);
  return path;
}

GDALDatasetH OpenRaster(const std::string& path) {
  const char* drivers[] = {"GTiff", nullptr};
  return GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
}

// The band's pixels at `side` x `side` (an overview when smaller); empty
// when they cannot be read.
std::vector<std::uint16_t> Pixels(GDALDatasetH dataset, int side) {
  std::vector<std::uint16_t> pixels(static_cast<std::size_t>(side) * side);
  if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kSide, kSide, pixels.data(), side, side, GDT_UInt16,
                   0, 0) != CE_None) {
    pixels.clear();
  }
  return pixels;
}

// The same of the file at `path`; empty when it cannot be opened.
std::vector<std::uint16_t> Pixels(const std::string& path, int side) {
  GDALDatasetH dataset = OpenRaster(path);
  if (!dataset) return {};
  std::vector<std::uint16_t> pixels = Pixels(dataset, side);
  GDALClose(dataset);
  return pixels;
}

class GdalRemoteTest : public ServedFolderTest {
 protected:
  void SetUp() override { kel::InstallRemoteReading(); }

  const std::string Tiff = WriteTiledTiff(Folder / "B04.tif");
  const std::string Path = kel::RemoteGdalPath(Server.Url("/B04.tif"));
  const long long TiffBytes = static_cast<long long>(std::filesystem::file_size(Tiff));
};

TEST_F(GdalRemoteTest, ReadsThePixelsOfTheFileOnDiskAndProbesNothingElse) {
  EXPECT_EQ(Path, "/vsiremote/" + Server.Url("/B04.tif"));
  const std::vector<std::uint16_t> expected = Pixels(Tiff, kSide);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Pixels(Path, kSide), expected);
  const TServerStats stats = Server.Stats();
  for (const TServedRequest& request : stats.Log) EXPECT_EQ(request.Path, "/B04.tif") << request.Method;
  EXPECT_LE(stats.Bytes, TiffBytes + 4 * 64 * 1024) << "blocks read again";
  std::cout << "full read: " << stats.Requests << " requests, " << stats.Bytes << " of " << TiffBytes << " bytes\n";
}

TEST_F(GdalRemoteTest, StatGivesTheSizeAndFoldersListNothing) {
  VSIStatBufL stat{};
  ASSERT_EQ(VSIStatL(Path.c_str(), &stat), 0);
  EXPECT_EQ(stat.st_size, TiffBytes);
  EXPECT_TRUE(VSI_ISREG(stat.st_mode));
  EXPECT_EQ(VSIStatL(kel::RemoteGdalPath(Server.Url("/B05.tif")).c_str(), &stat), -1);
  EXPECT_EQ(VSIReadDir(kel::RemoteGdalPath(Server.Url("/")).c_str()), nullptr);
  const TServerStats stats = Server.Stats();
  ASSERT_EQ(stats.Requests, 2);  // one for each file
  EXPECT_EQ(stats.Log[1].Path, "/B05.tif");
}

TEST_F(GdalRemoteTest, AnOverviewCostsAFractionOfTheFile) {
  const std::vector<std::uint16_t> expected = Pixels(Tiff, kSide / 16);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Pixels(Path, kSide / 16), expected);
  const TServerStats stats = Server.Stats();
  EXPECT_LT(stats.Bytes * 10, TiffBytes);
  std::cout << "overview read: " << stats.Requests << " requests, " << stats.Bytes << " of " << TiffBytes
            << " bytes\n";
}

// GDAL asks for all the tiles of a read at once: a row of full-size tiles,
// neighbours in the file, costs one request rather than one or two a tile.
TEST_F(GdalRemoteTest, ARowOfTilesCostsOneRequest) {
  EXPECT_TRUE(VSIHasOptimizedReadMultiRange(Path.c_str()));
  const auto row = [](GDALDatasetH dataset) {
    std::vector<std::uint16_t> pixels(kSide * 256);
    if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 1024, kSide, 256, pixels.data(), kSide, 256,
                     GDT_UInt16, 0, 0) != CE_None)
      pixels.clear();
    return pixels;
  };
  GDALDatasetH local = OpenRaster(Tiff);
  ASSERT_TRUE(local);
  const std::vector<std::uint16_t> expected = row(local);
  GDALClose(local);
  GDALDatasetH dataset = OpenRaster(Path);
  ASSERT_TRUE(dataset);
  Server.Reset();
  EXPECT_EQ(row(dataset), expected);
  GDALClose(dataset);
  EXPECT_EQ(Server.Stats().Requests, 1);
}

// A reduced decode asks GDAL for its whole overview, not strip by strip:
// one request for all its tiles, the same samples as from disk.
TEST_F(GdalRemoteTest, AReducedDecodeReadsItsOverviewInOneRequest) {
  kel::TGdalBand remote, local;
  ASSERT_TRUE(remote.Open(Server.Url("/B04.tif"))) << remote.Error();
  ASSERT_TRUE(local.Open(Tiff)) << local.Error();
  ASSERT_GE(remote.Header().Levels, 2u);
  const kel::TJp2Rect rect{0, 0, kSide, kSide};
  const kel::TJp2Rect reduced = kel::ReducedRect(rect, 1);  // 1024 x 1024: four strips of 256-pixel tiles
  std::vector<std::uint16_t> got(std::size_t{reduced.Width()} * reduced.Height()), expected(got.size());
  const auto sink = [&reduced](std::vector<std::uint16_t>& samples) {
    return kel::TSampleSink{reinterpret_cast<std::uint8_t*>(samples.data()),
                            static_cast<std::ptrdiff_t>(reduced.Width()) * 2, 2};
  };
  Server.Reset();
  ASSERT_TRUE(remote.Decode(rect, sink(got), kel::TJp2Decoding{1, 1})) << remote.Error();
  EXPECT_EQ(Server.Stats().Requests, 1);
  ASSERT_TRUE(local.Decode(rect, sink(expected), kel::TJp2Decoding{1, 1})) << local.Error();
  EXPECT_EQ(got, expected);
}

TEST_F(GdalRemoteTest, ATileReadCutShortIsReadAgainAndAMissingFileSaysSo) {
  const std::vector<std::uint16_t> expected = Pixels(Tiff, kSide);
  GDALDatasetH dataset = OpenRaster(Path);
  ASSERT_TRUE(dataset);
  Server.Fault("/B04.tif", "drop", 2);
  EXPECT_EQ(Pixels(dataset, kSide), expected);
  GDALClose(dataset);

  CPLPushErrorHandler(CPLQuietErrorHandler);
  kel::ClearLastRemoteFailure();
  EXPECT_TRUE(Pixels(kel::RemoteGdalPath(Server.Url("/B05.tif")), 16).empty());
  CPLPopErrorHandler();
  ASSERT_TRUE(kel::LastRemoteFailure());
  EXPECT_EQ(kel::LastRemoteFailure()->Message, "cannot read " + Server.Url("/B05.tif") + ": HTTP 404 (not found)");
}

TEST_F(GdalRemoteTest, AFailedTileReadReachesGdalsErrorWithItsReason) {
  GDALDatasetH dataset = OpenRaster(Path);
  ASSERT_TRUE(dataset);
  Server.Fault("/B04.tif", "503");
  std::string said;  // every message GDAL's error handler was given
  CPLPushErrorHandlerEx(
      [](CPLErr, CPLErrorNum, const char* message) {
        *static_cast<std::string*>(CPLGetErrorHandlerUserData()) += std::string(message) + "\n";
      },
      &said);
  kel::ClearLastRemoteFailure();
  EXPECT_TRUE(Pixels(dataset, kSide).empty());
  CPLPopErrorHandler();
  GDALClose(dataset);
  ASSERT_TRUE(kel::LastRemoteFailure());
  EXPECT_TRUE(kel::LastRemoteFailure()->Temporary());
  EXPECT_NE(kel::LastRemoteFailure()->Message.find("HTTP 503 (gave up after"), std::string::npos);
  EXPECT_NE(said.find("HTTP 503"), std::string::npos) << said;
}

TEST_F(GdalRemoteTest, InputBytesOpenUrlsAndStillLocalFiles) {
  const std::string bytes = ReadWholeFile(Tiff);
  for (const std::string& path : {Server.Url("/B04.tif"), Tiff}) {
    std::string why;
    const auto input = kel::TInputBytes::Open(path, why);
    ASSERT_TRUE(input) << why;
    ASSERT_EQ(input->Size(), bytes.size());
    std::string got(bytes.size(), '\0');
    EXPECT_EQ(input->ReadAt(0, got.data(), got.size()), bytes.size());
    EXPECT_EQ(got, bytes) << path;
  }
  std::string why;
  EXPECT_FALSE(kel::TInputBytes::Open(Server.Url("/B05.jp2"), why));
  EXPECT_EQ(why, "HTTP 404 (not found)");  // the caller names the input
}

}  // namespace
