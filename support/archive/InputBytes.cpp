/*
 * Opens a path as bytes that can be read at any offset, whether it names a remote input, a zip
 * member or a plain file. TInputBytes::Open makes that choice, and InputExists and ReadWholeInput
 * both go through it. The remote opener is the one piece of shared state; a mutex guards it, and
 * it must be set before a URL is opened for it to be used.
 */
#include "archive/InputBytes.h"

#include "archive/MemberBytes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

// Owns the descriptor and closes it when destroyed. The size is the one seen at opening, so a file
// that shrinks later gives short reads.
class TPlainFileBytes : public TInputBytes {
 public:
  TPlainFileBytes(int descriptor, std::uint64_t size) : FDescriptor(descriptor), FSize(size) {}
  ~TPlainFileBytes() override { close(FDescriptor); }

  std::uint64_t Size() const override { return FSize; }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    std::size_t got = 0;
    // pread may deliver less than asked, so reading goes on until `n` bytes, the end of the file
    // or an error. The count so far is returned either way; FError tells a failure from the end.
    while (got < n) {
      const ssize_t read = pread(FDescriptor, static_cast<char*>(buffer) + got, n - got, static_cast<off_t>(offset + got));
      // A signal interrupted the call before it read anything, so it is simply repeated.
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) FError = std::string("cannot read the file: ") + std::strerror(errno);
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
    }
    return got;
  }

 private:
  int FDescriptor;
  std::uint64_t FSize;
};

std::string OpenFailure(int error) {
  return error == ENOENT || error == ENOTDIR ? "no such file" : std::string("cannot open the file: ") + std::strerror(error);
}

// Only regular files: a pipe or a device would block or never end (opening
// does not wait for a pipe's writer).
std::unique_ptr<TInputBytes> OpenPlainFile(const std::string& path, std::string& why) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = descriptor < 0 ? OpenFailure(errno) : "not a regular file";
    if (descriptor >= 0) close(descriptor);
    return nullptr;
  }
  return std::make_unique<TPlainFileBytes>(descriptor, static_cast<std::uint64_t>(info.st_size));
}

std::mutex RemoteOpenerMutex;
TRemoteInputOpener RemoteOpener;

// Returns a copy, so the lock is released before the opener runs and a slow open does not hold up
// SetRemoteInputOpener.
TRemoteInputOpener CurrentRemoteOpener() {
  const std::lock_guard<std::mutex> lock(RemoteOpenerMutex);
  return RemoteOpener;
}

// A scheme (a letter, then letters, digits, "+", "-" or "."), then "://",
// as URLs start; local paths do not.
bool HasScheme(const std::string& path) {
  const std::size_t end = path.find("://");
  if (end == std::string::npos || end == 0 || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  return std::all_of(path.begin(), path.begin() + end, [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

void SetRemoteInputOpener(TRemoteInputOpener opener) {
  const std::lock_guard<std::mutex> lock(RemoteOpenerMutex);
  RemoteOpener = std::move(opener);
}

std::unique_ptr<TInputBytes> TInputBytes::Open(const std::string& path, std::string& why) {
  if (HasScheme(path)) {
    // Once an opener is set, its answer is final, even a null one. With none set, the path goes on
    // to the zip and plain file cases.
    if (const TRemoteInputOpener opener = CurrentRemoteOpener()) return opener(path, why);
  }
  if (const std::optional<TZipMember> member = ZipMemberOf(path)) return OpenMemberBytes(*member, why);
  return OpenPlainFile(path, why);
}

bool InputExists(const std::string& path) {
  std::string ignored;
  return TInputBytes::Open(path, ignored) != nullptr;
}

bool ReadWholeInput(const std::string& path, std::uint64_t limit, std::string& bytes, std::string& why) {
  const std::unique_ptr<TInputBytes> input = TInputBytes::Open(path, why);
  if (!input) return false;
  // Checked before the resize, so an input over the limit costs no memory for its contents.
  if (input->Size() > limit) {
    why = "the file holds " + std::to_string(input->Size()) + " bytes, more than the " + std::to_string(limit) +
          " read at once";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(input->Size()));
  // A short read counts as failure, and the partly filled buffer is cleared below so that it
  // cannot pass for the whole input.
  if (input->ReadAt(0, bytes.data(), bytes.size()) == bytes.size()) return true;
  why = input->Error().empty() ? "the file ended early" : input->Error();
  bytes.clear();
  return false;
}

}  // namespace kel
