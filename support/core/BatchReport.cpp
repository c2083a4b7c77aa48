#include "core/BatchReport.h"

#include "core/Arguments.h"
#include "core/Interrupts.h"
#include "core/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel {
namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", value);
  return text;
}

std::string EscapedUnit(char16_t unit) {
  switch (unit) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return Hex4(unit);
  }
}

std::string JsonArray(const std::vector<std::string>& paths) {
  std::string text = "[";
  for (const std::string& path : paths) text += (text.size() > 1 ? ", " : "") + JsonString(AbsolutePath(path));
  return text + "]";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds < 0 ? 0.0 : seconds);
  return text;
}

// Holds an exclusive lock of the whole file while it lives.
class TFileLock {
 public:
  explicit TFileLock(int descriptor) : FDescriptor(descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // A signal that asks the run to stop ends the wait too: the holder may
    // be a worker that hangs.
    while (fcntl(FDescriptor, F_SETLKW, &lock) != 0)
      if (errno != EINTR || CaughtInterrupt() != 0) {
        FError = errno;
        return;
      }
  }
  ~TFileLock() {
    if (FError != 0) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    fcntl(FDescriptor, F_SETLK, &lock);
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  int Error() const { return FError; }

 private:
  int FDescriptor;
  int FError = 0;
};

// Without O_NONBLOCK, opening a named pipe that no one reads would wait for
// ever; with it, it fails (ENXIO). Writes then block as usual.
int OpenForAppending(const std::string& path, int create = O_CREAT) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | create, 0644);
  if (descriptor >= 0) fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  return descriptor;
}

std::string WhyNot(int error) {
  return error == ENXIO ? "a named pipe that no one reads" : std::strerror(error);
}

// 0 when the file can be appended to, or made in its folder; the error
// number otherwise. Nothing is made.
int WritableError(const std::string& path) {
  const int descriptor = OpenForAppending(path, 0);
  if (descriptor >= 0) return close(descriptor), 0;
  if (errno != ENOENT) return errno;
  const std::string folder = FolderOf(path).empty() ? std::string(".") : FolderOf(path);
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Writes the whole text at the file's end; a part written before a failure is
// cut off again, so the next line starts on a line of its own.
int AppendWhole(int descriptor, const std::string& text) {
  struct stat info {};
  if (fstat(descriptor, &info) != 0) return errno;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      if (ftruncate(descriptor, info.st_size) != 0) {
        // The line stays cut short; the error already says the record is lost.
      }
      return error;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

std::string JsonString(const std::string& bytes) {
  // Decoding as the command line does leaves each stray byte as U+DC80..U+DCFF.
  const QString text = ArgumentText(bytes);
  std::string json = "\"";
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    if (unit < 0x20 || unit == '"' || unit == '\\') {
      json += EscapedUnit(unit);
    } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      json += text.mid(i, 2).toStdString();
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      json += Hex4(unit);  // a stray byte b as U+DC00 + b
    } else {
      json += QString(QChar(unit)).toStdString();
    }
  }
  return json + "\"";
}

std::string AbsolutePath(const std::string& path) {
  if (NamesUrl(path)) return path;
  if (path.empty() || path[0] == '/') return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

std::string ReportLine(const TReportRecord& record) {
  const TInputOutcome& outcome = record.outcome;
  return "{\"input\": " + JsonString(AbsolutePath(record.input)) + ", \"outputs\": " + JsonArray(outcome.outputs) +
         ", \"status\": \"" + StatusWord(outcome.status) + "\", \"reason\": " +
         JsonString(outcome.status == TInputStatus::Failed ? outcome.reason : std::string()) +
         (outcome.status == TInputStatus::Failed && outcome.temporary ? ", \"temporary\": true" : "") +
         ", \"seconds\": " + Seconds(record.seconds) + "}\n";
}

TBatchReport::TBatchReport(std::string path) : FPath(std::move(path)) {
  if (const int error = WritableError(FPath))
    throw std::invalid_argument("--report: cannot write \"" + FPath + "\": " + WhyNot(error));
}

int TBatchReport::Create() const {
  const int descriptor = OpenForAppending(FPath);
  if (descriptor < 0) return errno;
  return close(descriptor) == 0 ? 0 : errno;
}

int TBatchReport::Append(const TReportRecord& record) const {
  const std::string line = ReportLine(record);
  const int descriptor = OpenForAppending(FPath);
  if (descriptor < 0) return errno;
  int error = 0;
  {
    const TFileLock lock(descriptor);
    error = lock.Error() != 0 ? lock.Error() : AppendWhole(descriptor, line);
  }
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace kel
