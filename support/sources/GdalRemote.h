// GDAL reads URLs through our reader (RemoteFile.h) rather than its own
// /vsicurl/, which gives up on a cut body as if the file were corrupt and
// cannot be cancelled: "/vsiremote/" + URL is a read-only GDAL file
// system. It never lists folders and tells GDAL a file has no side files,
// so opening a COG costs no probes for .aux.xml, .ovr or .msk files
// (GDAL_DISABLE_READDIR_ON_OPEN need not be set for these paths).
// Failures reach GDAL's error handler with the reader's message, and
// LastRemoteFailure() (RemoteFailure.h) tells whether they may pass.
#pragma once

#include <string>

namespace kel {

// Installs "/vsiremote/" once per process, whichever thread asks first.
void InstallGdalRemote();

// The GDAL path of `url`: "/vsiremote/" + url.
std::string RemoteGdalPath(const std::string& url);

}  // namespace kel
