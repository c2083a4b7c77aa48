// Turns on reading band files by URL in this process: GDAL's /vsiremote/
// (GdalRemote.h) and TInputBytes::Open (archive/InputBytes.h) for the
// JPEG 2000 reader, both through one reader (RemoteFile.h). Call once at
// start, before any input is opened; calling again does nothing.
#pragma once

#include "archive/InputBytes.h"

#include <memory>
#include <string>

namespace kel {

void InstallRemoteReading();

// The bytes of a URL as an input; none, with `why`, when it cannot be read.
std::unique_ptr<TInputBytes> OpenRemoteInput(const std::string& url, std::string& why);

}  // namespace kel
