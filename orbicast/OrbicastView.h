// What Orbicast's processing needs of its window: three status lines, the
// caption, the buttons, the busy cursor, modal messages, the default beep and
// the picture view. The main window implements it; the headless command and
// tests implement it too, so processing runs without a display.
#pragma once

#include "Picture.h"

#include <string>

namespace orbicast {

class TOrbicastView {
 public:
  virtual ~TOrbicastView() = default;
  // Each label text is shown at once (the label repaints).
  virtual void SetLabelInfo(const std::string& text) = 0;
  virtual void SetLabelInfo2(const std::string& text) = 0;
  virtual void SetLabelInfo2Hint(const std::string& text) = 0;
  virtual void SetLabelInfo3(const std::string& text) = 0;
  // The window caption, shown at once.
  virtual void SetCaption(const std::string& text) = 0;
  virtual void RepaintWindow() = 0;
  // Close, Open and Options, in that order.
  virtual void SetButtonsEnabled(bool enabled) = 0;
  virtual void ShowBusyCursor() = 0;
  virtual void RestoreCursor() = 0;
  // Waits until acknowledged.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void Beep() = 0;
  // The picture was drawn into; a view that shows it as it is drawn repaints.
  virtual void PictureChanged(const TPicture& picture) = 0;
  // Delayed display: puts a copy of the finished picture on the screen.
  virtual void ShowPicture(const TPicture& picture) = 0;
  // Scrolls the view to the middle of the picture.
  virtual void CentreImage() = 0;
  virtual void FocusCloseButton() = 0;

  // Status texts that tell of a failure: the run saved nothing because a
  // channel failed (LabelInfo), or the save failed (LabelInfo2). The window
  // shows them like any other status text; a console prints them as errors,
  // with what Explain was told.
  virtual void ShowRunFailed(const std::string& status) { SetLabelInfo(status); }
  virtual void ShowSaveFailed(const std::string& status) { SetLabelInfo2(status); }
  // Why a stage failed, naming the file concerned, as the event log records
  // it; told before the failure it leads to. The window leaves it to the log.
  virtual void Explain(const std::string& /*reason*/) {}
  // Called between the long steps of a run: a window lets pending events
  // other than user input through (at most once per tick), so it is not
  // taken for hung. A console has no queue to serve.
  virtual void KeepResponsive() {}
};

}  // namespace orbicast
