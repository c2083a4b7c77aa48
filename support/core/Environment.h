// Environment variables, read through a function so that tests can hand
// their own.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kel {

// A variable's value, or none when it is not set.
using TEnvironment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

}  // namespace kel
