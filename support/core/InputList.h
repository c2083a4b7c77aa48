// The inputs of a batch read from a list file, one a line, as a scheduler's
// job or a shell pipeline hands them over.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace kel {

// One input a line, bytes as written. Skipped: blank lines (nothing but
// spaces and tabs) and lines starting with "#". A line may end in "\r\n".
// A list that holds a NUL byte (find -print0) is split at NULs instead, each
// name taken whole. A byte-order mark at the very start is skipped. Throws
// std::invalid_argument saying where when the text holds a control byte
// other than tab, CR, LF and NUL: such a file is no list of names.
std::vector<std::string> ReadInputList(std::istream& in);

// The same from a file; "-" reads standard input. Throws std::invalid_argument
// naming the file and the reason when it cannot be read or is no list.
std::vector<std::string> ReadInputListFile(const std::string& path);

}  // namespace kel
