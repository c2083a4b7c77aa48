// What both windows do for an input that is a URL: the "Open URL" entry's
// question, and the folder its outputs go into. A URL has no folder beside
// it to save into, so the first such input asks for one; the folder is kept
// in the program's settings as "SaveFolder" and asked for again only when it
// is gone or can no longer be written.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kel {

// The setting that holds the folder chosen.
inline constexpr const char* kSaveFolderSetting = "SaveFolder";

// Asks where to save the outputs of URLs; empty when the user cancels.
using TFolderQuestion = std::function<QString(QWidget& parent)>;
QString AskSaveFolder(QWidget& parent);

// The Open URL dialog: the URL of a band file or a STAC item, offering
// `last` (OK only once the text is a URL), and the folder the outputs of
// URLs go into, which its Change button asks for (by `ask`) and keeps.
// The URL trimmed; empty when the user cancels.
QString AskForUrl(QWidget& parent, const QString& last, const TFolderQuestion& ask);

// The folder kept, while it can be written; else the one `ask` gives, kept
// for the next time. None when the user gives none.
std::optional<std::string> SaveFolderForUrls(QWidget& parent, const TFolderQuestion& ask);

}  // namespace kel
