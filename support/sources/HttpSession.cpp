/*
 * Runs one GET at a time on an easy handle that is kept between requests and driven by a multi
 * handle. Get makes a TTransfer on its stack, Prepare points libcurl's callbacks at it, Run
 * attaches the easy handle and lets Pump drive it, and the response is moved out to the caller. A
 * body over its limit, a cancel and a stall each set End themselves. Run keeps that verdict over
 * libcurl's result code, unless the multi handle itself failed.
 */
#include "sources/HttpSession.h"

#include "sources/CurlShare.h"
#include "sources/RemoteCancel.h"

#include <curl/curl.h>

#include <cstring>

namespace kel {
namespace {

constexpr int kPollMilliseconds = 40;
constexpr long kMaxRedirects = 5;

bool HeaderIs(const char* line, std::size_t size, const char* name) {
  const std::size_t length = std::strlen(name);
  // The line is not null-terminated, so its size is tested before line[length] is read; the colon
  // keeps a longer name with the same start from matching.
  return size > length && strncasecmp(line, name, length) == 0 && line[length] == ':';
}

std::string Trimmed(const char* text, std::size_t size) {
  std::string value(text, size);
  const std::size_t first = value.find_first_not_of(" \t");
  const std::size_t last = value.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? "" : value.substr(first, last - first + 1);
}

}  // namespace

struct THttpSession::TTransfer {
  THttpResponse Response;
  std::size_t BodyLimit = 0;
  curl_slist* Headers = nullptr;
  char Error[CURL_ERROR_SIZE] = {};
  // Starts when the transfer is made, so a server that never sends a byte counts as stalled too.
  std::chrono::steady_clock::time_point LastByte = std::chrono::steady_clock::now();

  ~TTransfer() { curl_slist_free_all(Headers); }

  static std::size_t Write(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<TTransfer*>(self);
    const std::size_t bytes = size * count;
    transfer.LastByte = std::chrono::steady_clock::now();
    // A chunk that would pass the limit is refused whole: with a limit of 100 and 90 bytes held,
    // 11 more leave the body at 90. Returning 0 makes libcurl stop with a write error.
    if (transfer.BodyLimit && transfer.Response.Body.size() + bytes > transfer.BodyLimit) {
      transfer.Response.End = THttpResponse::EEnd::TooLong;
      return 0;
    }
    transfer.Response.Body.append(data, bytes);
    return bytes;
  }

  // Every response of a redirect chain starts over: only the last counts.
  static std::size_t Header(char* line, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<TTransfer*>(self);
    const std::size_t bytes = size * count;
    transfer.LastByte = std::chrono::steady_clock::now();
    if (bytes >= 5 && std::strncmp(line, "HTTP/", 5) == 0) transfer.Response.ContentRange.clear();
    // 14 is the 13 characters of the name and its colon, which HeaderIs has just found within the
    // line.
    if (HeaderIs(line, bytes, "content-range")) transfer.Response.ContentRange = Trimmed(line + 14, bytes - 14);
    return bytes;
  }
};

THttpSession::THttpSession(THttpLimits limits) : FLimits(std::move(limits)) {
  StartCurl();
  FEasy = curl_easy_init();
  FMulti = curl_multi_init();
  for (const std::string& pin : FLimits.Resolve) FResolve = curl_slist_append(static_cast<curl_slist*>(FResolve), pin.c_str());
}

THttpSession::~THttpSession() {
  curl_easy_cleanup(static_cast<CURL*>(FEasy));
  curl_multi_cleanup(static_cast<CURLM*>(FMulti));
  // Freed after the easy handle that was given the list.
  curl_slist_free_all(static_cast<curl_slist*>(FResolve));
}

void THttpSession::Prepare(const THttpRequest& request, TTransfer& transfer) {
  CURL* easy = static_cast<CURL*>(FEasy);
  // Drops the last request's options, such as its range, signature and headers, but leaves open
  // connections alone. Whatever a request needs must therefore be set again below.
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(SharedCurlState()));
  curl_easy_setopt(easy, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quillmark/" QUILLMARK_VERSION);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which do not suit a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FLimits.ConnectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.Error);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TTransfer::Header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  for (const std::string& header : request.Headers) transfer.Headers = curl_slist_append(transfer.Headers, header.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.Headers);
  if (FResolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, static_cast<curl_slist*>(FResolve));
  // Both ends are inclusive: 0 and 99 become "0-99", which is 100 bytes.
  if (request.Range) {
    const std::string range = std::to_string(request.Range->first) + "-" + std::to_string(request.Range->second);
    curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());  // copied by libcurl
  }
  // libcurl takes the signing keys from the user and password option, so the two are set together.
  if (!request.AwsSigV4.empty()) {
    curl_easy_setopt(easy, CURLOPT_AWS_SIGV4, request.AwsSigV4.c_str());
    curl_easy_setopt(easy, CURLOPT_USERPWD, request.Credentials.c_str());
  }
  transfer.BodyLimit = request.BodyLimit;
}

// Drives the transfer until it ends, is cancelled or stalls; false when
// libcurl itself fails.
bool THttpSession::Pump(TTransfer& transfer) {
  CURLM* multi = static_cast<CURLM*>(FMulti);
  THttpResponse& response = transfer.Response;
  int running = 1;
  while (true) {
    const CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) {
      response.NetworkReason = curl_multi_strerror(code);
      return false;
    }
    // Asked before the cancel and stall tests, so a transfer that has just finished keeps its
    // result.
    if (!running) return true;
    if (RemoteReadCancelled()) {
      response.End = THttpResponse::EEnd::Cancelled;
      return true;
    }
    // Each header line and body chunk moves LastByte, so this bounds silence and not the whole
    // duration: a slow but steady download goes on.
    if (std::chrono::steady_clock::now() - transfer.LastByte > FLimits.StallTimeout) {
      response.End = THttpResponse::EEnd::Stalled;
      return true;
    }
    // Returns early when a socket is ready, and after 40 ms at the latest, so the cancel question
    // is asked again.
    curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
}

void THttpSession::Run(TTransfer& transfer) {
  CURLM* multi = static_cast<CURLM*>(FMulti);
  CURL* easy = static_cast<CURL*>(FEasy);
  THttpResponse& response = transfer.Response;
  curl_multi_add_handle(multi, easy);
  const bool pumped = Pump(transfer);
  int left = 0;
  // Read before the handle is removed, since its message does not outlive that. A cancelled or
  // stalled transfer has no such message, and its CurlCode stays 0.
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) response.CurlCode = message->data.result;
  }
  // Also what halts a transfer that Pump gave up midway.
  curl_multi_remove_handle(multi, easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.Status);
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &response.SystemError);
  if (!pumped) {
    response.End = THttpResponse::EEnd::NetworkError;
    response.CurlCode = CURLE_FAILED_INIT;
  } else if (response.End == THttpResponse::EEnd::Complete && response.CurlCode != CURLE_OK) {
    // Reached only when nothing here ended the transfer: a body cut at its limit has a libcurl
    // error as well, but stays TooLong.
    response.End = THttpResponse::EEnd::NetworkError;
    response.NetworkReason = transfer.Error[0] ? transfer.Error : curl_easy_strerror(CURLcode(response.CurlCode));
  }
}

THttpResponse THttpSession::Get(const THttpRequest& request) {
  TTransfer transfer;
  Prepare(request, transfer);
  Run(transfer);
  return std::move(transfer.Response);
}

}  // namespace kel
