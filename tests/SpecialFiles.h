// Files that are no plain files (named pipes, devices, folders, links) made in
// a test's folder, and a description of what a folder holds, for telling that
// a run left them as they were.
#pragma once

#include "TestFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

inline void MakeParentFolder(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  MakeParentFolder(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool MakeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
  return true;
}

inline void LinkTo(const std::string& target, const std::string& path) {
  MakeParentFolder(path);
  std::filesystem::create_symlink(target, path);
}

inline bool MakePipe(const std::string& path) {
  MakeParentFolder(path);
  return mkfifo(path.c_str(), 0644) == 0;
}

// A link at `path` to a null device. A fault that wrote through the link
// would rename a file over the device, which root may do in /dev: so root
// links to a device node of the test's own, made beside the link. False when
// root cannot make one (the system's /dev/null is then not put at risk).
inline bool MakeNullDeviceLink(const std::string& path) {
  std::string device = "/dev/null";
  if (geteuid() == 0) {
    device = path + ".device";
    MakeParentFolder(path);
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
  }
  LinkTo(device, path);
  return true;
}

inline std::string DescribeEntry(const std::filesystem::path& entry) {
  namespace fs = std::filesystem;
  switch (fs::symlink_status(entry).type()) {
    case fs::file_type::symlink:
      return "link to " + fs::read_symlink(entry).string();
    case fs::file_type::regular:
      // A digest keeps a failure's message short for files of a megabyte.
      return "file of " + std::to_string(fs::file_size(entry)) + " bytes, digest " +
             std::to_string(std::hash<std::string>{}(ReadWholeFile(entry.string())));
    case fs::file_type::directory:
      return "folder";
    case fs::file_type::fifo:
      return "named pipe";
    case fs::file_type::character:
    case fs::file_type::block:
      return "device";
    default:
      return "other";
  }
}

// Every entry under `folder`: links are described, not followed, and only
// regular files are read (opening a named pipe would block).
inline std::string FileTreeSnapshot(const std::string& folder) {
  std::vector<std::filesystem::path> entries{std::filesystem::recursive_directory_iterator(folder), {}};
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const auto& entry : entries) text += entry.string() + ": " + DescribeEntry(entry) + "\n";
  return text;
}
