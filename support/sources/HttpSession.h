// One HTTP GET at a time over libcurl, on a connection kept open between
// requests. The transfer runs in our own loop that wakes every few tens of
// milliseconds, so it ends promptly when the run is cancelled
// (RemoteCancel.h) or the server stops sending, even before the first byte.
// A body longer than the caller can use is cut off rather than received.
// Follows a few redirects, verifies TLS, names the project as User-Agent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel {

struct THttpLimits {
  std::chrono::milliseconds ConnectTimeout{15000};
  std::chrono::milliseconds StallTimeout{30000};  // no byte received for this long
  // libcurl's "host:port:address" pins; they join the host names that
  // the process's transfers share (CurlShare.h).
  std::vector<std::string> Resolve;
};

struct THttpRequest {
  std::string Url;
  std::vector<std::string> Headers;
  std::string AwsSigV4, Credentials;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> Range;  // first and last byte
  std::size_t BodyLimit = 0;                                      // 0: no limit
};

struct THttpResponse {
  enum class EEnd { Complete, NetworkError, Cancelled, Stalled, TooLong };
  EEnd End = EEnd::Complete;
  int CurlCode = 0;
  std::string NetworkReason;  // libcurl's words when End is NetworkError
  long SystemError = 0;       // the errno of a failed connection, if any
  long Status = 0;
  std::string ContentRange;  // of the last response
  std::string Body;
};

class THttpSession {
 public:
  explicit THttpSession(THttpLimits limits = {});
  ~THttpSession();
  THttpSession(const THttpSession&) = delete;
  THttpSession& operator=(const THttpSession&) = delete;

  THttpResponse Get(const THttpRequest& request);

 private:
  struct TTransfer;
  void Prepare(const THttpRequest& request, TTransfer& transfer);
  void Run(TTransfer& transfer);
  bool Pump(TTransfer& transfer);

  THttpLimits FLimits;
  void* FResolve = nullptr;  // FLimits.Resolve as libcurl's list
  void* FEasy;
  void* FMulti;
};

}  // namespace kel
