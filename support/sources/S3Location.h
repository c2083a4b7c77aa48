// s3://bucket/key as an http(s) request, set up from the variables that GDAL
// and the AWS tools read, so one environment serves both:
//   AWS_S3_ENDPOINT      host[:port], default s3.amazonaws.com
//   AWS_HTTPS            YES (default) or NO for plain http
//   AWS_VIRTUAL_HOSTING  TRUE (default): bucket.host/key; FALSE: host/bucket/key
//   AWS_REGION, AWS_DEFAULT_REGION   default us-east-1
//   AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN
//   AWS_REQUEST_PAYER    requester, for requester-pays buckets
//   AWS_NO_SIGN_REQUEST  YES: anonymous even when keys are set
// Requests are signed (SigV4, by libcurl) when both keys are set, and
// anonymous otherwise.
#pragma once

#include "sources/RemoteUrl.h"

#include <optional>
#include <string>

namespace kel {

std::optional<TRemoteLocation> LocateS3(const std::string& url, std::string& why);

// What to set when S3 refuses access (HTTP 403) to `location`.
std::string S3AccessHint(const TRemoteLocation& location);

}  // namespace kel
