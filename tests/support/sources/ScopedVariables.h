// Environment variables set (or unset) for one test, as they were afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TScopedVariables {
 public:
  // Each name with its value; no value unsets it.
  explicit TScopedVariables(const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Set(name, value);
    }
  }
  ~TScopedVariables() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) Set(it->first, it->second);
  }
  TScopedVariables(const TScopedVariables&) = delete;
  TScopedVariables& operator=(const TScopedVariables&) = delete;

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};
