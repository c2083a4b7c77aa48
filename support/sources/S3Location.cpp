/*
 * Builds the HTTP request for an s3 URL from environment variables, which are read again for each
 * location. LocateS3 splits bucket and key, forms the URL and lets Sign add credentials;
 * S3AccessHint later tells from the location whether it was signed.
 */
#include "sources/S3Location.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kel {
namespace {

// A variable set to an empty string counts as unset and gives the fallback.
std::string Variable(const char* name, const std::string& fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

bool IsYes(const std::string& value) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "yes" || lower == "true" || lower == "on" || lower == "1";
}

// Keys keep their slashes; anything outside the unreserved characters is
// escaped, as the signature's canonical path expects.
std::string EscapedKey(const std::string& key) {
  static const char* hex = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      escaped += static_cast<char>(c);
    } else {
      // Works byte by byte, high half first: a space (0x20) becomes %20, and a character of two
      // UTF-8 bytes becomes two escapes. A '%' is escaped as well, so keys are expected unescaped.
      escaped += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return escaped;
}

std::string Region() { return Variable("AWS_REGION", Variable("AWS_DEFAULT_REGION", "us-east-1")); }

void Sign(TRemoteLocation& location) {
  const std::string key = Variable("AWS_ACCESS_KEY_ID"), secret = Variable("AWS_SECRET_ACCESS_KEY");
  // Leaving early keeps AwsSigV4 empty, which is how S3AccessHint recognises an anonymous request.
  if (IsYes(Variable("AWS_NO_SIGN_REQUEST")) || key.empty() || secret.empty()) return;
  location.AwsSigV4 = "aws:amz:" + Region() + ":s3";
  location.Credentials = key + ":" + secret;
  // S3 wants the payload's hash; a GET has none, and libcurl signs the hash
  // of an empty body.
  location.Headers.push_back("x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string session = Variable("AWS_SESSION_TOKEN");
  // Temporary keys come with a session token, which S3 requires beside the signature.
  if (!session.empty()) location.Headers.push_back("x-amz-security-token: " + session);
}

}  // namespace

std::optional<TRemoteLocation> LocateS3(const std::string& url, std::string& why) {
  // The caller must have checked the prefix, in any letter case, as LocateRemote does.
  const std::string path = url.substr(5);  // after "s3://"
  const std::size_t slash = path.find('/');
  if (slash == 0 || slash == std::string::npos || slash + 1 == path.size()) {
    why = "an s3 URL names a bucket and a key: s3://bucket/key";
    return std::nullopt;
  }
  const std::string bucket = path.substr(0, slash), key = EscapedKey(path.substr(slash + 1));
  const std::string endpoint = Variable("AWS_S3_ENDPOINT", "s3.amazonaws.com");
  // Any value that IsYes does not accept selects plain http.
  const std::string scheme = IsYes(Variable("AWS_HTTPS", "YES")) ? "https://" : "http://";
  const bool virtualHosting = IsYes(Variable("AWS_VIRTUAL_HOSTING", "TRUE"));
  TRemoteLocation location;
  location.Shown = url;
  location.S3 = true;
  // The bucket goes into the host name or, for endpoints that do not serve that form, into the
  // path: bucket.host/key or host/bucket/key.
  location.Url = virtualHosting ? scheme + bucket + "." + endpoint + "/" + key : scheme + endpoint + "/" + bucket + "/" + key;
  const std::string payer = Variable("AWS_REQUEST_PAYER");
  if (!payer.empty()) location.Headers.push_back("x-amz-request-payer: " + payer);
  Sign(location);
  return location;
}

std::string S3AccessHint(const TRemoteLocation& location) {
  if (location.AwsSigV4.empty()) {
    return "the request was anonymous: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (and AWS_SESSION_TOKEN "
           "for temporary keys), or AWS_REQUEST_PAYER=requester for a requester-pays bucket";
  }
  return "check AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY and AWS_REGION, set AWS_REQUEST_PAYER=requester for a "
         "requester-pays bucket, or AWS_NO_SIGN_REQUEST=YES for a public one";
}

}  // namespace kel
