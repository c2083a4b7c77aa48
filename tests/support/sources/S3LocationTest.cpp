// s3:// URLs are fetched where the AWS variables say, signed only when keys
// are set and signing is not turned off, and a refusal says what to set;
// secrets never reach a message.
#include "sources/RemoteFile.h"
#include "sources/S3Location.h"
#include "support/sources/ScopedVariables.h"
#include "support/sources/ServedFolder.h"

#include <gtest/gtest.h>

namespace {

using TVariables = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The list that Only() walks. A name missing here is neither cleared nor set, even when a case
// gives it a value, so a variable that the cases start to use has to be added here too.
const std::vector<std::string> kAwsNames = {
    "AWS_S3_ENDPOINT", "AWS_HTTPS", "AWS_VIRTUAL_HOSTING", "AWS_REGION", "AWS_DEFAULT_REGION", "AWS_ACCESS_KEY_ID",
    "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_REQUEST_PAYER", "AWS_NO_SIGN_REQUEST"};

// Exactly `set`, every other AWS variable unset.
TVariables Only(const std::map<std::string, std::string>& set) {
  // A name without a value becomes nullopt, which TScopedVariables turns into unsetenv. That keeps
  // keys or an endpoint from the developer's own shell out of a case that expects an anonymous
  // request.
  TVariables variables;
  for (const std::string& name : kAwsNames) {
    const auto found = set.find(name);
    variables.emplace_back(name, found == set.end() ? std::nullopt : std::optional<std::string>(found->second));
  }
  return variables;
}

TEST(S3Location, FollowsTheAwsVariables) {
  const std::map<std::string, std::string> keys = {{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s3cr3t-value"}};
  // The map is taken by value, so each case gets its own copy. insert() leaves existing entries
  // alone, so a key that a case sets itself would win over the shared one.
  auto with = [&](std::map<std::string, std::string> more) {
    more.insert(keys.begin(), keys.end());
    return more;
  };
  // An empty sigv4 means the request must go unsigned. The rows with keys show where the region
  // comes from: AWS_REGION, AWS_DEFAULT_REGION, or us-east-1 when neither is set. With virtual
  // hosting off the bucket moves from the host name into the path, and the key is percent-encoded
  // except for its slashes: "x y+z.jp2" becomes "x%20y%2Bz.jp2".
  const struct {
    std::map<std::string, std::string> variables;
    std::string url, fetched, sigv4;
    std::vector<std::string> headers;  // besides the payload hash of a signed request
  } cases[] = {
      {{}, "s3://bucket/a/B04.jp2", "https://bucket.s3.amazonaws.com/a/B04.jp2", "", {}},
      {{{"AWS_S3_ENDPOINT", "eodata.example:8443"}, {"AWS_VIRTUAL_HOSTING", "FALSE"}, {"AWS_HTTPS", "NO"}},
       "s3://eodata/Sentinel-2/x y+z.jp2", "http://eodata.example:8443/eodata/Sentinel-2/x%20y%2Bz.jp2", "", {}},
      {with({{"AWS_REGION", "eu-central-1"}}), "s3://b/k", "https://b.s3.amazonaws.com/k", "aws:amz:eu-central-1:s3", {}},
      {with({{"AWS_DEFAULT_REGION", "us-west-2"}}), "s3://b/k", "https://b.s3.amazonaws.com/k", "aws:amz:us-west-2:s3", {}},
      {with({}), "s3://b/k", "https://b.s3.amazonaws.com/k", "aws:amz:us-east-1:s3", {}},
      {with({{"AWS_NO_SIGN_REQUEST", "YES"}}), "s3://b/k", "https://b.s3.amazonaws.com/k", "", {}},
      {{{"AWS_ACCESS_KEY_ID", "AKID"}}, "s3://b/k", "https://b.s3.amazonaws.com/k", "", {}},  // no secret: anonymous
      {with({{"AWS_SESSION_TOKEN", "TOKEN"}, {"AWS_REQUEST_PAYER", "requester"}}), "s3://b/k",
       "https://b.s3.amazonaws.com/k", "aws:amz:us-east-1:s3",
       {"x-amz-request-payer: requester", "x-amz-security-token: TOKEN"}},
      {{{"AWS_REQUEST_PAYER", "requester"}}, "s3://b/k", "https://b.s3.amazonaws.com/k", "",
       {"x-amz-request-payer: requester"}},
  };
  for (const auto& c : cases) {
    // Lives for one round of the loop: its destructor puts the old environment back before the
    // next case sets its own. LocateS3 has to be called while it is in scope.
    const TScopedVariables scoped(Only(c.variables));
    std::string why;
    const auto location = kel::LocateS3(c.url, why);
    ASSERT_TRUE(location) << why;
    EXPECT_EQ(location->Url, c.fetched);
    EXPECT_EQ(location->Shown, c.url);
    EXPECT_EQ(location->AwsSigV4, c.sigv4) << c.url;
    // Credentials come and go with the signature. The case with an access key but no secret
    // therefore expects an empty string here, not "AKID:".
    EXPECT_EQ(location->Credentials, c.sigv4.empty() ? "" : "AKID:s3cr3t-value");
    // The payload hash is left out of the comparison and checked by its presence below. The
    // remaining headers are compared in order, so the payer has to come before the token.
    std::vector<std::string> headers;
    for (const std::string& header : location->Headers) {
      if (header.rfind("x-amz-content-sha256:", 0) != 0) headers.push_back(header);
    }
    EXPECT_EQ(headers, c.headers) << c.url;
    // The sizes are equal just when the loop above dropped nothing, so this demands a payload hash
    // on signed requests and forbids it on unsigned ones.
    EXPECT_EQ(headers.size() == location->Headers.size(), c.sigv4.empty()) << "the payload hash goes with a signature";
  }
}

class S3ServerTest : public ServedFolderTest {
 protected:
  const std::string Bytes = SomeBytes(3000);
  const std::string Served = Serve("eodata/Sentinel-2/B04.jp2", Bytes);
  const std::string Url = "s3://eodata/Sentinel-2/B04.jp2";

  TVariables PathStyle(std::map<std::string, std::string> more) const {
    more.insert({{"AWS_S3_ENDPOINT", "127.0.0.1:" + std::to_string(Server.Port())},
                 {"AWS_HTTPS", "NO"},
                 {"AWS_VIRTUAL_HOSTING", "FALSE"}});
    return Only(more);
  }
};

TEST_F(S3ServerTest, ReadsPathStyleSignedOrAnonymous) {
  // The first case has both keys set and still expects no header: AWS_NO_SIGN_REQUEST outranks
  // them.
  const struct {
    std::map<std::string, std::string> variables;
    std::string authorization;  // how the request's header starts
  } cases[] = {
      {{{"AWS_NO_SIGN_REQUEST", "YES"}, {"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s3cr3t-value"}}, ""},
      {{}, ""},
      {{{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s3cr3t-value"}, {"AWS_REGION", "eu-central-1"}},
       "AWS4-HMAC-SHA256 Credential=AKID/"},
  };
  for (const auto& c : cases) {
    Server.Reset();
    const TScopedVariables scoped(PathStyle(c.variables));
    const auto file = Open(Url);
    ASSERT_TRUE(file) << Failure.Message;
    std::string got(Bytes.size(), '\0');
    EXPECT_EQ(file->ReadAt(0, got.data(), got.size()), Bytes.size());
    EXPECT_EQ(got, Bytes);
    const TServerStats stats = Server.Stats();
    // The 3000 bytes fit in the first 64 KiB block, which the open already fetched, so ReadAt adds
    // no request and Log[0] is the one to look at.
    ASSERT_EQ(stats.Log.size(), 1u);
    EXPECT_EQ(stats.Log[0].Path, "/eodata/Sentinel-2/B04.jp2");
    EXPECT_EQ(stats.Log[0].Authorization.substr(0, c.authorization.size()), c.authorization);
    // Needed beside the prefix check, which holds for any header when the expected prefix is
    // empty.
    EXPECT_EQ(stats.Log[0].Authorization.empty(), c.authorization.empty()) << stats.Log[0].Authorization;
    if (!c.authorization.empty()) {
      // The region from the variable must reach the credential scope of the signature. The secret
      // only goes into computing the HMAC, so it must not show up in the header.
      EXPECT_NE(stats.Log[0].Authorization.find("/eu-central-1/s3/aws4_request"), std::string::npos);
      EXPECT_EQ(stats.Log[0].Authorization.find("s3cr3t-value"), std::string::npos);
    }
  }
}

TEST_F(S3ServerTest, ARefusalSaysWhatToSet) {
  // `header` is what the server insists on, and a request without it is refused with 403. `hint`
  // is looked at only where `read` is false.
  const struct {
    std::string header;
    std::map<std::string, std::string> variables;
    bool read;
    std::string hint;
  } cases[] = {
      {"Authorization", {}, false, "the request was anonymous: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"},
      {"Authorization", {{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s3cr3t-value"}}, true, ""},
      {"x-amz-request-payer", {{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s3cr3t-value"}}, false,
       "set AWS_REQUEST_PAYER=requester for a requester-pays bucket, or AWS_NO_SIGN_REQUEST=YES"},
      {"x-amz-request-payer", {{"AWS_REQUEST_PAYER", "requester"}}, true, ""},
  };
  for (const auto& c : cases) {
    Server.Reset();
    Server.Require(c.header);
    const TScopedVariables scoped(PathStyle(c.variables));
    const bool read = Open(Url) != nullptr;
    EXPECT_EQ(read, c.read) << c.header << ": " << Failure.Message;
    if (read) continue;
    EXPECT_EQ(Failure.Message.rfind("cannot read " + Url + ": HTTP 403 (access denied); ", 0), 0u) << Failure.Message;
    EXPECT_NE(Failure.Message.find(c.hint), std::string::npos) << Failure.Message;
    EXPECT_EQ(Failure.Message.find("s3cr3t-value"), std::string::npos);
    EXPECT_FALSE(Failure.Temporary());
  }
}

}  // namespace
