/*
 * Adds a collection's SAS token to the URL of an Azure blob. SignPcHref looks for a kept token
 * under the API address with the collection; when there is none, or it is about to expire,
 * FetchToken asks the API with retries and ReadToken checks each answer. Tokens and noted
 * collections are separate maps, each with its own mutex. No lock is held during the request, so
 * threads that miss together may each fetch a token, and the last one stored stays.
 */
#include "sources/PcSigning.h"

#include <cpl_json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

namespace kel {
namespace {

using TClock = std::chrono::system_clock;

constexpr auto kRenewBefore = std::chrono::minutes(2);
constexpr auto kKeepUndated = std::chrono::minutes(10);  // a token whose expiry we cannot read
constexpr std::size_t kMaxAnswer = 64 * 1024;

struct TToken {
  std::string Query;
  TClock::time_point Expiry;
};

std::mutex TokensMutex;
std::map<std::string, TToken> Tokens;  // by API and collection

std::string HostOf(const std::string& url) {
  const std::size_t start = url.find("://");
  if (start == std::string::npos) return "";
  // A port, path, query or fragment ends the name. The lower case made below lets NeedsPcToken
  // compare its suffix whatever the URL's case.
  const std::size_t end = url.find_first_of(":/?#", start + 3);
  std::string host = url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  return host;
}

std::string SasApi() {
  const char* api = std::getenv("PC_SAS_API");
  // An unset and an empty variable both give the default.
  return api && *api ? api : "https://planetarycomputer.microsoft.com/api/sas/v1/token";
}

TClock::time_point ExpiryOf(const std::string& text) {
  std::tm time{};
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &time.tm_year, &time.tm_mon, &time.tm_mday, &time.tm_hour,
                  &time.tm_min, &time.tm_sec) != 6) {
    return TClock::now() + kKeepUndated;
  }
  // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. timegm reads
  // the result as UTC, and text after the seconds is ignored.
  time.tm_year -= 1900;
  time.tm_mon -= 1;
  return TClock::from_time_t(timegm(&time));
}

TAttempt ReadToken(const THttpResponse& response, TToken& token) {
  TAttempt verdict = JudgeTransfer(response, 0);
  if (verdict.Outcome != TAttempt::EOutcome::Done) return verdict;
  CPLJSONDocument document;
  const std::string& body = response.Body;
  // Tested first, so an answer cut at kMaxAnswer is never parsed.
  if (response.End == THttpResponse::EEnd::TooLong ||
      !document.LoadMemory(reinterpret_cast<const GByte*>(body.data()), static_cast<int>(body.size())) ||
      document.GetRoot().GetString("token").empty()) {
    return Failed(TAttempt::EOutcome::Lasting, "the SAS API's answer holds no token");
  }
  token.Query = document.GetRoot().GetString("token");
  token.Expiry = ExpiryOf(document.GetRoot().GetString("msft:expiry"));
  return verdict;
}

bool FetchToken(const std::string& api, const THttpLimits& limits, const TRetryPolicy& policy, TToken& token,
                const std::string& shownHref, TRemoteFailure& failure) {
  THttpSession session(limits);
  THttpRequest request;
  request.Url = api;
  request.BodyLimit = kMaxAnswer;
  const TAttempt outcome = Retrying(policy, [&] { return ReadToken(session.Get(request), token); });
  if (outcome.Outcome == TAttempt::EOutcome::Done) return true;
  const TRemoteFailure asked = FailureOf(outcome, api);
  // Keeps the kind of the API's failure but reports it against the href the caller asked for, with
  // the API named in the reason.
  failure = RemoteFailure(asked.Kind, shownHref, "no SAS token from " + api + ": " + asked.Reason);
  return false;
}

std::optional<TToken> CachedToken(const std::string& key) {
  const std::lock_guard<std::mutex> lock(TokensMutex);
  const auto found = Tokens.find(key);
  // A token expiring at 12:00 is handed out until 11:58, which leaves time for the reads that use
  // it. An undated one, given ten minutes, serves for eight.
  if (found == Tokens.end() || found->second.Expiry - kRenewBefore < TClock::now()) return std::nullopt;
  return found->second;
}

std::mutex NotedMutex;
std::map<std::string, std::string> Noted;  // collection by href

}  // namespace

void NoteHrefCollection(const std::string& href, const std::string& collection) {
  const std::lock_guard<std::mutex> lock(NotedMutex);
  Noted[href] = collection;
}

std::string NotedCollection(const std::string& href) {
  const std::lock_guard<std::mutex> lock(NotedMutex);
  const auto found = Noted.find(href);
  return found == Noted.end() ? "" : found->second;
}

bool NeedsPcToken(const std::string& url) {
  const std::string host = HostOf(url);
  const std::string suffix = ".blob.core.windows.net";
  // The strict size test asks for an account name before the suffix and keeps the subtraction from
  // wrapping on short hosts.
  const bool blob = host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
  const std::size_t query = url.find('?');
  // "sig=" counts only after the question mark, so a path that contains it still needs a token.
  return blob && (query == std::string::npos || url.find("sig=", query) == std::string::npos);
}

bool SignPcHref(TRemoteLocation& location, const std::string& collection, const THttpLimits& limits,
                const TRetryPolicy& policy, TRemoteFailure& failure) {
  const std::string api = SasApi() + "/" + collection;
  std::optional<TToken> token = CachedToken(api);
  if (!token) {
    token.emplace();
    if (!FetchToken(api, limits, policy, *token, location.Shown, failure)) return false;
    const std::lock_guard<std::mutex> lock(TokensMutex);
    Tokens[api] = *token;
  }
  // "a.tif" becomes "a.tif?" and the token; "a.tif?x=1" becomes "a.tif?x=1&" and the token.
  location.Url += (location.Url.find('?') == std::string::npos ? "?" : "&") + token->Query;
  return true;
}

}  // namespace kel
