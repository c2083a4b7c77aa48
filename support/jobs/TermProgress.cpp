/*
 * Prints the marks between the last step shown and the current one, so a repeated or falling value
 * prints nothing.
 */
#include "jobs/TermProgress.h"

#include <algorithm>
#include <cmath>

namespace kel {

void TTermProgress::Update(double done) {
  const int step = std::clamp(static_cast<int>(std::floor(done * kSteps + 1e-9)), 0, kSteps);
  if (step <= FShown) return;
  while (FShown < step) {
    ++FShown;
    // Step 8 prints 20, steps 9 to 11 print dots.
    if (FShown % 4 == 0) FOut << FShown / 4 * 10;
    else FOut << '.';
  }
  FOut.flush();
}

void TTermProgress::Finish(bool completed) {
  if (completed) {
    Update(1);
    FOut << " - done.";
  }
  if (completed || FShown >= 0) FOut << std::endl;
  FShown = -1;
}

}  // namespace kel
