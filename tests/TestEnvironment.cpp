// Linked into every test program: before main runs, each test process gets a
// settings and state folder of its own (so the suite never touches the user's
// settings and tests never see each other's), runs without a display, and
// knows where the bundled samples and the shared test data are.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    std::string home = (std::filesystem::temp_directory_path() / "quillmark-env-XXXXXX").string();
    if (mkdtemp(home.data())) {
      folder = home;
      setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
      setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QUILLMARK_SAMPLES", QUILLMARK_SOURCE_DIR "/samples", 0);
    setenv("QUILLMARK_TESTDATA", QUILLMARK_SOURCE_DIR "/../shared/testdata", 0);
    setenv("QUILLMARK_TEST_FILES", QUILLMARK_SOURCE_DIR "/tests/data", 0);
  }
  ~TestEnvironment() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
};

const TestEnvironment environment;

}  // namespace
