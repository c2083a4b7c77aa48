// TFormOrbicast: Orbicast's main window. It takes one input file from the
// Open button, a drop on the picture area or the command line, and has the
// processing convert it through a short one-shot timer; it shows the picture
// at full size, three status lines and the pointer readout, opens the setup
// dialog, and keeps its placement in the program's settings key.
#pragma once

#include "EventLog.h"
#include "OrbicastProcessor.h"
#include "OrbicastView.h"
#include "controls/MessageSink.h"
#include "controls/StatusLabel.h"
#include "controls/WindowRuns.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QFileDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class TFormSetup;
class TPictureImage;
class TQtPlacedWindow;
namespace kel {
class TRegistryFormInfo;
}

class TFormOrbicast : public QWidget, public orbicast::TOrbicastView {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program name. `programPath`:
  // the program file; its folder holds the presets file and the event log.
  // Builds the window, then the setup dialog, whose missing-presets message
  // (if any) goes to `sink` (a message box when empty), as do all others.
  TFormOrbicast(const QStringList& arguments, const std::string& programPath, kel::TMessageSink sink = {},
                QWidget* parent = nullptr);
  // Logs the close and stores the placement; the setup dialog, destroyed
  // with the window, stores its settings.
  ~TFormOrbicast() override;

  static constexpr QSize kDesignClientSize{666, 552};

  void SetMessageSink(kel::TMessageSink sink);

  QString FileName() const { return FRuns->FileName(); }
  bool Running() const { return FRuns->Running(); }
  const orbicast::TOrbicastProcessor& Processor() const { return *FProcessor; }
  const orbicast::TEventLog& EventLog() const { return FLog; }

  QScrollArea* ScrollBoxMain;
  TPictureImage* ImageMain;
  kel::TStatusLabel* LabelInfo;
  kel::TStatusLabel* LabelInfo2;
  kel::TStatusLabel* LabelInfo3;
  QPushButton* ButtonOpen;
  QPushButton* ButtonClose;
  QPushButton* ButtonOptions;
  QTimer* TimerStartup;
  QTimer* TimerNewFile;
  QFileDialog* OpenDialog;
  TFormSetup* FormSetup;

  void DropFileTargetDrop(const QStringList& files);

  // orbicast::TOrbicastView
  void SetLabelInfo(const std::string& text) override;
  void SetLabelInfo2(const std::string& text) override;
  void SetLabelInfo2Hint(const std::string& text) override;
  void SetLabelInfo3(const std::string& text) override;
  void SetCaption(const std::string& text) override;
  void RepaintWindow() override;
  void SetButtonsEnabled(bool enabled) override;
  void ShowBusyCursor() override;
  void RestoreCursor() override;
  void ShowMessage(const std::string& text) override;
  void Beep() override;
  void PictureChanged(const orbicast::TPicture& picture) override;
  void ShowPicture(const orbicast::TPicture& picture) override;
  void CentreImage() override;
  void FocusCloseButton() override;
  void KeepResponsive() override;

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
  void ButtonOpenClick();
  void ButtonOptionsClick();
  void ImageMainMouseMove(QPoint picturePixel);
  void ImageMainMouseLeave();
  void ImageMainContextPopup();
  void SetLabel(kel::TStatusLabel& label, const std::string& text);
  void LogEvent(const std::string& text);

  std::vector<TPlacement> FPlaces;  // scaled to the font, for FScaledClient
  QSize FScaledClient;
  QStringList FArguments;
  std::string FProgramPath;
  std::string FBaseCaption;
  std::vector<std::string> FFileList;
  bool FFileListReported = false;
  kel::TMessageSink FMessageSink;
  std::unique_ptr<TQtPlacedWindow> FPlacement;
  std::unique_ptr<kel::TRegistryFormInfo> FFormInfo;
  bool FPlacementStored = false;
  orbicast::TEventLog FLog;
  bool FDelayDisplay = false;
  std::unique_ptr<orbicast::TOrbicastProcessor> FProcessor;
  kel::TWindowRuns* FRuns;  // a child of the window
  bool FShown = false;
  bool FRequestBeforeShown = false;
};
