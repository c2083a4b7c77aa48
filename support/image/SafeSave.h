// Writing an output file so that a failure never leaves a truncated file and
// never destroys an older file of that name: the content goes to a file
// beside the target that has no name while it is written (so a kill leaves
// nothing), which is flushed to disk, named and then renamed over the target.
#pragma once

#include "core/WorkMeter.h"
#include "image/SaveResult.h"

#include <functional>
#include <string>
#include <vector>

namespace kel {

// Writes the whole content to the temporary path it is given.
using TWriter = std::function<TSaveResult(const std::string& tempPath)>;

// Writes the file that `write` makes at the temporary path it is given (a
// /proc/self/fd path where the file system has unnamed files), then renames
// it to `target`. Fails, with the temporary file removed, any older
// `target` untouched and the reason in the result, when `write` fails or any
// step does. Refuses (writes nothing) when `target` is one of `inputs`, by
// name or as the same file on disk (a link, another spelling of the path).
// The hidden temporary name fits wherever `target`'s name fits. A cancel of
// `meter` seen when the content is written keeps the older target too.
TSaveResult SaveBesideThenRename(const std::string& target, const TWriter& write,
                                 const std::vector<std::string>& inputs = {}, const TWorkMeter& meter = {});

// The same for a writer that only tells whether it wrote: its failure's
// reason is the system error it left in errno, if any.
TSaveResult SaveBesideThenRename(const std::string& target, const std::function<bool(const std::string&)>& write,
                                 const std::vector<std::string>& inputs = {}, const TWorkMeter& meter = {});

}  // namespace kel
