#include "controls/UrlInputs.h"

#include "controls/FileDialog.h"
#include "core/Paths.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <unistd.h>

namespace kel {

namespace {

bool WritableFolder(const std::string& folder) {
  return FolderExists(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

QString AskForUrl(QWidget& parent, const QString& last) {
  QString text = last;
  for (;;) {
    bool accepted = false;
    text = QInputDialog::getText(&parent, QStringLiteral("Open URL"),
                                 QStringLiteral("URL of a band file or a STAC item (https://, s3://):"),
                                 QLineEdit::Normal, text, &accepted)
               .trimmed();
    if (!accepted || text.isEmpty()) return {};
    if (NamesUrl(text.toStdString())) return text;
    QMessageBox::warning(&parent, QApplication::applicationName(),
                         QStringLiteral("Not a URL: %1\nGive one that starts with https://, http:// or s3://.").arg(text));
  }
}

QString AskSaveFolder(QWidget& parent) {
  TFileDialog dialog(&parent);
  dialog.setWindowTitle(QStringLiteral("Where to save the pictures of URLs"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

std::optional<std::string> SaveFolderForUrls(QWidget& parent, const TFolderQuestion& ask) {
  if (const auto kept = ReadStoredText(kSaveFolderSetting); kept && WritableFolder(*kept)) return kept;
  const std::string chosen = ask(parent).toStdString();
  if (chosen.empty()) return std::nullopt;
  if (!WritableFolder(chosen)) {
    QMessageBox::warning(&parent, QApplication::applicationName(),
                         QString::fromStdString("Cannot save into " + chosen + ": the folder cannot be written"));
    return std::nullopt;
  }
  StoreText(kSaveFolderSetting, chosen);
  return chosen;
}

}  // namespace kel
