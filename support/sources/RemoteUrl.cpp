/*
 * Recognises remote URLs by scheme, in any letter case, and turns them into locations to fetch,
 * leaving s3 ones to LocateS3.
 */
#include "sources/RemoteUrl.h"

#include "sources/S3Location.h"

#include <algorithm>
#include <cctype>

namespace kel {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  // Only `text` is lowered, so `start` must be given in lower case.
  return text.size() >= start.size() &&
         std::equal(start.begin(), start.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

bool IsRemoteUrl(const std::string& path) {
  return StartsWithNoCase(path, "http://") || StartsWithNoCase(path, "https://") || StartsWithNoCase(path, "s3://");
}

std::string ShownUrl(const std::string& url) {
  // The whole query goes, not just the signature: "a.tif?v=1&sig=x" is shown as "a.tif?(signature
  // left out)".
  const std::size_t query = url.find('?');
  if (query == std::string::npos || url.find("sig=", query) == std::string::npos) return url;
  return url.substr(0, query) + "?(signature left out)";
}

std::optional<TRemoteLocation> LocateRemote(const std::string& url, std::string& why) {
  // Tested first, since IsRemoteUrl accepts s3 URLs too.
  if (StartsWithNoCase(url, "s3://")) return LocateS3(url, why);
  if (!IsRemoteUrl(url)) {
    why = "not an http(s) or s3 URL";
    return std::nullopt;
  }
  TRemoteLocation location;
  location.Shown = ShownUrl(url);
  location.Url = url;
  return location;
}

}  // namespace kel
