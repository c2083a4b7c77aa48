/*
 * Splits a path that does not exist as it stands into a zip file and an entry name, by testing its
 * leading parts against the file system.
 */
#include "archive/ZipPath.h"

#include <cctype>

#include <sys/stat.h>

namespace kel {
namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool HasZipExtension(const std::string& name) {
  static const char kExtension[] = ".zip";
  const std::size_t length = sizeof kExtension - 1;
  if (name.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - length + i])) != kExtension[i]) return false;
  return true;
}

std::optional<TZipMember> ZipMemberOf(const std::string& path) {
  // The common case, a plain file, costs one stat.
  if (path.empty() || Exists(path)) return std::nullopt;
  // The shortest fitting part wins: "/d/a.zip/S/b.jp2" tries "/d", then "/d/a.zip", and gives the
  // entry "S/b.jp2". A path ending in the slash after the zip gives none, so Entry is not empty.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos && slash + 1 < path.size();
       slash = path.find('/', slash + 1)) {
    const std::string leading = path.substr(0, slash);
    if (HasZipExtension(leading) && IsRegularFile(leading)) return TZipMember{leading, path.substr(slash + 1)};
  }
  return std::nullopt;
}

}  // namespace kel
