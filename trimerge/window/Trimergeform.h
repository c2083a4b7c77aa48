// Trimerge's window: takes one JPEG 2000 band file from the command line or a
// drop, or a URL from those or the Open URL button (its output goes into the
// folder asked for once and remembered), merges its set on a worker thread
// through a short one-shot timer,
// shows the run's progress, cancels it on Escape, and keeps the save format
// and the beep setting.
#pragma once

#include "merge/Merge.h"
#include "controls/MessageSink.h"
#include "controls/StatusLabel.h"
#include "controls/UrlInputs.h"
#include "controls/WindowRuns.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TkelCheckBox;
class TkelRadioGroup;
class TQtPlacedWindow;
namespace kel {
class TRegistryFormInfo;
}

class TFormTrimerge : public QWidget {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program name.
  explicit TFormTrimerge(const QStringList& arguments, QWidget* parent = nullptr);

  static constexpr QSize kDesignClientSize{301, 129};
  // Ends a run in progress and stores the placement; the controls store theirs.
  ~TFormTrimerge() override;

  // Message boxes go through this, so tests can record them instead of blocking.
  using TMessageSink = kel::TMessageSink;
  void SetMessageSink(TMessageSink sink) { FMessageSink = std::move(sink); }
  // Where the outputs of URLs go, asked once (a folder dialog unless set).
  void SetFolderQuestion(kel::TFolderQuestion ask) { FFolderQuestion = std::move(ask); }

  QString FileName() const { return FRuns->FileName(); }
  bool Running() const { return FRuns->Running(); }

  kel::TStatusLabel* LabelInfo;
  TkelCheckBox* CheckBoxBeepWhenDone;
  TkelRadioGroup* RadioGroupSaveFormat;
  QProgressBar* ProgressBarRun;
  QPushButton* ButtonOpenUrl;
  QPushButton* ButtonClose;
  QTimer* TimerStartup;
  QTimer* TimerNewFile;

  void DropFileTargetDrop(const QStringList& files);

  trimerge::TSaveFormat SaveFormat() const;
  bool BeepWhenDone() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void FormShow();
  void TimerStartupTimer();
  void TimerNewFileTimer();
  void ButtonOpenUrlClick();
  // `outputFolder`: where the output goes; empty for beside the input.
  void StartRun(const std::string& fileName, const std::string& outputFolder = {});
  kel::TJobReports RunReports();
  void RunNotice(const kel::TNotice& notice);
  void RunFinished(const std::string& error);
  void ShowMessage(const std::string& text);

  QStringList FArguments;
  std::unique_ptr<TQtPlacedWindow> FPlacement;
  std::unique_ptr<kel::TRegistryFormInfo> FFormInfo;
  TMessageSink FMessageSink;
  kel::TFolderQuestion FFolderQuestion = kel::AskSaveFolder;
  QString FLastUrl;  // offered by the next Open URL
  bool FShown = false;
  kel::TWindowRuns* FRuns;  // a child of the window
};
