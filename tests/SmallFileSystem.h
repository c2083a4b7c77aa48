// A tiny file system of its own (tmpfs) that a test can fill up, mounted on a
// fresh folder and unmounted afterwards. Mounting needs privileges (CI runs
// as root); where it is refused, Why() says so and the test skips.
#pragma once

#include "TestFolder.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/mount.h>

class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", FFolder.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) FMounted = true;
    else FWhy = std::string("cannot mount a small tmpfs here (") + std::strerror(errno) + "), so a full disk cannot be made";
  }
  ~SmallFileSystem() {
    if (FMounted) umount2(FFolder.path().c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  const TestFolder& Folder() const { return FFolder; }
  std::string operator/(const std::string& name) const { return FFolder / name; }

 private:
  TestFolder FFolder;
  bool FMounted = false;
  std::string FWhy;
};
