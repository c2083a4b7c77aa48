/*
 * Builds the fixed-size window and serves as the view that a merge reports to. A path from the
 * command line or a drop goes to FRuns, whose new-file timer ends in TimerNewFileTimer; that hands
 * the window itself to trimerge::ProcessFile. The merge then calls back through the small
 * overrides at the end for its texts, its cursor and the user's two choices. Saved settings are
 * loaded while the controls are created, the saved location on the first show.
 */
#include "Trimergeform.h"

#include "Merge.h"
#include "controls/kelCheckBox.h"
#include "controls/Anchors.h"
#include "controls/DropFileTarget.h"
#include "controls/FontScaling.h"
#include "controls/StatusLabel.h"
#include "controls/WindowPlacement.h"
#include "controls/kelRadioGroup.h"
#include "core/kelUtils.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace {

const char* const kStartupText = "Drop a .JP2 file to process\nThis program WILL take a long time to run";

}  // namespace

TFormTrimerge::TFormTrimerge(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FArguments(arguments),
      FMessageSink(kel::MessageBoxSink(this)),
      // The new-file timer waits for the first request.
      FRuns(new kel::TWindowRuns(*this, {100, 70, false},
                                 {[this] { TimerStartupTimer(); }, [this] { TimerNewFileTimer(); },
                                  [this](const std::string& text) { ShowMessage(text); }})) {
  // The timers come from FRuns, so FRuns has to be built in the initializer list before these
  // pointers are taken.
  TimerStartup = FRuns->StartupTimer();
  TimerNewFile = FRuns->NewFileTimer();
  CreateControls();
  // FormCreate: the title is also the caption of every message box.
  QApplication::setApplicationName("Trimerge");
  new kel::TDropFileTarget(*this, [this](const QStringList& files) { DropFileTargetDrop(files); });
  // FFormInfo works on *FPlacement, so the placement is created first and has to outlive it.
  FPlacement = std::make_unique<TQtPlacedWindow>(*this);
  FFormInfo = std::make_unique<kel::TRegistryFormInfo>(*FPlacement);
}

// Reset here rather than left to member destruction, so that FFormInfo goes while the widget and
// every other member still exist.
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
  // TIFF until Loaded() below brings in a stored choice; the index counts through the items set
  // above.
  RadioGroupSaveFormat->SetItemIndex(1);
  RadioGroupSaveFormat->SetNamedAs("SaveFormat");
  RadioGroupSaveFormat->setToolTip("TIFF is quicker, but produces a 20% bigger file");

  ButtonClose = new QPushButton("Close", this);
  ButtonClose->setGeometry(220, 96, 73, 25);
  connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);

  // Comes after every setGeometry, whose numbers are design pixels. In the 301 x 129 design the
  // button ends at 220 + 73 = 293 and 96 + 25 = 121, so it stands 8 from the right and bottom
  // edges it is anchored to.
  setFixedSize(kel::ScaleFormToFont(*this, kDesignClientSize, {{ButtonClose, kel::akRight | kel::akBottom}}));
  // Texts of a run (file names) are shortened to the window's width.
  LabelInfo->SetAvailableWidth(width() - 2 * LabelInfo->x());

  setTabOrder(ButtonClose, RadioGroupSaveFormat);
  setTabOrder(RadioGroupSaveFormat, CheckBoxBeepWhenDone);

  // The persisted controls take their stored values before anything else runs.
  CheckBoxBeepWhenDone->Loaded();
  RadioGroupSaveFormat->Loaded();
}

// Qt sends a show event on each show, so FShown limits FormShow to the first; otherwise a window
// shown again would jump back to its saved place.
void TFormTrimerge::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FShown) FormShow();
  FShown = true;
}

void TFormTrimerge::FormShow() { FFormInfo->GetSavedLocationOnly(); }

void TFormTrimerge::TimerStartupTimer() {
  SetInfoCaption(kStartupText);
  FRuns->RequestCommandLineFile(FArguments);
}

void TFormTrimerge::DropFileTargetDrop(const QStringList& files) {
  // The last file dropped before the timer falls due is the one processed.
  if (FRuns->RequestFirstOf(files)) repaint();
}

// The file name is read when the run's work starts, not when the timer was set.
void TFormTrimerge::TimerNewFileTimer() {
  FRuns->Run([this] { trimerge::ProcessFile(FileName().toStdString(), *this); });
}

void TFormTrimerge::SetInfoCaption(const std::string& text) { LabelInfo->SetFullText(QString::fromStdString(text)); }

void TFormTrimerge::RepaintInfo() { LabelInfo->repaint(); }

void TFormTrimerge::SetInfoHint(const std::string& text) { LabelInfo->SetHint(QString::fromStdString(text)); }

void TFormTrimerge::ShowMessage(const std::string& text) { FMessageSink(QString::fromStdString(text)); }

void TFormTrimerge::Beep() { QApplication::beep(); }

// Qt keeps override cursors on a stack, so each call needs one RestoreCursor.
void TFormTrimerge::ShowBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void TFormTrimerge::RestoreCursor() { QApplication::restoreOverrideCursor(); }

// The cases follow the order of SetItems in CreateControls and must change with it. Any other
// index, such as -1, gives None, for which OutputPathOf returns an empty path.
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

void TFormTrimerge::KeepResponsive() { kel::KeepResponsive(kel::PeekEventQueue); }
