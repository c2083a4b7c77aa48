// Where a window's modal messages go: a message box captioned with the
// application title, or, in tests, a recorder that does not block.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kel {

using TMessageSink = std::function<void(const QString& text)>;

// A sink that shows each text in a modal message box over `parent`, with an
// OK button, captioned with the application name.
TMessageSink MessageBoxSink(QWidget* parent);

// The notice that a start leaves the settings file alone comes while the
// window is being built, before anything could show it. From construction
// on, this holds it (it still goes to standard error too), and ShowWhenShown
// gives it to the window's sink once the window is up.
class TSettingsNoticeBox {
 public:
  TSettingsNoticeBox();
  ~TSettingsNoticeBox();
  TSettingsNoticeBox(const TSettingsNoticeBox&) = delete;
  TSettingsNoticeBox& operator=(const TSettingsNoticeBox&) = delete;

  void ShowWhenShown(QWidget& window, TMessageSink sink);

 private:
  QString FNotice;
};

}  // namespace kel
