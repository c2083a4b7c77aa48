// Writing an output file so that a failure never leaves a truncated file and
// never destroys an older file of that name: the content goes to a temporary
// file beside the target, which is flushed to disk and then renamed over it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kel {

// Writes the file that `write` makes at the temporary path it is given, then
// renames it to `target`. Returns false, with the temporary file removed and
// any older `target` untouched, when `write` returns false or any step fails.
// Refuses (returns false, writes nothing) when `target` is one of `inputs`.
bool SaveBesideThenRename(const std::string& target, const std::function<bool(const std::string& tempPath)>& write,
                          const std::vector<std::string>& inputs = {});

}  // namespace kel
