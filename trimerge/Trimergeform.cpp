#include "Trimergeform.h"

#include "Merge.h"
#include "kelCheckBox.h"
#include "kelQtPlacement.h"
#include "kelRadioGroup.h"
#include "kelRegistryVariables.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {

const char* const kStartupText = "Drop a .JP2 file to process\nThis program WILL take a long time to run";

QStringList LocalFilesOf(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace

TFormTrimerge::TFormTrimerge(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FArguments(arguments) {
  CreateControls();
  // FormCreate: the title is also the caption of every message box.
  QApplication::setApplicationName("Trimerge");
  setAcceptDrops(true);
  FPlacement = std::make_unique<TQtPlacedWindow>(*this);
  FFormInfo = std::make_unique<kel::TRegistryFormInfo>(*FPlacement);
  FMessageSink = [this](const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, this);
    box.exec();
  };
}

TFormTrimerge::~TFormTrimerge() { FFormInfo.reset(); }

void TFormTrimerge::CreateControls() {
  setWindowTitle("Trimerge");
  setFixedSize(301, 129);

  LabelInfo = new QLabel("Status...", this);
  LabelInfo->move(8, 8);
  LabelInfo->adjustSize();

  CheckBoxBeepWhenDone = new TkelCheckBox("Beep when done", this);
  CheckBoxBeepWhenDone->setObjectName("CheckBoxBeepWhenDone");
  CheckBoxBeepWhenDone->setGeometry(12, 45, 105, 17);
  CheckBoxBeepWhenDone->SetNamedAs("BeepWhenDone");
  CheckBoxBeepWhenDone->setChecked(false);

  RadioGroupSaveFormat = new TkelRadioGroup("Save format", this);
  RadioGroupSaveFormat->setObjectName("RadioGroupSaveFormat");
  RadioGroupSaveFormat->setGeometry(8, 72, 121, 41);
  RadioGroupSaveFormat->SetItems({"PNG", "TIFF"});
  RadioGroupSaveFormat->SetColumns(2);
  RadioGroupSaveFormat->SetItemIndex(1);
  RadioGroupSaveFormat->SetNamedAs("SaveFormat");
  RadioGroupSaveFormat->setToolTip("TIFF is quicker, but produces a 20% bigger file");

  ButtonClose = new QPushButton("Close", this);
  ButtonClose->setGeometry(220, 96, 73, 25);
  connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);

  setTabOrder(ButtonClose, RadioGroupSaveFormat);
  setTabOrder(RadioGroupSaveFormat, CheckBoxBeepWhenDone);

  // The persisted controls take their stored values before anything else runs.
  CheckBoxBeepWhenDone->Loaded();
  RadioGroupSaveFormat->Loaded();

  TimerStartup = new QTimer(this);
  TimerStartup->setSingleShot(true);
  TimerStartup->setInterval(100);
  connect(TimerStartup, &QTimer::timeout, this, &TFormTrimerge::TimerStartupTimer);
  TimerStartup->start();

  TimerNewFile = new QTimer(this);
  TimerNewFile->setSingleShot(true);
  TimerNewFile->setInterval(70);
  connect(TimerNewFile, &QTimer::timeout, this, &TFormTrimerge::TimerNewFileTimer);
}

void TFormTrimerge::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FShown) FormShow();
  FShown = true;
}

void TFormTrimerge::FormShow() { FFormInfo->GetSavedLocationOnly(); }

void TFormTrimerge::TimerStartupTimer() {
  TimerStartup->stop();
  SetInfoCaption(kStartupText);
  if (!FArguments.isEmpty() && QFileInfo(FArguments.first()).isFile()) {
    FFileName = FArguments.first();
    TimerNewFile->start();
  }
}

void TFormTrimerge::DropFileTargetDrop(const QStringList& files) {
  if (files.isEmpty()) return;
  FFileName = files.first();
  // Enabling a running timer changes nothing: the last file dropped is processed.
  if (!TimerNewFile->isActive()) TimerNewFile->start();
  repaint();
}

void TFormTrimerge::TimerNewFileTimer() {
  TimerNewFile->stop();
  // Message boxes of a run let events through: a drop during a run is carried
  // out after it, never inside it.
  if (FRunning) {
    FRunRequestedDuringRun = true;
    return;
  }
  RunProcessFile();
  // Requests made during the run, in the order that loses nothing: the file
  // dropped meanwhile is processed, then a close asked for meanwhile is done.
  if (FRunRequestedDuringRun) {
    FRunRequestedDuringRun = false;
    TimerNewFile->start();
  } else if (FCloseRequestedDuringRun) {
    FCloseRequestedDuringRun = false;
    close();
  }
}

void TFormTrimerge::RunProcessFile() {
  FRunning = true;
  try {
    trimerge::ProcessFile(FFileName.toStdString(), *this);
  } catch (const std::exception& error) {
    // The program's error report: say what happened and stay running.
    ShowMessage(error.what());
  }
  FRunning = false;
}

void TFormTrimerge::closeEvent(QCloseEvent* event) {
  if (FRunning) {
    FCloseRequestedDuringRun = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TFormTrimerge::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalFilesOf(event->mimeData()).isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TFormTrimerge::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFilesOf(event->mimeData());
  if (files.isEmpty()) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  DropFileTargetDrop(files);
}

void TFormTrimerge::SetInfoCaption(const std::string& text) {
  LabelInfo->setText(QString::fromStdString(text));
  LabelInfo->adjustSize();
}

void TFormTrimerge::RepaintInfo() { LabelInfo->repaint(); }

void TFormTrimerge::SetInfoHint(const std::string& text) { LabelInfo->setToolTip(QString::fromStdString(text)); }

void TFormTrimerge::ShowMessage(const std::string& text) { FMessageSink(QString::fromStdString(text)); }

void TFormTrimerge::Beep() { QApplication::beep(); }

void TFormTrimerge::ShowBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void TFormTrimerge::RestoreCursor() { QApplication::restoreOverrideCursor(); }

trimerge::TSaveFormat TFormTrimerge::SaveFormat() const {
  switch (RadioGroupSaveFormat->ItemIndex()) {
    case 0:
      return trimerge::TSaveFormat::PNG;
    case 1:
      return trimerge::TSaveFormat::TIFF;
    default:
      return trimerge::TSaveFormat::None;
  }
}

bool TFormTrimerge::BeepWhenDone() const { return CheckBoxBeepWhenDone->isChecked(); }
