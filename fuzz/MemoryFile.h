// The fuzzer's bytes as a file with a path, held in memory (memfd), so that
// the readers under test open it as they open any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

class TMemoryFile {
 public:
  TMemoryFile(const std::uint8_t* data, std::size_t size) : FFd(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    for (std::size_t done = 0; FFd >= 0 && done < size;) {
      const ssize_t written = write(FFd, data + done, size - done);
      if (written <= 0) break;
      done += static_cast<std::size_t>(written);
    }
  }
  ~TMemoryFile() {
    if (FFd >= 0) close(FFd);
  }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  bool Ok() const { return FFd >= 0; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(FFd); }

 private:
  int FFd;
};
