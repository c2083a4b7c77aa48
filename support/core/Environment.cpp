/*
 * Copies getenv's text into a string; a variable set but empty gives an empty string, not none.
 */
#include "core/Environment.h"

#include <cstdlib>

namespace kel {

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace kel
