// Command-line arguments as QStrings that give back their exact bytes. A
// file name on Linux is any bytes, not always UTF-8; decoding it as text the
// usual way loses what is not UTF-8, and the file can no longer be opened.
// Here valid UTF-8 decodes as text and every other byte b becomes the lone
// surrogate U+DC00 + b, which no valid UTF-8 yields, so the way back is exact.
#pragma once

#include <QString>

#include <string>

namespace kel {

QString ArgumentText(const std::string& bytes);

// The bytes ArgumentText took the text from (any other text as UTF-8).
std::string ArgumentBytes(const QString& text);

}  // namespace kel
