// A zip's directory is read once for all who read the zip: the product
// reader, the header checks, each decoder of each band on each thread. A
// zip of a hundred thousand entries takes a good part of a second to open,
// and a run reads its product's members one after another, so the zips read
// last stay open for the next reader; a zip changed on disk is read anew.
#pragma once

#include "archive/ZipArchive.h"

#include <memory>
#include <string>

namespace kel {

// The zip at `path`, opened now or shared with those who opened it before.
// None, with `why` as TZipArchive::Open tells it, when it cannot be opened.
std::shared_ptr<const TZipArchive> OpenSharedZip(const std::string& path, std::string& why);

}  // namespace kel
