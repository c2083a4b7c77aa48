// Fields of the kernel's status text of a process (/proc/self/status).
#pragma once

#include <cstdint>
#include <string>

namespace kel {

// The whole status text of this process. Throws std::system_error when it
// cannot be read.
std::string ReadProcStatus();

// Parses one "VmRSS:   1234 kB" style field out of a status text; bytes.
// Throws std::system_error when the field is absent.
std::uint64_t ParseStatusField(const std::string& statusText, const std::string& field);

}  // namespace kel
