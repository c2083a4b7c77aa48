#include "core/InputList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace kel {
namespace {

bool IsBlankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

std::vector<std::string> ReadInputList(std::istream& in) {
  std::vector<std::string> inputs;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsBlankLine(line) || line[0] == '#') continue;
    inputs.push_back(line);
  }
  return inputs;
}

std::vector<std::string> ReadInputListFile(const std::string& path) {
  if (path == "-") {
    std::vector<std::string> inputs = ReadInputList(std::cin);
    if (std::cin.bad()) throw std::invalid_argument("--input-list: cannot read standard input");
    return inputs;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::invalid_argument("--input-list: cannot read \"" + path + "\": " + std::strerror(errno));
  std::vector<std::string> inputs = ReadInputList(in);
  if (in.bad()) throw std::invalid_argument("--input-list: cannot read \"" + path + "\": " + std::strerror(errno));
  return inputs;
}

}  // namespace kel
