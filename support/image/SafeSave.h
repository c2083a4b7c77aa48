// Writing an output file so that a failure never leaves a truncated file and
// never destroys an older file of that name: the content goes to a file
// beside the target that has no name while it is written (so a kill leaves
// nothing), which is flushed to disk, named and then renamed over the target.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kel {

// Called once the new file is complete and on disk, just before it is
// renamed over the target: what goes with the older target (its side files)
// is taken away then, so a failed write leaves all of it as it was. False
// stops the save, the older target kept.
using TBeforeRename = std::function<bool()>;

// Writes the file that `write` makes at the temporary path it is given (a
// /proc/self/fd path where the file system has unnamed files), then renames
// it to `target`. Returns false, with the temporary file removed and
// any older `target` untouched, when `write` returns false or any step fails.
// Refuses (returns false, writes nothing) when `target` is one of `inputs`,
// by name or as the same file on disk (a link, another spelling of the path).
bool SaveBesideThenRename(const std::string& target, const std::function<bool(const std::string& tempPath)>& write,
                          const std::vector<std::string>& inputs = {}, const TBeforeRename& beforeRename = {});

}  // namespace kel
