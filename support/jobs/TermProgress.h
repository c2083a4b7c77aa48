// Progress on a terminal as GDAL's programs print it:
// "0...10...20...30...40...50...60...70...80...90...100 - done.", a mark for
// every 2.5 %, each written and flushed as the work passes it.
#pragma once

#include <ostream>

namespace kel {

class TTermProgress {
 public:
  explicit TTermProgress(std::ostream& out) : FOut(out) {}

  // The work is `done` (0 to 1) through: the marks up to it appear.
  void Update(double done);
  // Ends the line: " - done." when the work was completed, else just the line.
  void Finish(bool completed);

 private:
  static constexpr int kSteps = 40;
  std::ostream& FOut;
  int FShown = -1;  // the last step written; -1 before the first
};

}  // namespace kel
