// Qt's file dialog, made and destroyed so that it never opens Qt's own
// settings file when this run leaves that file alone (settings/QtOwnSettings.h):
// a named pipe there would block the window's start, its close, or both.
#pragma once

#include "settings/QtOwnSettings.h"

#include <QFileDialog>

#include <optional>

namespace kel {

namespace detail {
// A base made before QFileDialog and destroyed after it: while it holds
// Away, Qt's settings point away from Qt's own file. QFileDialog reads them
// in its constructor and writes them in its destructor.
struct TQtSettingsAwayAround {
  std::optional<TQtOwnSettingsAway> Away{std::in_place};
};
}  // namespace detail

class TFileDialog : private detail::TQtSettingsAwayAround, public QFileDialog {
 public:
  explicit TFileDialog(QWidget* parent);
  ~TFileDialog() override;
};

}  // namespace kel
