/*
 * Asks for the URL to open and settles the folder its outputs go into. The stored folder is tested
 * again each time it is read, so one that is gone or has become read-only counts as none. A new
 * choice, from the dialog's button or from SaveFolderForUrls, is stored through KeepSaveFolder,
 * which takes only a folder that can be written.
 */
#include "controls/UrlInputs.h"

#include "controls/FileDialog.h"
#include "core/Paths.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

namespace kel {

namespace {

bool WritableFolder(const std::string& folder) {
  // Creating a file in a folder takes the right to search it as well as the right to write to it.
  return FolderExists(folder) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// Keeps `chosen` for the outputs of URLs when it can be written; says why
// not otherwise.
bool KeepSaveFolder(QWidget& parent, const QString& chosen) {
  if (!WritableFolder(chosen.toStdString())) {
    QMessageBox::warning(&parent, QApplication::applicationName(),
                         "Cannot save into " + chosen + ": the folder cannot be written");
    // The setting keeps its earlier value.
    return false;
  }
  StoreText(kSaveFolderSetting, chosen.toStdString());
  return true;
}

// The folder kept, while it can still be written.
std::optional<std::string> KeptSaveFolder() {
  const auto kept = ReadStoredText(kSaveFolderSetting);
  // A folder that fails the test is not erased from the settings, so it counts again once it can
  // be written.
  return kept && WritableFolder(*kept) ? kept : std::nullopt;
}

QString SaveFolderText() {
  const auto kept = KeptSaveFolder();
  return kept ? QString::fromStdString(*kept) : QStringLiteral("(asked for with the first URL)");
}

// "Pictures of URLs are saved in: ..." and the button that changes it.
QHBoxLayout* SaveFolderRow(QDialog& dialog, const TFolderQuestion& ask) {
  const QString saying = QStringLiteral("Pictures of URLs are saved in: ");
  auto* folder = new QLabel(saying + SaveFolderText(), &dialog);
  auto* change = new QPushButton(QStringLiteral("Change folder..."), &dialog);
  // `ask` and `saying` are captured by value because the button is clicked after this function has
  // returned.
  QObject::connect(change, &QPushButton::clicked, &dialog, [&dialog, ask, folder, saying] {
    const QString chosen = ask(dialog);
    // Stored at once, so the new folder stays even when the Open URL dialog is then cancelled. An
    // empty answer leaves label and setting as they are.
    if (!chosen.isEmpty() && KeepSaveFolder(dialog, chosen)) folder->setText(saying + chosen);
  });
  auto* row = new QHBoxLayout;
  row->addWidget(folder, 1);
  row->addWidget(change);
  return row;
}

}  // namespace

QString AskSaveFolder(QWidget& parent) {
  TFileDialog dialog(&parent);
  dialog.setWindowTitle(QStringLiteral("Where to save the pictures of URLs"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString AskForUrl(QWidget& parent, const QString& last, const TFolderQuestion& ask) {
  QDialog dialog(&parent);
  dialog.setWindowTitle(QStringLiteral("Open URL"));
  auto* url = new QLineEdit(last, &dialog);
  // Room for an archive's item URL without scrolling.
  url->setMinimumWidth(url->fontMetrics().averageCharWidth() * 80);
  url->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  const auto check = [url, buttons] {
    // Trimmed as the returned text is, so blanks pasted around a URL do not keep OK disabled.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(NamesUrl(url->text().trimmed().toStdString()));
  };
  QObject::connect(url, &QLineEdit::textChanged, &dialog, check);
  // textChanged does not report the text the field was made with, so `last` is checked here.
  check();
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("URL of a band file or a STAC item (https://, s3://):"), &dialog));
  layout->addWidget(url);
  layout->addLayout(SaveFolderRow(dialog, ask));
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return {};
  return url->text().trimmed();
}

std::optional<std::string> SaveFolderForUrls(QWidget& parent, const TFolderQuestion& ask) {
  if (const auto kept = KeptSaveFolder()) return kept;
  const QString chosen = ask(parent);
  // A refused folder ends the question with none, after KeepSaveFolder's warning; it is not asked
  // again in the same call.
  if (chosen.isEmpty() || !KeepSaveFolder(parent, chosen)) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace kel
