// Text rules on file paths shared by both programs.
#pragma once

#include <optional>
#include <string>

namespace kel {

// The path with the first occurrence of `token` replaced by `replacement`;
// letters compare without regard to case, the replacement goes in as written.
// The search covers the whole path, folders included. No occurrence: unchanged.
std::string ReplaceFirstNoCase(const std::string& path, const std::string& token, const std::string& replacement);

// The same replacement inside the file-name part of a "/" path only: a folder
// that happens to hold a band code keeps its name, so a set never reaches
// into another folder.
std::string ReplaceFirstInFileName(const std::string& path, const std::string& token, const std::string& replacement);

// True when `text` holds `token`, letters compared without regard to case.
bool ContainsNoCase(const std::string& text, const std::string& token);

// The name part of a path, without its folder.
std::string FileNameOf(const std::string& path);

// The folder part of a path, ending in "/", or empty.
std::string FolderOf(const std::string& path);

// `text` with every mention of `folder` (ending in "/") taken out, so that
// the paths it names read as file names; unchanged when `folder` is empty.
std::string WithoutFolder(std::string text, const std::string& folder);

// The path's file name in `folder` (with or without its closing "/");
// the path unchanged when `folder` is empty.
std::string InFolder(const std::string& path, const std::string& folder);

// `reason` as said of the file at `path`: "path: reason", unless the reason
// names the path already.
std::string AboutFile(const std::string& path, const std::string& reason);

// True when a folder (following links) exists at the path.
bool FolderExists(const std::string& path);

// Letter case, ASCII letters only; other bytes (UTF-8 included) unchanged.
char UpperAscii(char c);
std::string UpperAscii(std::string text);
char LowerAscii(char c);
std::string LowerAscii(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);
// Orders as both texts in lower case would: "_" sorts before letters.
bool LessNoCase(const std::string& a, const std::string& b);

// The file name without its last extension (".jp2"); a name whose only dot
// leads it (".profile") is all name.
std::string WithoutExtension(const std::string& fileName);

// The full path of the running program file; empty when it cannot be read.
std::string ExecutablePath();

// True when a regular file (following links) exists at the path.
bool FileExists(const std::string& path);

// The name of the existing file that `path` means on a file system that
// ignores letter case: `path` itself when it exists, else the one entry of its
// folder whose name equals its name but for ASCII letter case, else `path`.
// Band names formed by replacing a band code ("B4.TIF" for "B3.tif") then find
// their files as they would on Windows.
std::string ResolveNameCase(const std::string& path);

// True when both names lead to the same file on disk (same device and inode),
// or are the same text.
bool SameFile(const std::string& a, const std::string& b);

// Where a file at `path` is, or would be made: absolute, its folders and
// every link on the way resolved, a dangling link followed to where it leads.
std::string ResolvedPlace(const std::string& path);

// SameFile, or, where no file is yet, the same place once folders and links
// are resolved: "sub/../a.jpg" and "a.jpg", or a link whose target is not
// there yet and the name it leads to.
bool SameFileOrPlace(const std::string& a, const std::string& b);

// What is at `path` when it is no regular file, links followed: "no such
// file", "a named pipe", "a device", "a folder", "a socket", "a link loop",
// or why it cannot be looked at; none for a regular file.
std::optional<std::string> NotARegularFile(const std::string& path);

// Why a command cannot take `path` as an input: "No such file: PATH" (a
// relative PATH followed by "(looked for /ABSOLUTE/PATH)"), or
// "Not a regular file: PATH is a named pipe" (a device, a socket, a link
// loop). None for a regular file and for a folder (which may be a product).
std::optional<std::string> InputProblem(const std::string& path);

// Whether `path` is a URL ("https://...", "s3://..."): a scheme of letters,
// digits, "+" and "-" before "://".
bool NamesUrl(const std::string& path);

// A hidden name beside `path` for a file that goes with it (a temporary
// file, a lock): "." + its name + `suffix`, in its folder. Where that is
// longer than the folder's file system allows a name to be, the name is cut
// short and a digest of the whole name follows, so that the hidden name
// fits whenever `path`'s own name does and is the same for the same name.
std::string HiddenNameBeside(const std::string& path, const std::string& suffix);

}  // namespace kel
