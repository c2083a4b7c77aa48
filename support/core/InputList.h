// The inputs of a batch read from a list file, one a line, as a scheduler's
// job or a shell pipeline hands them over.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace kel {

// One input a line, bytes as written. Skipped: blank lines (nothing but
// spaces and tabs) and lines starting with "#". A line may end in "\r\n".
std::vector<std::string> ReadInputList(std::istream& in);

// The same from a file; "-" reads standard input. Throws std::invalid_argument
// naming the file and the reason when it cannot be read.
std::vector<std::string> ReadInputListFile(const std::string& path);

}  // namespace kel
