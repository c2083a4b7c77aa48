// libcurl made ready once per process, and what all transfers share: host
// names looked up and TLS sessions, so the second band file on a host costs
// neither a lookup nor a full handshake. Connections themselves are not
// shared: libcurl does not support sharing them between threads.
#pragma once

namespace kel {

// libcurl's global start, once, whichever thread asks first.
void StartCurl();

// The share handle (a CURLSH*) to set on every easy handle.
void* SharedCurlState();

}  // namespace kel
