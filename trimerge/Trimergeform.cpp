#include "Trimergeform.h"

#include "Merge.h"
#include "controls/kelCheckBox.h"
#include "controls/Anchors.h"
#include "controls/DropFileTarget.h"
#include "controls/FontScaling.h"
#include "controls/StatusLabel.h"
#include "controls/WindowPlacement.h"
#include "controls/kelRadioGroup.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

const char* const kStartupText = "Drop a .JP2 file to process\nThis program WILL take a long time to run";

}  // namespace

TFormTrimerge::TFormTrimerge(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FArguments(arguments),
      FMessageSink(kel::MessageBoxSink(this)),
      FRuns({[this] { TimerNewFile->start(); }, [this] { close(); },
             [this](const std::string& text) { ShowMessage(text); }}) {
  CreateControls();
  // FormCreate: the title is also the caption of every message box.
  QApplication::setApplicationName("Trimerge");
  new kel::TDropFileTarget(*this, [this](const QStringList& files) { DropFileTargetDrop(files); });
  FPlacement = std::make_unique<TQtPlacedWindow>(*this);
  FFormInfo = std::make_unique<kel::TRegistryFormInfo>(*FPlacement);
}

TFormTrimerge::~TFormTrimerge() { FFormInfo.reset(); }

void TFormTrimerge::CreateControls() {
  setWindowTitle("Trimerge");

  LabelInfo = new kel::TStatusLabel("Status...", this);
  LabelInfo->move(8, 8);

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

  setFixedSize(kel::ScaleFormToFont(*this, kDesignClientSize, {{ButtonClose, kel::akRight | kel::akBottom}}));
  // Texts of a run (file names) are shortened to the window's width.
  LabelInfo->SetAvailableWidth(width() - 2 * LabelInfo->x());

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
  FRuns.Run([this] { trimerge::ProcessFile(FFileName.toStdString(), *this); });
}

void TFormTrimerge::closeEvent(QCloseEvent* event) {
  if (!FRuns.MayClose()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TFormTrimerge::SetInfoCaption(const std::string& text) { LabelInfo->SetFullText(QString::fromStdString(text)); }

void TFormTrimerge::RepaintInfo() { LabelInfo->repaint(); }

void TFormTrimerge::SetInfoHint(const std::string& text) { LabelInfo->SetHint(QString::fromStdString(text)); }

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
