// bench-picture-paint: how long Orbicast's picture box takes to paint a
// full-size 10980 x 10980 picture fitted to the box, at 1:1 and at 4x, how
// long its reduced copies take to make, and what they hold. The box has the
// window's design size; each figure is the median (and the slowest) of
// repeated synchronous repaints. Any Qt platform: offscreen paints into
// memory only, xcb (under Xvfb) also hands each frame to the X server.
#include "window/PictureView.h"
#include "core/ParallelRows.h"
#include "core/kelUtils.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSide = 10980;
constexpr int kRepaints = 25;

double MiB(std::uint64_t bytes) { return bytes / 1048576.0; }

// A picture with detail everywhere, so no paint is of one colour.
void Fill(orbicast::TPicture& picture) {
  picture.Recreate(kSide, kSide);
  kel::ForEachRowBand(kSide, kel::CoreCount(), 64, [&](std::int32_t first, std::int32_t last) {
    for (std::int32_t y = first; y < last; ++y) {
      std::uint8_t* row = picture.Row(y);
      for (std::int32_t x = 0; x < kSide; ++x) {
        row[3 * x] = static_cast<std::uint8_t>(x ^ y);
        row[3 * x + 1] = static_cast<std::uint8_t>(x + y);
        row[3 * x + 2] = static_cast<std::uint8_t>((x >> 4) * (y >> 4));
      }
    }
  });
}

struct TTimes {
  double median, slowest;
};

TTimes Repaints(TPictureImage& view) {
  std::vector<double> ms;
  for (int i = 0; i < kRepaints; ++i) {
    QElapsedTimer clock;
    clock.start();
    view.viewport()->repaint();
    ms.push_back(clock.nsecsElapsed() / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const double before = MiB(kel::GetWorkingSetSize());
  orbicast::TSharedPicture picture;
  Fill(picture.Picture);
  const double withPicture = MiB(kel::GetWorkingSetSize());

  TPictureImage view;
  view.resize(650, 479);  // the window's picture box at its design size
  view.show();
  QApplication::processEvents();
  QElapsedTimer clock;
  clock.start();
  view.ShowLive(&picture);
  const double copiesMs = clock.nsecsElapsed() / 1e6;
  QApplication::processEvents();
  const double withCopies = MiB(kel::GetWorkingSetSize());
  // Made again as after each picture change of a run: their memory is reused.
  clock.restart();
  view.Changed();
  const double againMs = clock.nsecsElapsed() / 1e6;

  std::printf("platform %s, box %d x %d, picture %d x %d (%.0f MiB)\n", qPrintable(QApplication::platformName()),
              view.viewport()->width(), view.viewport()->height(), kSide, kSide,
              MiB(std::uint64_t(kSide) * kSide * 3));
  std::printf("reduced copies made in %.0f ms (again after a change: %.0f ms); resident: %.0f MiB before, %.0f with the picture, %.0f with its "
              "copies (+%.0f MiB)\n",
              copiesMs, againMs, before, withPicture, withCopies, withCopies - withPicture);
  const struct {
    const char* name;
    orbicast::TZoom zoom;
  } zooms[] = {{"fit", {true, 0}}, {"1:1", {false, 0}}, {"4x", {false, 4}}, {"71 %", {false, -1}},
               {"50 %", {false, -2}}, {"35 %", {false, -3}}, {"25 %", {false, -4}}};
  for (const auto& z : zooms) {
    view.SetZoom(z.zoom);
    view.Centre();
    QApplication::processEvents();
    const TTimes times = Repaints(view);
    std::printf("paint at %-5s (%s): median %.2f ms, slowest %.2f ms\n", z.name, view.ZoomText().c_str(),
                times.median, times.slowest);
  }
  return 0;
}
