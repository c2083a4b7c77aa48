// The placement figures of a Qt top-level window, for TRegistryFormInfo.
#pragma once

#include "settings/kelRegistryVariables.h"

class QWidget;

class TQtPlacedWindow : public kel::TPlacedWindow {
 public:
  // The window is not owned and must outlive this object.
  explicit TQtPlacedWindow(QWidget& window);

  // State 0 normal, 1 minimized, 2 maximized. Left and top are those of the
  // frame, width and height the frame's size, the client size the window's
  // own. A minimized window reports its restored bounds, a maximized one its
  // maximized bounds.
  kel::TFormFigures CurrentFigures() const override;

  // 1 minimized, 2 maximized, anything else normal.
  void ApplyWindowState(std::uint8_t state) override;
  // While the window is minimized or maximized these set the bounds it
  // returns to.
  void ApplyLeft(std::int32_t left) override;
  void ApplyTop(std::int32_t top) override;
  void ApplyClientWidth(std::int32_t width) override;
  void ApplyClientHeight(std::int32_t height) override;

 private:
  template <class Change>
  void InNormalState(Change change);

  QWidget& FWindow;
};
