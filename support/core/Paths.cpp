#include "core/Paths.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

std::string::size_type FindNoCase(const std::string& text, const std::string& token) {
  if (token.empty()) return std::string::npos;
  const auto found = std::search(text.begin(), text.end(), token.begin(), token.end(),
                                 [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
  return found == text.end() ? std::string::npos : static_cast<std::string::size_type>(found - text.begin());
}

}  // namespace

std::string ReplaceFirstNoCase(const std::string& path, const std::string& token, const std::string& replacement) {
  const auto at = FindNoCase(path, token);
  if (at == std::string::npos) return path;
  return path.substr(0, at) + replacement + path.substr(at + token.size());
}

std::string ReplaceFirstInFileName(const std::string& path, const std::string& token, const std::string& replacement) {
  return FolderOf(path) + ReplaceFirstNoCase(FileNameOf(path), token, replacement);
}

bool ContainsNoCase(const std::string& text, const std::string& token) {
  return FindNoCase(text, token) != std::string::npos;
}

std::string FileNameOf(const std::string& path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string InFolder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return path;
  return folder + (folder.back() == '/' ? "" : "/") + FileNameOf(path);
}

std::string AboutFile(const std::string& path, const std::string& reason) {
  return reason.find(path) != std::string::npos ? reason : path + ": " + reason;
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return UpperAscii(c); });
  return text;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return LowerAscii(c); });
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Bytes compare unsigned, as std::string's own ordering does.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

std::string WithoutExtension(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string ExecutablePath() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ResolveNameCase(const std::string& path) {
  if (path.empty() || FileExists(path)) return path;
  const std::string folder = FolderOf(path);
  const std::string wanted = UpperAscii(FileNameOf(path));
  std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!listing) return path;
  std::string found;
  while (const dirent* entry = readdir(listing.get())) {
    if (UpperAscii(entry->d_name) != wanted) continue;
    if (!found.empty()) return path;  // more than one: no single file is meant
    found = folder + entry->d_name;
  }
  return found.empty() || !FileExists(found) ? path : found;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace kel
