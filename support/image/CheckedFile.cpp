/*
 * Wraps one stdio stream so that its first error sticks: a failing open, write, seek, flush or
 * close goes through Fail, and Outcome closes the stream before it turns the kept errno into a
 * result. A writer ends with Outcome, since the destructor closes without checking.
 */
#include "image/CheckedFile.h"

#include <cerrno>

#include <sys/types.h>

namespace kel {

TCheckedFile::TCheckedFile(const std::string& path) : FFile(std::fopen(path.c_str(), "w+b")) {
  if (!FFile) Fail();
}

TCheckedFile::~TCheckedFile() {
  if (FFile) std::fclose(FFile);
}

bool TCheckedFile::Fail() {
  // A failure that left errno at 0 is kept as EIO, so that FError is nonzero after it.
  if (FError == 0) FError = errno != 0 ? errno : EIO;
  return false;
}

bool TCheckedFile::Write(const void* data, std::size_t size) {
  if (FError != 0) return false;
  errno = 0;
  return size == 0 || std::fwrite(data, 1, size, FFile) == size || Fail();
}

std::size_t TCheckedFile::Read(void* data, std::size_t size) { return FFile ? std::fread(data, 1, size, FFile) : 0; }

bool TCheckedFile::Seek(std::int64_t offset, int origin) {
  errno = 0;
  return (FFile && fseeko(FFile, static_cast<off_t>(offset), origin) == 0) || Fail();
}

std::int64_t TCheckedFile::Tell() const { return FFile ? static_cast<std::int64_t>(ftello(FFile)) : -1; }

std::int64_t TCheckedFile::Size() {
  const std::int64_t here = Tell();
  if (here < 0 || !Seek(0, SEEK_END)) return -1;
  const std::int64_t size = Tell();
  // Puts the position back, so that measuring does not move the next write.
  return Seek(here, SEEK_SET) ? size : -1;
}

bool TCheckedFile::Close() {
  if (!FFile) return false;
  errno = 0;
  const bool flushed = std::fflush(FFile) == 0 || Fail();
  // Runs even after a failed flush, or the stream would stay open.
  const bool closed = std::fclose(FFile) == 0 || Fail();
  FFile = nullptr;
  return flushed && closed && FError == 0;
}

TSaveResult TCheckedFile::Outcome(bool written, const std::string& otherwise) {
  if (FFile) Close();
  if (FError != 0) return TSaveResult::SystemFailure(FError, "");
  return written ? TSaveResult::Done() : TSaveResult::Failure(otherwise);
}

}  // namespace kel
