// A merge view for tests: records what Trimerge's window would show, in order.
#pragma once

#include "MergeView.h"

#include <string>
#include <vector>

class RecordingMergeView : public trimerge::TMergeView {
 public:
  explicit RecordingMergeView(trimerge::TSaveFormat format = trimerge::TSaveFormat::TIFF, bool beep = false)
      : format(format), beep(beep) {}
  void SetInfoCaption(const std::string& text) override { caption = text; }
  void RepaintInfo() override {}
  void SetInfoHint(const std::string& text) override { hint = text; }
  void ShowMessage(const std::string& text) override { events.push_back("message: " + text); }
  void Beep() override { events.push_back("beep"); }
  void ShowBusyCursor() override { ++busy; }
  void RestoreCursor() override { --busy; }
  trimerge::TSaveFormat SaveFormat() const override { return format; }
  bool BeepWhenDone() const override { return beep; }
  void KeepResponsive() override { ++keptResponsive; }
  bool ProductFalseColour() const override { return falseColour; }

  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const auto& e : events)
      if (e.rfind("message: ", 0) == 0) messages.push_back(e.substr(9));
    return messages;
  }

  trimerge::TSaveFormat format;
  bool beep;
  bool falseColour = false;
  std::string caption, hint;
  std::vector<std::string> events;
  int busy = 0, keptResponsive = 0;
};
