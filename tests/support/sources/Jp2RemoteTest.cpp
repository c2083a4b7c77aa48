// The JPEG 2000 reader decodes a band named by a URL, read in place through
// input bytes, to the samples of the same file on disk, on several threads.
#include "image/ImageFile.h"
#include "image/Jp2Reader.h"
#include "sources/RemoteReading.h"
#include "support/sources/ServedFolder.h"

#include "BandSetGenerator.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::uint16_t> Decoded(const std::string& path, const kel::TJp2Rect& rect, unsigned threads) {
  kel::TJp2Reader reader;
  EXPECT_TRUE(reader.Open(path)) << reader.Error();
  // Prefilled with 0xFFFF rather than zero, so a sample the decoder never wrote is not mistaken
  // for a decoded zero.
  std::vector<std::uint16_t> samples(std::size_t{rect.Width()} * rect.Height(), 0xFFFF);
  // The second value is the length of a row in bytes: 300 samples of 2 bytes each give 600.
  const kel::TSampleSink sink{reinterpret_cast<std::uint8_t*>(samples.data()),
                              static_cast<std::ptrdiff_t>(rect.Width()) * 2, 2};
  EXPECT_TRUE(reader.Decode(rect, sink, threads)) << reader.Error();
  return samples;
}

class Jp2RemoteTest : public ServedFolderTest {
 protected:
  void SetUp() override {
    kel::QuietImageLibraries();
    kel::InstallRemoteReading();
    // Written before the test body makes its first request, so the server finds a complete file.
    fixtures::WriteJp2(Folder / "T33XWJ_B04_10m.jp2", fixtures::MakeBand(300, 200, 4), {64, 4, 1});
  }
};

TEST_F(Jp2RemoteTest, DecodesAUrlToTheSamplesOfTheFileOnDisk) {
  const std::string local = Folder / "T33XWJ_B04_10m.jp2";
  const std::string url = Server.Url("/T33XWJ_B04_10m.jp2");
  // The whole 300 x 200 band, then a window that starts away from the top left corner, so a
  // partial decode is compared too.
  const kel::TJp2Rect rects[] = {{0, 0, 300, 200}, {70, 10, 190, 140}};
  for (const kel::TJp2Rect& rect : rects) {
    for (const unsigned threads : {1u, 3u}) {
      EXPECT_EQ(Decoded(url, rect, threads), Decoded(local, rect, threads)) << rect.Left << " " << threads;
    }
  }
  // Decoding the local file sends nothing, so the log holds just the requests of the four remote
  // decodes.
  for (const TServedRequest& request : Server.Stats().Log) EXPECT_EQ(request.Path, "/T33XWJ_B04_10m.jp2");
}

TEST_F(Jp2RemoteTest, AMissingBandSaysWhy) {
  kel::TJp2Reader reader;
  EXPECT_FALSE(reader.Open(Server.Url("/T33XWJ_B05_20m.jp2")));
  // The reader puts the URL in front of the reason itself.
  EXPECT_EQ(reader.Error(), Server.Url("/T33XWJ_B05_20m.jp2") + ": HTTP 404 (not found)");
}

}  // namespace
