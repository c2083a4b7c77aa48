// Planetary Computer blob hrefs get their collection's SAS token appended,
// once, from a token fetched once; signed hrefs and other hosts are left
// alone, and the token never reaches a message.
#include "sources/PcSigning.h"
#include "sources/RemoteFile.h"
#include "support/sources/ScopedVariables.h"
#include "support/sources/ServedFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(PcSigning, SignsOnlyUnsignedAzureBlobs) {
  // The host is matched whatever its case and with or without a port, and it has to end in the
  // blob domain, not merely contain it. A query alone does not count as signed: ?foo=1 still needs
  // a token, while the one carrying sig does not.
  const struct {
    std::string url;
    bool needs;
  } cases[] = {
      {"https://sentinel2l2a01.blob.core.windows.net/sentinel2-l2/B04.tif", true},
      {"https://SENTINEL2L2A01.BLOB.CORE.WINDOWS.NET/x/B04.tif", true},
      {"https://acct.blob.core.windows.net:8443/x/B04.tif?foo=1", true},
      {"https://acct.blob.core.windows.net/x/B04.tif?st=1&se=2&sig=abc", false},
      {"https://blob.core.windows.net.example.com/x/B04.tif", false},
      {"https://earth-search.aws.element84.com/B04.tif", false},
      {"s3://bucket/B04.jp2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(kel::NeedsPcToken(c.url), c.needs) << c.url;
}

// Members are initialised in the order they stand: Href is built from Host, and both Href and Api
// need the server's port, so reordering them would use values not yet made.
class PcSigningTest : public ServedFolderTest {
 protected:
  const std::string Bytes = SomeBytes(2000);
  const std::string Served = Serve("sentinel2-l2/B04.tif", Bytes);
  const std::string Host = "sentinel2l2a01.blob.core.windows.net";
  const std::string Href = "http://" + Host + ":" + std::to_string(Server.Port()) + "/sentinel2-l2/B04.tif";
  // Points token requests at the test's server for as long as the fixture lives; the collection's
  // name is added as the last path segment.
  const TScopedVariables Api{{{"PC_SAS_API", Server.Url("/api/sas/v1/token")}}};

  // The blob host, pinned to the test's server.
  kel::TRemoteOptions Pinned(const std::string& collection) const {
    kel::TRemoteOptions options = QuickOptions();
    options.Collection = collection;
    // In libcurl's host:port:address form. The URL keeps the blob host's name, which is what makes
    // it eligible for signing, while the connection goes to 127.0.0.1.
    options.Limits.Resolve = {Host + ":" + std::to_string(Server.Port()) + ":127.0.0.1"};
    return options;
  }
};

TEST_F(PcSigningTest, AppendsTheTokenOnceAndReusesIt) {
  for (int open = 0; open < 2; ++open) ASSERT_TRUE(Open(Href, Pinned("sentinel-2-l2a"))) << Failure.Message;
  const TServerStats stats = Server.Stats();
  EXPECT_EQ(stats.Tokens, 1);
  // Token requests are counted in Tokens and not logged, so two opens leave two entries.
  ASSERT_EQ(stats.Log.size(), 2u);
  for (const TServedRequest& request : stats.Log) {
    // The digit after "fake" numbers the token handed out; fake1 in both requests shows the second
    // open used the first token.
    EXPECT_EQ(request.Path, "/sentinel2-l2/B04.tif?st=2026-01-01&se=2026-12-31&sp=rl&sig=fake1sentinel-2-l2a");
  }
}

TEST_F(PcSigningTest, ATokenAboutToExpireIsNotReused) {
  // The server now hands out tokens close to their end, so the second open has to fetch another
  // and its request carries fake2.
  Server.Fault("/api/sas/v1/token/sentinel-2-l2a", "expiring");
  for (int open = 0; open < 2; ++open) ASSERT_TRUE(Open(Href, Pinned("sentinel-2-l2a"))) << Failure.Message;
  const TServerStats stats = Server.Stats();
  EXPECT_EQ(stats.Tokens, 2);
  ASSERT_EQ(stats.Log.size(), 2u);
  EXPECT_NE(stats.Log[1].Path.find("&sig=fake2sentinel-2-l2a"), std::string::npos) << stats.Log[1].Path;
}

TEST_F(PcSigningTest, LeavesSignedHrefsAndHrefsWithoutCollectionAlone) {
  const std::string signedHref = Href + "?st=1&sig=mine";
  const struct {
    std::string href, collection, path;
  } cases[] = {
      {signedHref, "sentinel-2-l2a", "/sentinel2-l2/B04.tif?st=1&sig=mine"},
      {Href, "", "/sentinel2-l2/B04.tif"},
  };
  for (const auto& c : cases) {
    // Starts the counts from zero, or the second case would find the first one's request in the
    // log.
    Server.Reset();
    ASSERT_TRUE(Open(c.href, Pinned(c.collection))) << Failure.Message;
    const TServerStats stats = Server.Stats();
    EXPECT_EQ(stats.Tokens, 0);
    ASSERT_EQ(stats.Log.size(), 1u);
    EXPECT_EQ(stats.Log[0].Path, c.path);
  }
}

TEST_F(PcSigningTest, ANotedCollectionSignsAnHrefOpenedWithoutOptions) {
  // The options passed below name no collection, so the one in the signature can only come from
  // this note.
  kel::NoteHrefCollection(Href, "sentinel-2-l1c");
  ASSERT_TRUE(Open(Href, Pinned(""))) << Failure.Message;
  const TServerStats stats = Server.Stats();
  EXPECT_EQ(stats.Tokens, 1);
  EXPECT_NE(stats.Log.at(0).Path.find("sig=fake1sentinel-2-l1c"), std::string::npos) << stats.Log.at(0).Path;
}

TEST_F(PcSigningTest, FailuresNameTheHrefWithoutItsToken) {
  Server.Fault("/sentinel2-l2/B04.tif", "404");
  EXPECT_FALSE(Open(Href, Pinned("sentinel-2-l2a")));
  EXPECT_EQ(Failure.Message, "cannot read " + Href + ": HTTP 404 (not found)");

  const std::string signedHref = Href + "?st=1&sig=mine";
  EXPECT_FALSE(Open(signedHref, Pinned("")));
  // The whole query is replaced, st=1 included, not just the value of sig.
  EXPECT_EQ(Failure.Message, "cannot read " + Href + "?(signature left out): HTTP 404 (not found)");

  // The 404 set for the file above still stands, so a message about the token shows that the read
  // ended before the file was asked for.
  Server.Fault("/api/sas/v1/token/sentinel-2-l1c", "503");
  EXPECT_FALSE(Open(Href, Pinned("sentinel-2-l1c")));
  EXPECT_EQ(Failure.Message, "cannot read " + Href + ": no SAS token from " +
                                 Server.Url("/api/sas/v1/token/sentinel-2-l1c") +
                                 ": HTTP 503 (gave up after 3 attempts)");
  EXPECT_TRUE(Failure.Temporary());
}

}  // namespace
