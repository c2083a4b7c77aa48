// A fresh temporary folder for one test, removed with its content afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Owns one uniquely named folder under the system's temporary path: the constructor makes it and
// the destructor deletes the whole tree, so the paths it hands out are of use only while the
// object lives.
class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("Cannot create a temporary folder");
    FPath = pattern;
  }
  ~TestFolder() {
    // Taking an error code keeps a failed removal from throwing, which in a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

  // Writes a small text file and returns its path.
  std::string WriteText(const std::string& name, const std::string& text) const {
    const std::string file = *this / name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPath)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string FPath;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
