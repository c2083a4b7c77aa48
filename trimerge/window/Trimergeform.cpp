#include "window/Trimergeform.h"

#include "merge/Merge.h"
#include "controls/kelCheckBox.h"
#include "controls/Anchors.h"
#include "controls/DropFileTarget.h"
#include "controls/FontScaling.h"
#include "controls/StatusLabel.h"
#include "controls/WindowPlacement.h"
#include "controls/kelRadioGroup.h"
#include "core/Paths.h"
#include "products/Products.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

namespace {

// The progress bar's steps: fine enough to move with each tile of a full tile.
constexpr int kProgressSteps = 1000;
const char* const kStartupText = "Drop a .JP2 file to process\nThis program WILL take a long time to run";

}  // namespace

TFormTrimerge::TFormTrimerge(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FArguments(arguments),
      FMessageSink(kel::MessageBoxSink(this)),
      // The new-file timer waits for the first request.
      FRuns(new kel::TWindowRuns(*this, {100, 70, false},
                                 {[this] { TimerStartupTimer(); }, [this] { TimerNewFileTimer(); }, RunReports()})) {
  TimerStartup = FRuns->StartupTimer();
  TimerNewFile = FRuns->NewFileTimer();
  CreateControls();
  // FormCreate: the title is also the caption of every message box.
  QApplication::setApplicationName("Trimerge");
  new kel::TDropFileTarget(*this, [this](const QStringList& files) { DropFileTargetDrop(files); });
  FPlacement = std::make_unique<TQtPlacedWindow>(*this);
  FFormInfo = std::make_unique<kel::TRegistryFormInfo>(*FPlacement);
}

TFormTrimerge::~TFormTrimerge() {
  delete FRuns;  // the run's worker ends before anything it reports to
  FFormInfo.reset();
}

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

  ButtonOpenUrl = new QPushButton("Open URL", this);
  ButtonOpenUrl->setGeometry(220, 66, 73, 25);
  ButtonOpenUrl->setToolTip("Merge the bands of a band file or a STAC item given by its URL (https://, s3://)");
  connect(ButtonOpenUrl, &QPushButton::clicked, this, &TFormTrimerge::ButtonOpenUrlClick);

  ButtonClose = new QPushButton("Close", this);
  ButtonClose->setGeometry(220, 96, 73, 25);
  connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);

  // Shown during a run only; laid out for the font with the rest.
  ProgressBarRun = new QProgressBar(this);
  ProgressBarRun->setGeometry(137, 101, 75, 15);
  ProgressBarRun->setRange(0, kProgressSteps);
  // Window-wide: during a run the focus may be nowhere.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] { FRuns->Cancel(); });

  setFixedSize(kel::ScaleFormToFont(*this, kDesignClientSize,
                                    {{ButtonOpenUrl, kel::akRight | kel::akBottom},
                                     {ButtonClose, kel::akRight | kel::akBottom},
                                     {ProgressBarRun, kel::akRight | kel::akBottom}}));
  ProgressBarRun->hide();
  // Texts of a run (file names) are shortened to the window's width.
  LabelInfo->SetAvailableWidth(width() - 2 * LabelInfo->x());

  setTabOrder(ButtonClose, ButtonOpenUrl);
  setTabOrder(ButtonOpenUrl, RadioGroupSaveFormat);
  setTabOrder(RadioGroupSaveFormat, CheckBoxBeepWhenDone);

  // The persisted controls take their stored values before anything else runs.
  CheckBoxBeepWhenDone->Loaded();
  RadioGroupSaveFormat->Loaded();
}

void TFormTrimerge::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!FShown) FormShow();
  FShown = true;
}

void TFormTrimerge::FormShow() { FFormInfo->GetSavedLocationOnly(); }

void TFormTrimerge::TimerStartupTimer() {
  LabelInfo->SetFullText(kStartupText);
  FRuns->RequestCommandLineFile(FArguments);
}

void TFormTrimerge::DropFileTargetDrop(const QStringList& files) {
  // The last file dropped before the timer falls due is the one processed.
  if (FRuns->RequestFirstOf(files)) repaint();
}

void TFormTrimerge::ButtonOpenUrlClick() {
  const QString url = kel::AskForUrl(*this, FLastUrl, FFolderQuestion);
  if (url.isEmpty()) return;
  FLastUrl = url;
  FRuns->Request(url);
}

void TFormTrimerge::TimerNewFileTimer() {
  if (FRuns->HoldDuringRun()) return;
  const std::string fileName = FileName().toStdString();
  // A URL has no folder beside it: its output goes where the user said once.
  if (kel::NamesUrl(fileName)) {
    const auto folder = kel::SaveFolderForUrls(*this, FFolderQuestion);
    // A slow link may keep the first stage waiting for some seconds.
    LabelInfo->SetFullText(folder ? "Reading " + FileName()
                                  : "Nothing merged: no folder was chosen to save the output of " + FileName() + " in");
    if (folder) StartRun(fileName, *folder);
    return;
  }
  // Nothing at that path: nothing is shown.
  if (kel::IsProductInput(fileName) || kel::FileExists(fileName)) StartRun(fileName);
}

// The save format and the beep are read now: a change during the run
// applies to the next one.
void TFormTrimerge::StartRun(const std::string& fileName, const std::string& outputFolder) {
  trimerge::TMergeOptions options;
  options.OutputFolder = outputFolder;
  options.Format = SaveFormat();
  options.BeepWhenDone = BeepWhenDone();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProgressBarRun->setValue(0);
  ProgressBarRun->show();
  FRuns->Start([fileName, options](kel::TJobProgress& progress) { trimerge::MergeFile(fileName, options, progress); });
}

kel::TJobReports TFormTrimerge::RunReports() {
  return {[this](const kel::TStage& stage) {
            if (stage.Line == kel::TStatusLine::Statistics) {
              LabelInfo->SetHint(QString::fromStdString(stage.Text));
              return;
            }
            LabelInfo->SetFullText(QString::fromStdString(stage.Text));
            LabelInfo->repaint();
          },
          [this](double done) { ProgressBarRun->setValue(static_cast<int>(done * kProgressSteps)); }, [] {},
          [this](const kel::TNotice& notice) { RunNotice(notice); },
          [this](const std::string& error) { RunFinished(error); }};
}

void TFormTrimerge::RunNotice(const kel::TNotice& notice) {
  kel::ShowNoticeInWindow(
      notice, [this](const std::string& text) { ShowMessage(text); },
      [this](const kel::TNotice& failure) { LabelInfo->SetFullText(QString::fromStdString(failure.Text)); });
}

void TFormTrimerge::RunFinished(const std::string& error) {
  ProgressBarRun->hide();
  QApplication::restoreOverrideCursor();
  if (!error.empty()) ShowMessage(error);
}

void TFormTrimerge::ShowMessage(const std::string& text) { FMessageSink(QString::fromStdString(text)); }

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
