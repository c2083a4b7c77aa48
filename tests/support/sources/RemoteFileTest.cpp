// A URL read with byte ranges gives exactly the file's bytes, costs few
// requests thanks to the block cache, and every fault of the server ends in
// the right bytes after retries or in a failure that names the URL, the
// reason and whether it may pass.
#include "sources/BlockCache.h"
#include "sources/RemoteFile.h"
#include "support/sources/ServedFolder.h"

#include <gtest/gtest.h>

#include <future>

#include <sys/socket.h>
#include <netinet/in.h>

namespace {

constexpr std::size_t kBlock = 64 * 1024;

std::string ReadAll(kel::TRemoteFile& file, std::uint64_t offset, std::size_t n) {
  std::string got(n, '\0');
  got.resize(file.ReadAt(offset, got.data(), n));
  return got;
}

class RemoteFileTest : public ServedFolderTest {
 protected:
  const std::string Bytes = SomeBytes(5 * kBlock + 1234);
  const std::string Url = Serve("tiles/B04.tif", Bytes);
};

TEST_F(RemoteFileTest, ReadsExactlyTheBytesAsked) {
  const auto file = Open(Url);
  ASSERT_TRUE(file) << Failure.Message;
  ASSERT_EQ(file->Size(), Bytes.size());
  const std::uint64_t size = Bytes.size();
  const struct {
    std::uint64_t offset;
    std::size_t n;
  } reads[] = {
      {0, 1}, {5, 100}, {kBlock - 1, 2}, {3 * kBlock - 10, 2 * kBlock + 20}, {size - 10, 100}, {0, size},
      {size - 1, 1}, {size, 10}, {size + 5, 1}, {1000, 0}, {kBlock, kBlock},
  };
  for (const auto& read : reads) {
    const std::string expected = read.offset < size ? Bytes.substr(read.offset, read.n) : "";
    EXPECT_EQ(ReadAll(*file, read.offset, read.n), expected) << read.offset << "+" << read.n;
  }
  EXPECT_FALSE(file->Failure());
}

// Each thread its own file, as each decoder thread holds its own input;
// the lookups and TLS sessions they share are locked.
TEST_F(RemoteFileTest, ThreadsReadAtOnce) {
  std::vector<std::future<std::string>> reads;
  for (int thread = 0; thread < 4; ++thread) {
    reads.push_back(std::async(std::launch::async, [&, thread] {
      kel::TRemoteFailure failure;
      const auto file = kel::TRemoteFile::Open(Url, QuickOptions(), failure);
      return file ? ReadAll(*file, thread * 1000, Bytes.size()) : failure.Message;
    }));
  }
  for (int thread = 0; thread < 4; ++thread) EXPECT_EQ(reads[thread].get(), Bytes.substr(thread * 1000)) << thread;
}

TEST_F(RemoteFileTest, NearbyReadsShareARequestAndALongReadIsOne) {
  const auto file = Open(Url);
  ASSERT_TRUE(file) << Failure.Message;
  EXPECT_EQ(Server.Stats().Requests, 1);  // the first block, which told the size
  for (std::uint64_t offset = 0; offset < 2 * kBlock; offset += 997) ReadAll(*file, offset, 300);
  EXPECT_EQ(Server.Stats().Requests, 2);  // the second block
  EXPECT_EQ(ReadAll(*file, 2 * kBlock + 5, 3 * kBlock), Bytes.substr(2 * kBlock + 5, 3 * kBlock));
  const TServerStats stats = Server.Stats();
  EXPECT_EQ(stats.Requests, 3);  // blocks 2 to 5 together
  EXPECT_EQ(stats.Bytes, static_cast<long long>(Bytes.size()));  // no byte twice
  EXPECT_EQ(stats.Log.back().Range, "bytes=" + std::to_string(2 * kBlock) + "-" + std::to_string(Bytes.size() - 1));
  EXPECT_EQ(stats.Log.back().Agent.rfind("Quillmark/", 0), 0u) << stats.Log.back().Agent;
}

TEST_F(RemoteFileTest, ALongReadIsSplitIntoRequestsOfAtMostTheLimit) {
  kel::TRemoteOptions options = QuickOptions();
  options.MaxRequestBytes = 2 * kBlock + 100;  // two blocks
  const auto file = Open(Url, options);
  ASSERT_TRUE(file) << Failure.Message;
  EXPECT_EQ(ReadAll(*file, kBlock, 4 * kBlock + 1), Bytes.substr(kBlock, 4 * kBlock + 1));
  const TServerStats stats = Server.Stats();
  ASSERT_EQ(stats.Requests, 4);
  EXPECT_EQ(stats.Log[1].Range, "bytes=" + std::to_string(kBlock) + "-" + std::to_string(3 * kBlock - 1));
  EXPECT_EQ(stats.Log[3].Range, "bytes=" + std::to_string(5 * kBlock) + "-" + std::to_string(Bytes.size() - 1));
}

// Ranges read at once, as GDAL asks for the tiles of a read: each gets its
// own bytes, what the cache holds costs nothing, and neighbouring missing
// blocks share one request, as long as the limit allows.
TEST_F(RemoteFileTest, RangesReadAtOnceShareRequestsWithTheirNeighbours) {
  kel::TRemoteOptions options = QuickOptions();
  options.MaxRequestBytes = 2 * kBlock;
  const auto file = Open(Url, options);
  ASSERT_TRUE(file) << Failure.Message;
  // Block 0 (held since the open), blocks 1 and 2, and blocks 3 to 5 (the
  // last one short): more than two blocks make two requests.
  const std::uint64_t offsets[] = {10, kBlock + 5, 2 * kBlock - 3, 3 * kBlock + 100, 0};
  const std::size_t sizes[] = {20, 100, 10, Bytes.size() - 3 * kBlock - 100, 0};
  std::vector<std::string> got;
  std::vector<void*> buffers;
  for (const std::size_t size : sizes) got.emplace_back(size, '\0');
  for (std::string& bytes : got) buffers.push_back(bytes.data());
  ASSERT_TRUE(file->ReadRanges(got.size(), buffers.data(), offsets, sizes)) << file->Failure()->Message;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], Bytes.substr(offsets[i], sizes[i])) << i;
  const TServerStats stats = Server.Stats();
  ASSERT_EQ(stats.Requests, 4);
  EXPECT_EQ(stats.Log[1].Range, "bytes=" + std::to_string(kBlock) + "-" + std::to_string(3 * kBlock - 1));
  EXPECT_EQ(stats.Log[2].Range, "bytes=" + std::to_string(3 * kBlock) + "-" + std::to_string(5 * kBlock - 1));
  EXPECT_EQ(stats.Log[3].Range, "bytes=" + std::to_string(5 * kBlock) + "-" + std::to_string(Bytes.size() - 1));
  EXPECT_EQ(stats.Bytes, static_cast<long long>(Bytes.size()));  // no byte twice
  EXPECT_FALSE(file->Failure());
}

// Blocks apart in the file are separate requests, each range still whole,
// also when a fetch is cut short once and its rest asked for.
TEST_F(RemoteFileTest, RangesApartAreSeparateRequestsAndACutFetchIsRetried) {
  const auto file = Open(Url);
  ASSERT_TRUE(file) << Failure.Message;
  Server.Fault("/tiles/B04.tif", "drop", 1);
  const std::uint64_t offsets[] = {4 * kBlock + 7, kBlock + 1};  // out of order, as a caller may ask
  const std::size_t sizes[] = {kBlock, 10};
  std::string far(sizes[0], '\0'), near(sizes[1], '\0');
  void* buffers[] = {far.data(), near.data()};
  ASSERT_TRUE(file->ReadRanges(2, buffers, offsets, sizes)) << file->Failure()->Message;
  EXPECT_EQ(far, Bytes.substr(offsets[0], sizes[0]));
  EXPECT_EQ(near, Bytes.substr(offsets[1], sizes[1]));
  const TServerStats stats = Server.Stats();
  ASSERT_EQ(stats.Requests, 4);  // the open, block 1 (cut half way, then its second half), blocks 4 and 5
  EXPECT_EQ(stats.Log[1].Range, "bytes=" + std::to_string(kBlock) + "-" + std::to_string(2 * kBlock - 1));
  EXPECT_EQ(stats.Log[2].Range, "bytes=" + std::to_string(kBlock + kBlock / 2) + "-" + std::to_string(2 * kBlock - 1));
  EXPECT_EQ(stats.Log[3].Range, "bytes=" + std::to_string(4 * kBlock) + "-" + std::to_string(Bytes.size() - 1));
}

TEST_F(RemoteFileTest, RangesPastTheEndOrAFailedFetchFailTheRead) {
  const auto file = Open(Url);
  ASSERT_TRUE(file) << Failure.Message;
  const std::uint64_t past[] = {0, Bytes.size() - 5};
  const std::size_t sizes[] = {10, 10};
  std::string first(10, '\0'), second(10, '\0');
  void* buffers[] = {first.data(), second.data()};
  EXPECT_FALSE(file->ReadRanges(2, buffers, past, sizes));
  ASSERT_TRUE(file->Failure());
  EXPECT_NE(file->Failure()->Message.find("goes past the end of the file"), std::string::npos)
      << file->Failure()->Message;
  EXPECT_EQ(Server.Stats().Requests, 1);  // nothing asked for

  Server.Fault("/tiles/B04.tif", "404");
  const std::uint64_t inside[] = {0, 2 * kBlock};
  EXPECT_FALSE(file->ReadRanges(2, buffers, inside, sizes));
  ASSERT_TRUE(file->Failure());
  EXPECT_NE(file->Failure()->Message.find("HTTP 404"), std::string::npos) << file->Failure()->Message;
  EXPECT_FALSE(file->Failure()->Temporary());
}

TEST(BlockCache, DropsTheLeastRecentlyUsed) {
  kel::TBlockCache cache(2);
  cache.Put(0, "zero");
  cache.Put(1, "one");
  ASSERT_TRUE(cache.Find(0));
  cache.Put(2, "two");  // drops 1: 0 was used after it
  EXPECT_FALSE(cache.Find(1));
  ASSERT_TRUE(cache.Find(0));
  EXPECT_EQ(*cache.Find(0), "zero");
  cache.Put(2, "again");
  EXPECT_EQ(*cache.Find(2), "again");
  EXPECT_TRUE(cache.Find(0));
}

// Each fault, lasting on every request: what the open then reports.
TEST_F(RemoteFileTest, FaultsFailWithTheirReasonAndClass) {
  const struct {
    std::string kind, reason;
    bool temporary;
    int requests;
  } faults[] = {
      {"404", "HTTP 404 (not found)", false, 1},
      {"403", "HTTP 403 (access denied)", false, 1},
      {"503", "HTTP 503 (gave up after 3 attempts)", true, 3},
      {"429", "HTTP 429 (gave up after 3 attempts)", true, 3},
      // Each try brings half of what it asks for, and the next asks for the rest.
      {"drop", "body cut short after 57344 of 65536 bytes (gave up after 3 attempts)", true, 3},
      {"shifted", "the server answered 'bytes 1-65536/328914' to a request for bytes 0-65535", false, 1},
      {"noranges", "the server does not serve byte ranges", false, 1},
      {"redirect", "Maximum (5) redirects followed", false, 6},
  };
  for (const auto& fault : faults) {
    Server.Reset();
    Server.Fault("/tiles/B04.tif", fault.kind);
    kel::ClearLastRemoteFailure();
    EXPECT_FALSE(Open(Url)) << fault.kind;
    EXPECT_EQ(Failure.Reason.rfind(fault.reason, 0), 0u) << Failure.Reason;
    EXPECT_EQ(Failure.Message, "cannot read " + Url + ": " + Failure.Reason);
    EXPECT_EQ(Failure.Temporary(), fault.temporary) << fault.kind;
    EXPECT_FALSE(Failure.Cancelled());
    EXPECT_EQ(Failure.Message.find("AWS_"), std::string::npos) << "no S3 hint for plain https";
    EXPECT_EQ(Server.Stats().Requests, fault.requests) << fault.kind;
    ASSERT_TRUE(kel::LastRemoteFailure()) << fault.kind;
    EXPECT_EQ(kel::LastRemoteFailure()->Message, Failure.Message);
  }
}

TEST_F(RemoteFileTest, PassingFaultsAreRetriedIntoTheRightBytes) {
  const struct {
    std::string kind;
    int times;
  } faults[] = {{"503", 2}, {"429", 1}, {"drop", 2}, {"redirect", 2}};
  for (const auto& fault : faults) {
    Server.Reset();
    const auto file = Open(Url);
    ASSERT_TRUE(file) << Failure.Message;
    Server.Fault("/tiles/B04.tif", fault.kind, fault.times);
    EXPECT_EQ(ReadAll(*file, kBlock + 3, 2 * kBlock), Bytes.substr(kBlock + 3, 2 * kBlock)) << fault.kind;
    EXPECT_FALSE(file->Failure()) << file->Failure()->Message;
    const TServerStats stats = Server.Stats();
    EXPECT_EQ(stats.Requests, 1 + fault.times + 1) << fault.kind;
    if (fault.kind == "drop")  // each answer cut short keeps what it brought
      EXPECT_EQ(stats.Bytes, 4 * kBlock) << "the open's block and blocks 1 to 3, no byte twice";
    else
      EXPECT_EQ(stats.Log.back().Range, stats.Log.at(1).Range) << "the same range asked again";
  }
}

// A read that fails half way gives the bytes before the failure, no more.
TEST_F(RemoteFileTest, AFailedReadReturnsOnlyTheBytesBeforeIt) {
  const auto file = Open(Url);
  ASSERT_TRUE(file) << Failure.Message;
  Server.Fault("/tiles/B04.tif", "404");
  EXPECT_EQ(ReadAll(*file, 100, 2 * kBlock), Bytes.substr(100, kBlock - 100));
  ASSERT_TRUE(file->Failure());
  EXPECT_NE(file->Failure()->Message.find("HTTP 404"), std::string::npos);
  EXPECT_FALSE(file->Failure()->Temporary());
}

TEST_F(RemoteFileTest, AFileThatChangesSizeWhileReadIsRefused) {
  const auto file = Open(Url);
  ASSERT_TRUE(file) << Failure.Message;
  Serve("tiles/B04.tif", Bytes + "more");
  EXPECT_EQ(ReadAll(*file, 2 * kBlock, 10), "");
  ASSERT_TRUE(file->Failure());
  EXPECT_EQ(file->Failure()->Message, "cannot read " + Url + ": the file changed size while it was read (from " +
                                          std::to_string(Bytes.size()) + " to " + std::to_string(Bytes.size() + 4) +
                                          " bytes)");
  EXPECT_FALSE(file->Failure()->Temporary());
}

TEST_F(RemoteFileTest, ASmallFileIsReadWholeFromAServerWithoutRanges) {
  const std::string small = SomeBytes(1000, 3);
  const std::string url = Serve("small.xml", small);
  Server.Fault("/small.xml", "noranges");
  const auto file = Open(url);
  ASSERT_TRUE(file) << Failure.Message;
  EXPECT_EQ(ReadAll(*file, 10, 5000), small.substr(10));
  EXPECT_EQ(Server.Stats().Requests, 1);
}

TEST_F(RemoteFileTest, AnEmptyFileHasSizeZero) {
  const auto file = Open(Serve("empty.bin", ""));
  ASSERT_TRUE(file) << Failure.Message;
  EXPECT_EQ(file->Size(), 0u);
  EXPECT_EQ(ReadAll(*file, 0, 10), "");
}

int UnusedPort() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  close(listener);
  return ntohs(address.sin_port);
}

TEST_F(RemoteFileTest, NetworkFailuresArePassing) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/B04.tif";
  EXPECT_FALSE(Open(refused));
  EXPECT_EQ(Failure.Message, "cannot read " + refused + ": connection refused (gave up after 3 attempts)");
  EXPECT_TRUE(Failure.Temporary());

  kel::TRemoteOptions impatient = QuickOptions();
  impatient.Limits.StallTimeout = std::chrono::milliseconds(200);
  impatient.Retry.Attempts = 2;
  Server.Fault("/tiles/B04.tif", "hang");
  EXPECT_FALSE(Open(Url, impatient));
  EXPECT_NE(Failure.Message.find(": timed out"), std::string::npos) << Failure.Message;
  EXPECT_NE(Failure.Message.find("(gave up after 2 attempts)"), std::string::npos) << Failure.Message;
  EXPECT_TRUE(Failure.Temporary());
}

TEST(RemoteUrl, UnreadableUrlsAreRefusedWithAReason) {
  const struct {
    std::string url, reason;
  } urls[] = {
      {"ftp://host/B04.jp2", "not an http(s) or s3 URL"},
      {"s3://bucket", "an s3 URL names a bucket and a key: s3://bucket/key"},
      {"s3:///key.jp2", "an s3 URL names a bucket and a key: s3://bucket/key"},
  };
  for (const auto& c : urls) {
    kel::TRemoteFailure failure;
    EXPECT_FALSE(kel::TRemoteFile::Open(c.url, QuickOptions(), failure));
    EXPECT_EQ(failure.Message, "cannot read " + c.url + ": " + c.reason);
    EXPECT_FALSE(failure.Temporary());
  }
}

}  // namespace
