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

}  // namespace kel
