// A run in a real X window (under Xvfb), as a person meets it: the progress
// bar moves while the bands decode, Escape cancels the run (nothing written,
// the older output kept, the buttons back), and closing Orbicast's window in
// the middle of a run ends the program soon, its output not written.
#include "BandSetGenerator.h"
#include "CommandRun.h"
#include "LongRunSet.h"
#include "OrbicastWindowFixture.h"
#include "window/Orbicastform.h"
#include "window/Trimergeform.h"
#include "core/Paths.h"
#include "settings/kelRegistryVariables.h"

#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

namespace {

const std::string kTile = "T30VVH_20190101T112451";

const TestFolder& BigSet() { return LongRunSet(kTile); }

// The progress bar's values seen until `done`, in order of first sight.
std::vector<int> BarValuesUntil(const QProgressBar& bar, const std::function<bool()>& done) {
  std::vector<int> seen;
  (void)QTest::qWaitFor([&] {
    if (bar.isVisible() && (seen.empty() || bar.value() != seen.back())) seen.push_back(bar.value());
    return done();
  }, 60000);
  return seen;
}

class RunWindow : public OrbicastWindowTest {
 protected:
  // A band of the big set, copied into the data folder with its set; the
  // older output beside it.
  std::string CopyOfBigSet() {
    for (const char* band : {"B02", "B03", "B04"}) {
      const std::string name = kTile + "_" + band + ".jp2";
      std::filesystem::copy_file(BigSet() / name, data / name);
    }
    return data / (kTile + "_B03.jp2");
  }
};

TEST_F(RunWindow, OrbicastsProgressBarMovesAndEscapeCancels) {
  const std::string band = CopyOfBigSet();
  const std::string jpeg = data / (kTile + "-processed.jpg");
  data.WriteText(kel::FileNameOf(jpeg), "older output");
  TFormOrbicast form({}, ProgramPath(), Recorder());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_TRUE(Drop(*form.ScrollBoxMain->viewport(), {QString::fromStdString(band)}));

  const auto values = BarValuesUntil(*form.ProgressBarRun, [&] { return form.LabelInfo->FullText() == "Reading Green channel..."; });
  EXPECT_GE(std::set<int>(values.begin(), values.end()).size(), 3u) << "the bar moved during the red band";
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_FALSE(form.ButtonOpen->isEnabled());
  QTest::keyClick(&form, Qt::Key_Escape);  // the focus is on no control
  ASSERT_TRUE(WaitFor([&] { return !form.Running(); }));
  EXPECT_EQ(form.LabelInfo->FullText(), "Cancelled");
  EXPECT_EQ(ReadWholeFile(jpeg), "older output");
  EXPECT_EQ(data.Names().size(), 4u) << "nothing more written, nothing left behind";
  EXPECT_TRUE(form.ButtonOpen->isEnabled() && form.ButtonClose->isEnabled() && form.ButtonOptions->isEnabled());
  EXPECT_FALSE(form.ProgressBarRun->isVisible());
}

// Whether most of the picture has all three colours: the left eighth of a
// generated band is no-data, black.
bool InFullColour(const orbicast::TSharedPicture& shared) {
  const std::shared_lock<std::shared_mutex> reading(shared.Lock);
  const orbicast::TPicture& picture = shared.Picture;
  std::size_t coloured = 0;
  for (std::size_t i = 0; i + 2 < picture.Bytes.size(); i += 3)
    coloured += picture.Bytes[i] && picture.Bytes[i + 1] && picture.Bytes[i + 2];
  return picture.Width > 0 && coloured * 2 > picture.Bytes.size() / 3;
}

TEST_F(RunWindow, OrbicastShowsAFirstPictureBeforeTheExactOneWhichIsTheJpegs) {
  const std::string band = CopyOfBigSet();
  TFormOrbicast form({}, ProgramPath(), Recorder());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  ASSERT_TRUE(Drop(*form.ScrollBoxMain->viewport(), {QString::fromStdString(band)}));
  // The view shows the middle of the picture, 1:1. Without a first picture
  // it has full colour only once the blue band is drawn.
  bool greenBandRead = false;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    greenBandRead = greenBandRead || form.LabelInfo->FullText() == "Reading Green channel...";
    if (!InFullColour(form.Job().Picture())) return false;
    const QImage shown = form.ScrollBoxMain->viewport()->grab().toImage();
    const QRgb middle = shown.pixel(shown.width() / 2, shown.height() / 2);
    return qRed(middle) && qGreen(middle) && qBlue(middle);
  }, 60000));
  EXPECT_FALSE(greenBandRead) << "the view showed full colour before the exact green band was read";
  ASSERT_TRUE(WaitFor([&] { return !form.Running(); }));

  // The same set through the command, which shows no first picture: the
  // window's final picture, and so its JPEG, are exactly the command's.
  TestFolder commandOutput;
  const CommandResult command = RunCommand({ORBICAST_CLI, "-q", "--output-dir", commandOutput.path(), band});
  ASSERT_EQ(command.exitCode, 0) << command.err;
  const std::string name = kTile + "-processed.jpg";
  const std::string jpeg = ReadWholeFile(data / name);
  EXPECT_FALSE(jpeg.empty());
  EXPECT_TRUE(jpeg == ReadWholeFile(commandOutput / name));
}

TEST_F(RunWindow, TrimergesProgressBarMovesAndEscapeCancels) {
  const std::string band = CopyOfBigSet();
  kel::InitialiseProfile(program / "Trimerge");
  TFormTrimerge form({QString::fromStdString(band)});
  form.SetMessageSink(Recorder());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const auto values = BarValuesUntil(*form.ProgressBarRun, [&] { return form.LabelInfo->FullText() == "Processing green"; });
  EXPECT_GE(std::set<int>(values.begin(), values.end()).size(), 3u) << "the bar moved during the red band";
  QTest::keyClick(&form, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !form.Running(); }));
  EXPECT_EQ(form.LabelInfo->FullText(), "Cancelled");
  EXPECT_EQ(data.Names().size(), 3u) << "nothing written";
  EXPECT_TRUE(messages.isEmpty());
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(reply);
  return atom;
}

// The window whose title begins with `title` among those the window manager
// manages (_NET_CLIENT_LIST): the programs' own windows, not its frames.
xcb_window_t WindowTitled(xcb_connection_t* connection, const std::string& title) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_get_property_reply_t* clients = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, Atom(connection, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
      nullptr);
  xcb_window_t found = XCB_WINDOW_NONE;
  const int count = clients ? xcb_get_property_value_length(clients) / 4 : 0;
  for (int i = 0; i < count && !found; ++i) {
    const xcb_window_t window = static_cast<const xcb_window_t*>(xcb_get_property_value(clients))[i];
    xcb_get_property_reply_t* name = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                            xcb_get_property_value_length(name))
                        .rfind(title, 0) == 0)
      found = window;
    free(name);
  }
  free(clients);
  return found;
}

// What a window manager sends when the window's close box is clicked.
void AskToClose(xcb_connection_t* connection, xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(connection, "WM_PROTOCOLS");
  event.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  // A round trip: the server has handled the request before we let go.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

TEST_F(RunWindow, ClosingOrbicastMidRunEndsTheProgram) {
  const std::string band = CopyOfBigSet();
  RunningCommand orbicast({ORBICAST_PROGRAM, band});
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_window_t window = XCB_WINDOW_NONE;
  // The caption names the channel being read while the run is under way.
  if (!WaitFor([&] { return (window = WindowTitled(connection, "Orbicast - reading ")) != 0; })) {
    kill(orbicast.Pid(), SIGKILL);
    FAIL() << "no run seen in the window's caption";
  }
  AskToClose(connection, window);
  xcb_disconnect(connection);
  const auto asked = std::chrono::steady_clock::now();
  const CommandResult result = orbicast.WaitAtMost(std::chrono::seconds(60));
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LT(took, std::chrono::seconds(20)) << "ended soon, not after the whole run";
  EXPECT_FALSE(kel::FileExists(data / (kTile + "-processed.jpg")));
}

}  // namespace
