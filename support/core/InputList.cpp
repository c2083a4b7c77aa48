#include "core/InputList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace kel {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsBlankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Tab and the line ends belong in a list of names; any other control byte
// means the file is no list (a picture given by mistake, say). In a list
// split at NULs a name may hold a line end, as a file name may.
bool IsStrayControl(unsigned char byte) {
  return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\0') || byte == 0x7F;
}

void RefuseControlBytes(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!IsStrayControl(byte)) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    throw std::invalid_argument("no list of names: the control byte " + std::string(hex) + " at byte " +
                                std::to_string(at + 1) + " (line " + std::to_string(line) + ")");
  }
}

// A list written by find -print0 or xargs -0 users: each name whole, up to
// its NUL, with nothing skipped but empty names.
std::vector<std::string> SplitAtNuls(const std::string& text) {
  std::vector<std::string> inputs;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) inputs.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return inputs;
}

std::vector<std::string> SplitAtLineEnds(const std::string& text) {
  std::vector<std::string> inputs;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!IsBlankLine(line) && line[0] != '#') inputs.push_back(std::move(line));
    start = end + 1;
  }
  return inputs;
}

[[noreturn]] void Refuse(const std::string& name, const std::string& reason) {
  throw std::invalid_argument("--input-list: cannot read \"" + name + "\": " + reason);
}

std::vector<std::string> ReadNamed(std::istream& in, const std::string& name) {
  try {
    return ReadInputList(in);
  } catch (const std::invalid_argument& error) {
    Refuse(name, error.what());
  }
}

}  // namespace

std::vector<std::string> ReadInputList(std::istream& in) {
  // Read as a block, not by lines: a NUL-separated list is one long "line".
  // istream::read turns a read error (a folder) into badbit for the caller.
  std::string text;
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0) text.append(block, static_cast<std::size_t>(in.gcount()));
  // Editors write one before the first line; it is no part of the first name.
  if (text.compare(0, 3, kByteOrderMark) == 0) text.erase(0, 3);
  RefuseControlBytes(text);
  return text.find('\0') != std::string::npos ? SplitAtNuls(text) : SplitAtLineEnds(text);
}

std::vector<std::string> ReadInputListFile(const std::string& path) {
  if (path == "-") {
    std::vector<std::string> inputs = ReadNamed(std::cin, "standard input");
    if (std::cin.bad()) Refuse("standard input", std::strerror(errno));
    return inputs;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) Refuse(path, std::strerror(errno));
  std::vector<std::string> inputs = ReadNamed(in, path);
  if (in.bad()) Refuse(path, std::strerror(errno));
  return inputs;
}

}  // namespace kel
