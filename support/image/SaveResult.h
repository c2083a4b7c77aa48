// The outcome of writing an output: saved, or why not. The system's error
// (an errno, in std::error_code's generic category) is kept apart from the
// words for the user, so that a caller can tell a full disk, a quota or a
// lack of memory (worth another try later) from a name or an input that
// will never do.
#pragma once

#include <cstring>
#include <string>
#include <system_error>

namespace kel {

struct TSaveResult {
  bool Saved = false;
  // The system's error of the step that failed; none when no system call
  // failed (a refused target, a picture the image library could not encode).
  std::error_code Error;
  // Why nothing was saved, for the user: the step and the system's words
  // ("cannot write /x/a.jpg: No space left on device"); empty when saved.
  std::string Reason;

  explicit operator bool() const { return Saved; }

  static TSaveResult Done() { return {true, {}, {}}; }
  // `error` (an errno) stopped `step`; the reason is the step, then the
  // system's words, or those alone without a step.
  static TSaveResult SystemFailure(int error, const std::string& step) {
    const std::string words = std::strerror(error);
    return {false, std::error_code(error, std::generic_category()), step.empty() ? words : step + ": " + words};
  }
  static TSaveResult Failure(std::string reason) { return {false, {}, std::move(reason)}; }
};

}  // namespace kel
