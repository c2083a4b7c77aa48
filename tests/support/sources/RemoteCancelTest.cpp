// A cancelled run ends its remote reads even while a server has not
// answered, and between retries, and the failure says cancelled; a
// question installed for one thread leaves the others alone.
#include "sources/RemoteCancel.h"
#include "sources/RemoteFile.h"
#include "support/sources/ServedFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using EReach = kel::TRemoteCancel::EReach;

// Long enough that a read ending before it was cut short by the cancel; the
// watchdog below gives up well before, so the test cannot hang.
kel::TRemoteOptions Patient() {
  kel::TRemoteOptions options = QuickOptions();
  options.Limits.StallTimeout = std::chrono::seconds(120);
  return options;
}

class RemoteCancelTest : public ServedFolderTest {
 protected:
  // Opens `url` on a thread of its own under a cancel question that turns
  // true once the server has seen `requests` requests for the file.
  kel::TRemoteFailure OpenAndCancel(const std::string& url, EReach reach, int requests,
                                    const kel::TRemoteOptions& options) {
    std::atomic<bool> cancelled{false};
    std::optional<kel::TRemoteCancel> processWide;
    if (reach == EReach::Process) processWide.emplace([&] { return cancelled.load(); }, reach);
    auto opening = std::async(std::launch::async, [&] {
      std::optional<kel::TRemoteCancel> own;
      if (reach == EReach::ThisThread) own.emplace([&] { return cancelled.load(); }, reach);
      kel::TRemoteFailure failure;
      EXPECT_FALSE(kel::TRemoteFile::Open(url, options, failure));
      return failure;
    });
    while (Server.Stats().Requests < requests) std::this_thread::yield();
    cancelled = true;
    if (opening.wait_for(std::chrono::seconds(60)) != std::future_status::ready) ADD_FAILURE() << "not cancelled";
    return opening.get();
  }
};

TEST_F(RemoteCancelTest, ASilentServerIsLeftWhenCancelled) {
  const std::string url = Serve("B04.jp2", SomeBytes(1000));
  for (const EReach reach : {EReach::ThisThread, EReach::Process}) {
    Server.Reset();
    Server.Fault("/B04.jp2", "hang");
    const kel::TRemoteFailure failure = OpenAndCancel(url, reach, 1, Patient());
    EXPECT_TRUE(failure.Cancelled()) << failure.Message;
    EXPECT_FALSE(failure.Temporary());
    EXPECT_EQ(failure.Message, "cannot read " + url + ": cancelled");
  }
}

TEST_F(RemoteCancelTest, NoRetryFollowsACancel) {
  const std::string url = Serve("B04.jp2", SomeBytes(1000));
  Server.Fault("/B04.jp2", "503");
  kel::TRemoteOptions options = Patient();
  options.Retry = {5, std::chrono::seconds(100)};
  const kel::TRemoteFailure failure = OpenAndCancel(url, EReach::ThisThread, 1, options);
  EXPECT_TRUE(failure.Cancelled()) << failure.Message;
  EXPECT_EQ(failure.Message, "cannot read " + url + ": cancelled (HTTP 503 before)");
  EXPECT_EQ(Server.Stats().Requests, 1);
}

TEST_F(RemoteCancelTest, AThreadsQuestionLeavesOtherThreadsReading) {
  const std::string bytes = SomeBytes(1000);
  const std::string url = Serve("B04.jp2", bytes);
  const kel::TRemoteCancel cancelHere([] { return true; });
  EXPECT_TRUE(kel::RemoteReadCancelled());
  auto reading = std::async(std::launch::async, [&] { return kel::TRemoteFile::Open(url, QuickOptions(), Failure); });
  const auto file = reading.get();
  ASSERT_TRUE(file) << Failure.Message;
  EXPECT_EQ(file->Size(), bytes.size());
  EXPECT_FALSE(Open(url));
  EXPECT_TRUE(Failure.Cancelled());
}

TEST(RemoteCancel, QuestionsNestAndEndWithTheirScope) {
  EXPECT_FALSE(kel::RemoteReadCancelled());
  {
    const kel::TRemoteCancel outer([] { return true; }, EReach::Process);
    EXPECT_TRUE(kel::RemoteReadCancelled());
    {
      const kel::TRemoteCancel inner([] { return false; }, EReach::Process);
      EXPECT_FALSE(kel::RemoteReadCancelled());
    }
    EXPECT_TRUE(kel::RemoteReadCancelled());
    EXPECT_TRUE(std::async(std::launch::async, kel::RemoteReadCancelled).get());
  }
  EXPECT_FALSE(kel::RemoteReadCancelled());
}

}  // namespace
