// What the three-band merge needs of its window: a status line with a hint,
// modal messages, the default beep, the busy cursor and the two user choices.
// The window implements it; the headless command and tests implement it too.
#pragma once

#include <string>

namespace trimerge {

enum class TSaveFormat { None = -1, PNG = 0, TIFF = 1 };

class TMergeView {
 public:
  virtual ~TMergeView() = default;
  virtual void SetInfoCaption(const std::string& text) = 0;
  virtual void RepaintInfo() = 0;
  virtual void SetInfoHint(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text) = 0;  // waits until acknowledged
  virtual void Beep() = 0;
  virtual void ShowBusyCursor() = 0;
  virtual void RestoreCursor() = 0;
  virtual TSaveFormat SaveFormat() const = 0;
  virtual bool BeepWhenDone() const = 0;
  // Why the failure just reported happened (a damaged file, a refused size),
  // naming the file concerned, for a console; the window's messages stay as
  // they are.
  virtual void Explain(const std::string& /*reason*/) {}
  // The message that closes a run which wrote its file. The window shows it
  // like any other message; a console prints it as progress, not as an error.
  virtual void ShowSuccess(const std::string& text) { ShowMessage(text); }
  // Whether products (a .SAFE folder, its metadata file or its zip) are
  // merged in false colour (B08, B04, B03); the window merges true colour.
  virtual bool ProductFalseColour() const { return false; }
  // The folder the output goes into; empty: beside the input.
  virtual std::string OutputFolder() const { return {}; }
  // Whether the output carries the red band's map position (GeoTIFF keys in
  // a TIFF, side files beside a PNG).
  virtual bool WriteMapPosition() const { return true; }
  // Whether an output that exists already is left alone (--skip-existing),
  // each granule of a product deciding for itself; the hint says so.
  virtual bool LeaveExistingOutputs() const { return false; }
  // Called between the long steps of a run: a window lets pending events
  // other than user input through (at most once per tick), so it is not
  // taken for hung. A console has no queue to serve.
  virtual void KeepResponsive() {}
};

}  // namespace trimerge
