// How the main window carries out a run: the request it takes (a file, a
// folder or a URL), the run's options, and what it shows while the run goes
// and when it ends.
#include "window/Orbicastform.h"

#include "window/OrbicastSetupForm.h"
#include "window/PictureView.h"
#include "window/RenderingLine.h"
#include "controls/StatusLabel.h"
#include "controls/UrlInputs.h"
#include "controls/kelCheckBox.h"
#include "core/Paths.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>

void TFormOrbicast::ProcessRequest() {
  if (FRuns->HoldDuringRun()) return;
  const std::string fileName = LocalPath(FileName());
  if (kel::NamesUrl(fileName)) {
    StartUrlRun(fileName);
    return;
  }
  // A folder may be a product (.SAFE); the run tells if it is not.
  if (!fileName.empty() && (kel::FileExists(fileName) || kel::FolderExists(fileName))) {
    StartRun(fileName);
    return;
  }
  ButtonClose->setFocus();
  ReportFileList();
}

// A URL has no folder beside it: its picture goes into the folder asked for
// the first time and remembered.
void TFormOrbicast::StartUrlRun(const std::string& url) {
  const std::optional<std::string> folder = kel::SaveFolderForUrls(*this, FFolderQuestion);
  if (folder) {
    // A slow link may keep the first stage waiting for some seconds.
    SetLabel(*LabelInfo, "Reading " + url);
    StartRun(url, *folder);
    return;
  }
  SetLabel(*LabelInfo, "Nothing converted: no folder was chosen to save the picture of " + url + " in");
  ButtonClose->setFocus();
}

// The list of a two-name start is kept, but reported once: every later
// request shows its own result.
void TFormOrbicast::ReportFileList() {
  if (FFileList.size() > 1 && !FFileListReported)
    SetLabel(*LabelInfo, "Give one band file at a time: " + std::to_string(FFileList.size()) +
                             " files were named, none was processed");
  FFileListReported = FFileList.size() > 1;
}

// The run's settings are read now: a change made in the setup dialog during
// the run applies to the next one. The display stays delayed or not as it
// was when the window was shown.
void TFormOrbicast::StartRun(const std::string& fileName, const std::string& outputFolder) {
  orbicast::TConversionJob::TRequest request{fileName, RunOptions()};
  request.Options.OutputFolder = outputFolder;
  FRunOptions = request.Options;
  ShowRenderingLine({});
  FRunResult = {kel::TJobResult::Failed};  // what stays when an error escapes the run
  FRuns->Start([this, request](kel::TJobProgress& progress) { FRunResult = FJob.Run(request, progress); });
  FRunPath = fileName;
  FCentreNextPicture = true;
  SetButtonsEnabled(false);
  SetLabel(*LabelInfo3, "");
  repaint();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ProgressBarRun->setValue(0);
  ProgressBarRun->show();
}

// The setup dialog's settings, with the last picture's limits when the box
// asks for them and the rendering is the stretch; none before a first picture.
orbicast::TConversionOptions TFormOrbicast::RunOptions() const {
  orbicast::TConversionOptions options(*FormSetup);
  options.Delay = FDelayDisplay;
  options.FirstPicture = true;
  if (options.RenderingValue.Kind == orbicast::TRenderingKind::Stretch && CheckBoxSameLimits->isChecked())
    options.SharedLimits = FJob.LastLimits();
  return options;
}

kel::TJobReports TFormOrbicast::RunReports() {
  return {[this](const kel::TStage& stage) { RunStage(stage); },
          [this](double done) { ProgressBarRun->setValue(static_cast<int>(done * kProgressSteps)); },
          [this] { RunPictureChanged(); }, [this](const kel::TNotice& notice) { RunNotice(notice); },
          [this](const std::string& error) { RunFinished(error); }};
}

kel::TStatusLabel& TFormOrbicast::LabelOf(kel::TStatusLine line) {
  return line == kel::TStatusLine::Save ? *LabelInfo2 : *LabelInfo;
}

void TFormOrbicast::RunStage(const kel::TStage& stage) {
  if (stage.Line == kel::TStatusLine::Statistics) {
    LabelInfo2->SetHint(QString::fromStdString(stage.Text));
    return;
  }
  SetLabel(LabelOf(stage.Line), stage.Text);
  if (const auto offset = orbicast::OffsetSaidBy(stage.Text); offset && stage.Line == kel::TStatusLine::Main)
    ShowRenderingLine(*offset);
  if (!stage.Reading.empty()) {
    setWindowTitle(QString::fromStdString(FBaseCaption + " - reading " + stage.Reading));
    // A round trip, so that the display server has the caption at once.
    QGuiApplication::sync();
  }
}

void TFormOrbicast::RunNotice(const kel::TNotice& notice) {
  kel::ShowNoticeInWindow(
      notice, [this](const std::string& text) { ShowMessage(text); },
      [this](const kel::TNotice& failure) { SetLabel(LabelOf(failure.Line), failure.Text); });
}

void TFormOrbicast::RunPictureChanged() {
  if (FDelayDisplay) return;
  ImageMain->Changed();
  // Later pictures of the run leave the view where the user has put it.
  if (FCentreNextPicture) ImageMain->Centre();
  FCentreNextPicture = false;
}

// The closing steps of a run: buttons back, the finished picture when the
// display is delayed, the cursor, the caption, the focus on Close.
void TFormOrbicast::RunFinished(const std::string& error) {
  ProgressBarRun->hide();
  SetButtonsEnabled(true);
  const bool ran = FRunResult.Status != kel::TJobResult::NoInput;
  if (FDelayDisplay && ran && error.empty()) {
    ImageMain->ShowCopy(FJob.Picture());
    ImageMain->Centre();
  }
  QApplication::restoreOverrideCursor();
  if (ran) setWindowTitle(QString::fromStdString(FBaseCaption + "  -  " + kel::FileNameOf(FRunPath)));
  ButtonClose->setFocus();
  if (!error.empty()) ShowMessage(error);
  ReportFileList();
}
