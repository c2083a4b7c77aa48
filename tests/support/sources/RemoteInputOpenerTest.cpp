// Input bytes hand URLs, and only URLs, to the installed remote opener;
// without one a URL is a missing local file, as it always was.
#include "archive/InputBytes.h"
#include "sources/RemoteReading.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteInputOpener, TakesUrlsOnly) {
  TestFolder folder;
  const std::string local = folder.WriteText("B04.jp2", "local bytes");
  std::vector<std::string> asked;
  kel::SetRemoteInputOpener([&](const std::string& url, std::string& why) {
    asked.push_back(url);
    why = "refused by the test";
    return nullptr;
  });
  const struct {
    std::string path;
    bool remote;
  } cases[] = {
      {"https://host/B04.tif", true}, {"http://host/B04.tif", true}, {"s3://eodata/B04.jp2", true},
      {"HTTPS://host/B04.tif", true}, {local, false}, {folder / "a://b.jp2", false}, {"./s3://x.jp2", false},
      {"://x.jp2", false},
  };
  for (const auto& c : cases) {
    asked.clear();
    std::string why;
    const auto input = kel::TInputBytes::Open(c.path, why);
    EXPECT_EQ(asked, c.remote ? std::vector<std::string>{c.path} : std::vector<std::string>{}) << c.path;
    EXPECT_EQ(why == "refused by the test", c.remote) << c.path << ": " << why;
    EXPECT_EQ(input != nullptr, c.path == local) << c.path;
  }
  kel::SetRemoteInputOpener(nullptr);
  std::string why;
  EXPECT_FALSE(kel::TInputBytes::Open("https://host/B04.tif", why));
  EXPECT_EQ(why, "no such file");
  kel::InstallRemoteReading();  // what the programs do; an unreadable URL now says why
  EXPECT_FALSE(kel::TInputBytes::Open("ftp://host/B04.tif", why));
  EXPECT_EQ(why, "not an http(s) or s3 URL");
}

}  // namespace
