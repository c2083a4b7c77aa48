/*
 * Builds one libcurl share handle on first use and hands the same one to every caller, with a
 * mutex for each kind of shared data.
 */
#include "sources/CurlShare.h"

#include <curl/curl.h>

#include <mutex>

namespace kel {
namespace {

std::mutex Locks[CURL_LOCK_DATA_LAST];

void Lock(CURL*, curl_lock_data data, curl_lock_access, void*) { Locks[data].lock(); }

void Unlock(CURL*, curl_lock_data data, void*) { Locks[data].unlock(); }

CURLSH* MakeShare() {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Unlock);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  return share;
}

}  // namespace

void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void* SharedCurlState() {
  // Goes first because curl_global_init has to precede the share handle; the static then makes
  // that handle once even when threads race.
  StartCurl();
  static CURLSH* const share = MakeShare();  // lives as long as the process
  return share;
}

}  // namespace kel
