// Which inputs are URLs, and where and how their bytes are fetched: an
// http(s) URL as it is, an s3:// one through the endpoint and credentials
// the environment names (S3Location.h). Planetary Computer hrefs get their
// signature later, when the file is opened (PcSigning.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kel {

// http://, https:// and s3://bucket/key.
bool IsRemoteUrl(const std::string& path);

struct TRemoteLocation {
  std::string Shown;  // the URL for messages: as given, a signature left out
  std::string Url;    // the http(s) URL fetched
  std::vector<std::string> Headers;
  std::string AwsSigV4;     // libcurl's CURLOPT_AWS_SIGV4, when requests are signed
  std::string Credentials;  // "key:secret" for the signature; never shown
  bool S3 = false;
};

// Where `url` is fetched; none, with `why`, when it cannot be read.
std::optional<TRemoteLocation> LocateRemote(const std::string& url, std::string& why);

// The URL without a query that holds a signature, for messages.
std::string ShownUrl(const std::string& url);

}  // namespace kel
