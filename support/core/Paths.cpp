/*
 * Splits, compares and resolves file paths, partly as plain text and partly by asking the file
 * system. The text half cuts a path at its last "/" and folds ASCII letters only, so byte offsets
 * stay the same before and after folding. The other half looks at the disk afresh on each call and
 * keeps nothing between calls, so an answer holds only for that moment. InputProblem builds on
 * NotARegularFile and picks its message by that function's exact wording, so the two change
 * together. SameFileOrPlace joins an inode comparison with a comparison of resolved names, which
 * also works for files not made yet.
 */
#include "core/Paths.h"

#include <cctype>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

// An empty token counts as not found; std::search would report a match at offset 0, and a
// replacement would then be put in front of the text. The offset is valid in the unfolded text
// because folding maps one byte to one byte.
std::string::size_type FindNoCase(const std::string& text, const std::string& token) {
  if (token.empty()) return std::string::npos;
  const auto found = std::search(text.begin(), text.end(), token.begin(), token.end(),
                                 [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
  return found == text.end() ? std::string::npos : static_cast<std::string::size_type>(found - text.begin());
}

// InputProblem compares against "a folder" word for word to let folders through, so that text
// cannot change here alone.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// The longest file name that the file system of `folder` takes.
std::size_t LongestNameIn(const std::string& folder) {
  // pathconf gives -1 both for a failure, such as a missing folder, and for no fixed limit; 255
  // stands in for either.
  const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : 255;
}

// 64-bit FNV-1a, as 16 hexadecimal digits: the same on every run and machine.
std::string Digest(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  // Sixteen digits and the closing zero byte.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return digits;
}

// A relative name is looked for from the working folder, which the user
// may not have in mind (a list's names are not taken from the list's folder).
std::string WhereLookedFor(const std::string& path) {
  if (path.empty() || path[0] == '/') return {};
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? std::string() : " (looked for " + absolute.string() + ")";
}

}  // namespace

std::string ReplaceFirstNoCase(const std::string& path, const std::string& token, const std::string& replacement) {
  const auto at = FindNoCase(path, token);
  if (at == std::string::npos) return path;
  return path.substr(0, at) + replacement + path.substr(at + token.size());
}

std::string ReplaceFirstInFileName(const std::string& path, const std::string& token, const std::string& replacement) {
  // Both parts are cut at the same last "/", so together they give back the path exactly, and a
  // path without a match comes out unchanged.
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

std::string WithoutFolder(std::string text, const std::string& folder) {
  if (folder.empty()) return text;
  // The search resumes where the text was cut, so two mentions in a row both go. It never steps
  // back, so a mention formed by joining the two sides of a cut stays.
  for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) text.erase(at, folder.size());
  return text;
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

// A plain range test, unlike toupper, does not depend on the locale and accepts negative char
// values, which UTF-8 bytes can be.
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
  // The sizes must be compared first: this form of std::equal reads as many characters of b as a
  // has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Bytes compare unsigned, as std::string's own ordering does.
bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

// Takes a bare name, not a path: in "dir.d/file" the last dot belongs to the folder, and the
// result would be "dir".
std::string WithoutExtension(const std::string& fileName) {
  const auto dot = fileName.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

std::string ExecutablePath() {
  char buffer[4096];
  // readlink writes no closing zero byte, so the string is built from the returned length.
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
  // The listing also holds folders and other entries, so the match must still prove to be a
  // regular file.
  return found.empty() || !FileExists(found) ? path : found;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ResolvedPlace(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path place = fs::absolute(path, error);
  // Links in the last position are followed by hand because weakly_canonical resolves only what
  // exists and would keep a dangling link under its own name. The limit of 40 hops ends a loop of
  // links.
  for (int hops = 0; hops < 40 && !error && fs::is_symlink(fs::symlink_status(place, error)); ++hops) {
    const fs::path target = fs::read_symlink(place, error);
    // A relative target counts from the link's own folder: /a/link to ../b/f becomes /a/../b/f,
    // which the step after the loop tidies.
    place = target.is_absolute() ? target : place.parent_path() / target;
  }
  const fs::path resolved = fs::weakly_canonical(place, error);
  // When the file system cannot resolve the place, "." and ".." are taken out by text alone, so
  // there is still a name to compare.
  return (error ? place.lexically_normal() : resolved).string();
}

bool SameFileOrPlace(const std::string& a, const std::string& b) {
  // The inode test finds hard links, whose resolved names differ; the place test covers files that
  // do not exist yet, where stat has nothing to compare.
  return SameFile(a, b) || ResolvedPlace(a) == ResolvedPlace(b);
}

std::optional<std::string> NotARegularFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISREG(info.st_mode) ? std::nullopt : std::optional(KindOf(info.st_mode));
  if (errno == ENOENT || errno == ENOTDIR) return "no such file";
  if (errno == ELOOP) return "a link loop";
  return std::string("out of reach: ") + std::strerror(errno);
}

bool NamesUrl(const std::string& path) {
  const std::size_t scheme = path.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (std::size_t i = 0; i < scheme; ++i)
    if (!std::isalnum(static_cast<unsigned char>(path[i])) && path[i] != '+' && path[i] != '-') return false;
  return true;
}

std::optional<std::string> InputProblem(const std::string& path) {
  if (NamesUrl(path)) return std::nullopt;  // read where it is; the run tells what fails
  const std::optional<std::string> kind = NotARegularFile(path);
  if (!kind || *kind == "a folder") return std::nullopt;
  if (*kind == "no such file") return "No such file: " + path + WhereLookedFor(path);
  // Drops the 14 characters of "out of reach: " and keeps the system's reason.
  if (kind->rfind("out of reach", 0) == 0) return "Cannot read " + path + ": " + kind->substr(14);
  return "Not a regular file: " + path + " is " + *kind;
}

std::string HiddenNameBeside(const std::string& path, const std::string& suffix) {
  const std::string folder = FolderOf(path), name = FileNameOf(path);
  const std::size_t longest = LongestNameIn(folder);
  // The 1 is for the leading dot.
  if (1 + name.size() + suffix.size() <= longest) return folder + "." + name + suffix;
  const std::string tag = "~" + Digest(name);
  const std::size_t room = 1 + tag.size() + suffix.size();
  // With a limit of 255 and the suffix ".lock", room is 1 + 17 + 5 = 23, so up to 232 bytes of the
  // name stay and the whole is 255 again. If the fixed parts alone reach the limit, nothing of the
  // name is kept.
  std::size_t keep = std::min(name.size(), longest > room ? longest - room : 0);
  // Not inside a UTF-8 character: the name stays readable.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return folder + "." + name.substr(0, keep) + tag + suffix;
}

}  // namespace kel
