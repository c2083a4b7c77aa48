// A run's reports as a test records them: what a window would show on each
// status line, the messages it would show, the reasons a console would
// print, the progress, and a cancel the test can arm.
#pragma once

#include "jobs/JobProgress.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class RecordingProgress : public kel::TJobProgress {
 public:
  void Stage(const kel::TStage& stage) override {
    const std::lock_guard<std::mutex> guard(lock);
    Show(stage.Line, stage.Text);
    if (!stage.Reading.empty()) reading = stage.Reading;
    if (stage.Line == kel::TStatusLine::Main) stages.push_back(stage.Text);
  }
  void Fraction(double done) override {
    const std::lock_guard<std::mutex> guard(lock);
    fractions.push_back(done);
    if (cancelWhen && cancelWhen(done)) cancelled = true;
  }
  void PictureChanged() override { ++pictureChanges; }
  void Notice(const kel::TNotice& notice) override {
    const std::lock_guard<std::mutex> guard(lock);
    switch (notice.Kind) {
      case kel::TNotice::Message:
      case kel::TNotice::Success:
        messages.push_back(notice.Text);
        events.push_back("message: " + notice.Text);
        return;
      case kel::TNotice::Failure:
        Show(notice.Line, notice.Text);
        failures.push_back(notice.ConsoleText.empty() ? notice.Text : notice.ConsoleText);
        return;
      case kel::TNotice::Reason:
        reasons.push_back(notice.Text);
        return;
      case kel::TNotice::Warning:
        Show(notice.Line, notice.Text);
        warnings.push_back(notice.Text);
        return;
      case kel::TNotice::Beep:
        ++beeps;
        events.push_back("beep");
        return;
    }
  }
  bool Cancelled() const override { return cancelled; }

  std::vector<std::string> Messages() const { return messages; }

  std::string labelInfo = "untouched", labelInfo2, labelInfo2Hint, reading;
  std::vector<std::string> stages;    // every text of the main line, in order
  std::vector<std::string> messages;  // modal in a window
  std::vector<std::string> events;    // messages and beeps, in order
  std::vector<std::string> failures;  // as a console prints them
  std::vector<std::string> reasons;   // told to a console, not shown by a window
  std::vector<std::string> warnings;  // the run went on
  std::vector<double> fractions;
  std::atomic<int> pictureChanges{0};
  int beeps = 0;
  // Cancels the run once it returns true for a fraction reported.
  std::function<bool(double done)> cancelWhen;
  std::atomic<bool> cancelled{false};

 private:
  void Show(kel::TStatusLine line, const std::string& text) {
    if (line == kel::TStatusLine::Main) labelInfo = text;
    else if (line == kel::TStatusLine::Save) labelInfo2 = text;
    else labelInfo2Hint = text;
  }

  mutable std::mutex lock;
};

// How many fractions were reported after the first one at or beyond `cancelAt`.
inline long ReportsAfter(double cancelAt, const std::vector<double>& fractions) {
  const auto seen = std::find_if(fractions.begin(), fractions.end(), [cancelAt](double done) { return done >= cancelAt; });
  return seen == fractions.end() ? 0 : static_cast<long>(fractions.end() - seen) - 1;
}
