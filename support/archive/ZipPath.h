// A band file inside a product zip is named by the zip's path, "/" and the
// entry's name: "/data/S2B_....zip/S2B_....SAFE/GRANULE/.../T33XWJ_..._B02_10m.jp2".
#pragma once

#include <optional>
#include <string>

namespace kel {

struct TZipMember {
  std::string Zip;    // the zip file's path
  std::string Entry;  // the entry's name inside it
};

// The zip and entry that `path` names: a leading part of it is an existing
// regular file whose name ends in ".zip" (any letter case) and more follows
// after the "/". None for anything else, and always for a path that exists
// as it is (a folder named "x.zip" holds plain files).
std::optional<TZipMember> ZipMemberOf(const std::string& path);

// Whether the name ends in ".zip", in any letter case.
bool HasZipExtension(const std::string& name);

}  // namespace kel
