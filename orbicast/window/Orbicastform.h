// TFormOrbicast: Orbicast's main window. It takes one input file from the
// Open button, a drop on the picture area or the command line, or a URL from
// the Open URL button, a drop or the command line (its picture goes into the
// folder asked for once and remembered), and has the
// conversion job convert it on a worker thread through a short one-shot
// timer; it shows the picture as it grows, the line that says how it is
// drawn, three status lines, a progress bar and the pointer readout with the
// zoom at its right end, offers to draw each picture with the last one's
// limits (for looking through dates), opens the
// setup dialog, cancels a run on Escape, fits the picture on F, shows it
// 1:1 on Ctrl+0 and steps the zoom on Ctrl++ and Ctrl+-, and keeps its
// placement, the zoom and the same-limits box in the program's settings key.
#pragma once

#include "conversion/ConversionJob.h"
#include "settings/EventLog.h"
#include "controls/MessageSink.h"
#include "controls/StatusLabel.h"
#include "controls/UrlInputs.h"
#include "controls/WindowRuns.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QAbstractScrollArea;
class QProgressBar;
class QPushButton;
class QTimer;
class TFormSetup;
class TkelCheckBox;
class TPictureImage;
class TQtPlacedWindow;
namespace kel {
class TRegistryFormInfo;
}

class TFormOrbicast : public QWidget {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program name. `programPath`:
  // the program file; its folder holds the presets file and the event log.
  // Builds the window, then the setup dialog, whose missing-presets message
  // (if any) goes to `sink` (a message box when empty), as do all others.
  TFormOrbicast(const QStringList& arguments, const std::string& programPath, kel::TMessageSink sink = {},
                QWidget* parent = nullptr);
  // Ends a run in progress, logs the close and stores the placement; the
  // setup dialog, destroyed with the window, stores its settings.
  ~TFormOrbicast() override;

  static constexpr QSize kDesignClientSize{666, 552};

  void SetMessageSink(kel::TMessageSink sink);
  // Where the pictures of URLs go, asked once (a folder dialog unless set).
  void SetFolderQuestion(kel::TFolderQuestion ask) { FFolderQuestion = std::move(ask); }

  QString FileName() const { return FRuns->FileName(); }
  bool Running() const { return FRuns->Running(); }
  const orbicast::TConversionJob& Job() const { return FJob; }
  const orbicast::TEventLog& EventLog() const { return FLog; }

  // The picture box paints the picture in its own viewport, with its own
  // scroll bars: ScrollBoxMain is the same box, seen as a scroll area.
  TPictureImage* ImageMain;
  QAbstractScrollArea* ScrollBoxMain;
  kel::TStatusLabel* LabelInfo;
  kel::TStatusLabel* LabelInfo2;
  kel::TStatusLabel* LabelInfo3;
  kel::TStatusLabel* LabelZoom;  // at the right end of the pointer readout's line
  // The next picture takes the last one's limits in reflectance; the
  // stretch rendering only, disabled for the others.
  TkelCheckBox* CheckBoxSameLimits;
  kel::TStatusLabel* LabelRendering;  // right of the box: how the picture is drawn
  QProgressBar* ProgressBarRun;
  QPushButton* ButtonOpen;
  QPushButton* ButtonOpenUrl;
  QPushButton* ButtonClose;
  QPushButton* ButtonOptions;
  QTimer* TimerStartup;
  QTimer* TimerNewFile;
  QFileDialog* OpenDialog;
  TFormSetup* FormSetup;

  void DropFileTargetDrop(const QStringList& files);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Where a control sits in the design client area, and the edges it keeps
  // its distance to.
  struct TPlacement {
    QWidget* control;
    QRect design;
    int anchors;
  };

  void CreateControls();
  std::vector<TPlacement> DesignPlaces() const;
  // Lays the controls out for the window's font; returns the client size
  // that layout is made for.
  QSize ScaleToFont();
  void PlaceControls();
  void CreateOpenDialog();
  void FormCreate();
  void FormShow();
  void TimerStartupTimer();
  void TimerNewFileTimer();
  void ProcessRequest();
  void StartUrlRun(const std::string& url);
  // `outputFolder`: where the picture goes; empty for beside the input.
  void StartRun(const std::string& fileName, const std::string& outputFolder = {});
  void ButtonOpenClick();
  void ButtonOpenUrlClick();
  void ButtonOptionsClick();
  void ImageMainMouseMove(QPoint picturePixel);
  void ImageMainMouseLeave();
  void ImageMainContextPopup();
  void ImageMainZoomChanged();
  void PlaceZoomLabel();
  void PlaceRenderingLabel();
  void EnableSameLimits();
  orbicast::TConversionOptions RunOptions() const;
  void CreateZoomShortcuts();
  kel::TJobReports RunReports();
  void RunStage(const kel::TStage& stage);
  void RunNotice(const kel::TNotice& notice);
  void RunPictureChanged();
  void RunFinished(const std::string& error);
  void ReportFileList();
  void SetButtonsEnabled(bool enabled);
  void SetLabel(kel::TStatusLabel& label, const std::string& text);
  // The last run's rendering, with the offset it said (empty: none yet).
  void ShowRenderingLine(const std::string& offset);
  kel::TStatusLabel& LabelOf(kel::TStatusLine line);
  void ShowMessage(const std::string& text);
  void LogEvent(const std::string& text);

  // The progress bar's steps: fine enough to move with each tile of a full tile.
  static constexpr int kProgressSteps = 1000;
  // A path as the file system names it (Linux names are bytes, not text).
  static std::string LocalPath(const QString& path);

  std::vector<TPlacement> FPlaces;  // scaled to the font, for FScaledClient
  QSize FScaledClient;
  QStringList FArguments;
  std::string FProgramPath;
  std::string FBaseCaption;
  std::vector<std::string> FFileList;
  bool FFileListReported = false;
  kel::TMessageSink FMessageSink;
  kel::TFolderQuestion FFolderQuestion = kel::AskSaveFolder;
  QString FLastUrl;  // offered by the next Open URL
  std::unique_ptr<TQtPlacedWindow> FPlacement;
  std::unique_ptr<kel::TRegistryFormInfo> FFormInfo;
  bool FPlacementStored = false;
  orbicast::TEventLog FLog;
  bool FDelayDisplay = false;
  orbicast::TConversionJob FJob{FLog};
  kel::TJobResult FRunResult;  // written by the worker, read once it has ended
  std::string FRunPath;
  orbicast::TConversionOptions FRunOptions;  // the last run's, for its rendering line
  kel::TWindowRuns* FRuns;  // a child of the window
  bool FShown = false;
  bool FRequestBeforeShown = false;
  bool FCentreNextPicture = false;  // a run's first picture is placed as a new one
  std::optional<int> FStoredZoom;  // the zoom as stored, once read
};
