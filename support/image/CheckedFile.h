// The one file writer of the savers (FreeImage's, libtiff's and our own
// 48-bit writers): every write, seek and close is checked, the errno of the
// first failure kept, so a full disk never passes as success.
#pragma once

#include "image/SaveResult.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kel {

class TCheckedFile {
 public:
  // Created or emptied for writing, and for reading back what was written
  // (libtiff does). IsOpen() tells whether that worked.
  explicit TCheckedFile(const std::string& path);
  ~TCheckedFile();
  TCheckedFile(const TCheckedFile&) = delete;
  TCheckedFile& operator=(const TCheckedFile&) = delete;

  bool IsOpen() const { return FFile != nullptr; }
  // Writes all `size` bytes; false (and nothing more written) once any step failed.
  bool Write(const void* data, std::size_t size);
  std::size_t Read(void* data, std::size_t size);
  bool Seek(std::int64_t offset, int origin);
  std::int64_t Tell() const;
  std::int64_t Size();
  // Flushes and closes; true when every byte reached the file.
  bool Close();
  // The errno of the first failure; 0 when none.
  int Error() const { return FError; }
  // Closes the file and tells how the writing went: the first failure's
  // system error, else `otherwise` when the writer says it failed itself.
  TSaveResult Outcome(bool written, const std::string& otherwise);

 private:
  bool Fail();

  std::FILE* FFile;
  int FError = 0;
};

}  // namespace kel
