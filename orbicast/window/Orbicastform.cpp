#include "window/Orbicastform.h"

#include "window/OrbicastSetupForm.h"
#include "window/PictureView.h"
#include "window/PictureZoom.h"
#include "window/PointerReadout.h"
#include "window/RenderingLine.h"
#include "controls/Anchors.h"
#include "controls/FontScaling.h"
#include "controls/StatusLabel.h"
#include "controls/DropFileTarget.h"
#include "controls/FileDialog.h"
#include "controls/kelCheckBox.h"
#include "core/Paths.h"
#include "controls/WindowPlacement.h"
#include "settings/kelRegistryVariables.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QShowEvent>

#include <algorithm>
#include <functional>
#include <iostream>

#ifndef QUILLMARK_FILE_VERSION
#error "QUILLMARK_FILE_VERSION (four dotted numbers) must be defined by the build"
#endif

namespace {

const char* const kFileVersion = QUILLMARK_FILE_VERSION;
const char* const kStartupText = "Drop a red, green or blue channel .JP2 file, .TIF or .PNG file to process...";
const orbicast::TFlagSetting kSameLimitsSetting{"SameLimits"};
const char* const kSameLimitsHint =
    "For looking through dates: the next picture is stretched between this picture's limits in reflectance, "
    "not its own (the stretch rendering only)";

// The open dialog's filters as shown, each followed by the patterns that Qt
// reads from the last parentheses (it takes a comma as part of a pattern).
// The details are hidden, so the shown text is all the user sees. "All
// files" matches names without a dot too, as names on Linux often are.
const char* const kOpenFilters[] = {
    "JPEG 2000 blue/NIR files (*B02.jp2, *B08.jp2) (*B02.jp2 *B08.jp2)",
    "48-bit PNG/TIF files (*48.png, *48.tif) (*48.png *48.tif)",
    "JPEG 2000 & 48-bit PNG/TIF files (*.jp2, *48.png, *48.tif) (*.jp2 *48.png *48.tif)",
    "All files (*.*) (*)",
    "Sentinel-2 Level-2A bands (*_B02_??m.jp2, *_B03_??m.jp2, *_B04_??m.jp2, *_B08_10m.jp2) "
    "(*_B02_??m.jp2 *_B03_??m.jp2 *_B04_??m.jp2 *_B08_10m.jp2)",
    "Sentinel-2 products (*.zip, MTD_MSIL1C.xml, MTD_MSIL2A.xml) (*.zip MTD_MSIL1C.xml MTD_MSIL2A.xml)",
    "GeoTIFF bands and STAC items (*.tif, *.json) (*.tif *.json)",
};

}  // namespace

TFormOrbicast::TFormOrbicast(const QStringList& arguments, const std::string& programPath, kel::TMessageSink sink,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      FArguments(arguments),
      FProgramPath(programPath),
      FMessageSink(sink ? std::move(sink) : kel::MessageBoxSink(this)),
      // Both timers run from the window's creation.
      FRuns(new kel::TWindowRuns(*this, {150, 70, true},
                                 {[this] { TimerStartupTimer(); }, [this] { TimerNewFileTimer(); }, RunReports()})) {
  TimerStartup = FRuns->StartupTimer();
  TimerNewFile = FRuns->NewFileTimer();
  CreateControls();
  FormCreate();
  // The setup dialog comes after the window, so its messages carry the
  // program's title. The timers may fall due while its presets message is
  // open; nothing is processed before the window has been shown.
  FormSetup = new TFormSetup(programPath, FMessageSink, this);
  EnableSameLimits();
}

TFormOrbicast::~TFormOrbicast() {
  // The run's worker goes first: it uses the job, the log and the picture.
  delete FRuns;
  try {
    FLog.LogEvent("Program closed");
  } catch (const std::exception& error) {
    // No window is left to show it in.
    std::cerr << error.what() << std::endl;
  }
  FFormInfo.reset();
}

void TFormOrbicast::SetMessageSink(kel::TMessageSink sink) {
  FMessageSink = std::move(sink);
  FormSetup->SetMessageSink(FMessageSink);
}

void TFormOrbicast::CreateControls() {
  setWindowTitle("Orbicast");

  ImageMain = new TPictureImage(this);
  ScrollBoxMain = ImageMain;
  connect(ImageMain, &TPictureImage::PointerMoved, this, &TFormOrbicast::ImageMainMouseMove);
  connect(ImageMain, &TPictureImage::PointerLeft, this, &TFormOrbicast::ImageMainMouseLeave);
  connect(ImageMain, &TPictureImage::ContextPopup, this, &TFormOrbicast::ImageMainContextPopup);
  connect(ImageMain, &TPictureImage::ZoomChanged, this, &TFormOrbicast::ImageMainZoomChanged);
  new kel::TDropFileTarget(*ScrollBoxMain->viewport(), [this](const QStringList& files) { DropFileTargetDrop(files); });

  LabelInfo = new kel::TStatusLabel("Info", this);
  LabelInfo2 = new kel::TStatusLabel(QString(), this);
  LabelInfo3 = new kel::TStatusLabel(QString(), this);
  LabelZoom = new kel::TStatusLabel(QString(), this);
  CheckBoxSameLimits = new TkelCheckBox("Same limits as the last picture", this);
  CheckBoxSameLimits->setChecked(kSameLimitsSetting.FirstStart);
  CheckBoxSameLimits->SetNamedAs(kSameLimitsSetting.NamedAs);
  CheckBoxSameLimits->setToolTip(kSameLimitsHint);
  CheckBoxSameLimits->Loaded();
  LabelRendering = new kel::TStatusLabel(QString(), this);
  ProgressBarRun = new QProgressBar(this);
  ProgressBarRun->setRange(0, kProgressSteps);

  ButtonOpen = new QPushButton("Open", this);
  ButtonOpenUrl = new QPushButton("Open URL", this);
  ButtonOpenUrl->setToolTip("Open a band file or a STAC item by its URL (https://, s3://)");
  ButtonClose = new QPushButton("Close", this);
  ButtonOptions = new QPushButton("Options", this);
  connect(ButtonOpen, &QPushButton::clicked, this, &TFormOrbicast::ButtonOpenClick);
  connect(ButtonOpenUrl, &QPushButton::clicked, this, &TFormOrbicast::ButtonOpenUrlClick);
  connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
  connect(ButtonOptions, &QPushButton::clicked, this, &TFormOrbicast::ButtonOptionsClick);
  ButtonOpen->setFocus();
  // Window-wide: during a run the focus may be nowhere.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] { FRuns->Cancel(); });
  CreateZoomShortcuts();

  CreateOpenDialog();
  resize(ScaleToFont());
  PlaceControls();
  ProgressBarRun->hide();  // shown during a run only
}

void TFormOrbicast::CreateOpenDialog() {
  OpenDialog = new kel::TFileDialog(this);  // never opens Qt's own settings file when it is no plain file
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setOption(QFileDialog::HideNameFilterDetails);
  QStringList filters;
  for (const char* filter : kOpenFilters) filters << filter;
  OpenDialog->setNameFilters(filters);
  OpenDialog->selectNameFilter(filters.first());
}

void TFormOrbicast::FormCreate() {
  // The window keeps the application font, which is the desktop's and
  // follows it when the desktop's font changes.
  FBaseCaption = windowTitle().toStdString();
  setWindowTitle(QString::fromStdString(FBaseCaption) + "  -  V" + kFileVersion);
  // The title is also the caption of every message box.
  QApplication::setApplicationName("Orbicast converter");
  // A first start leaves the place to the window manager.
  FPlacementStored = kel::ReadStoredInteger("FormLeft").has_value();
  FPlacement = std::make_unique<TQtPlacedWindow>(*this);
  FFormInfo = std::make_unique<kel::TRegistryFormInfo>(*FPlacement);
  const orbicast::TZoom zoom = orbicast::ZoomFromStored(
      kel::ReadStoredInteger(orbicast::kPictureZoomSetting.NamedAs).value_or(orbicast::kPictureZoomSetting.Range.FirstStart));
  ImageMain->SetZoom(zoom);
  FStoredZoom = orbicast::StoredZoom(zoom);
}

void TFormOrbicast::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown || event->spontaneous()) return;
  FormShow();
  FShown = true;
  // A request that fell due while start-up was held up waits no longer.
  if (FRequestBeforeShown) FRuns->EnableNewFileTimer();
  FRequestBeforeShown = false;
}

void TFormOrbicast::FormShow() {
  if (FPlacementStored) FFormInfo->GetSavedPosition();
  const bool logEvents = FormSetup->LogEvents();
  FLog.Setup(logEvents ? orbicast::LogFolderFor(kel::FolderOf(FProgramPath)) : std::string(), logEvents);
  LogEvent(std::string("Starting, program version V") + kFileVersion);
  FDelayDisplay = FormSetup->DelayDisplay();
  if (FDelayDisplay) {
    LogEvent("Delay display option selected");
    // Processing draws unseen; the finished picture is shown as a copy.
    ImageMain->ShowCopy(orbicast::TSharedPicture{});
  } else {
    LogEvent("Delay display option not selected");
    ImageMain->ShowLive(&FJob.Picture());
  }
}

void TFormOrbicast::LogEvent(const std::string& text) {
  try {
    FLog.LogEvent(text);
  } catch (const std::exception& error) {
    ShowMessage(error.what());
  }
}

void TFormOrbicast::TimerStartupTimer() {
  // A run that began before the timer fell due (a quick drop) keeps its status.
  if (FRunPath.empty()) SetLabel(*LabelInfo, kStartupText);
  if (FArguments.size() == 2) {
    FFileList = {LocalPath(FArguments[0]), LocalPath(FArguments[1])};
    FRuns->EnableNewFileTimer();
  } else {
    FRuns->RequestCommandLineFile(FArguments);
  }
}

void TFormOrbicast::TimerNewFileTimer() {
  // Processing needs the log and the picture that showing the window sets up.
  if (!FShown) {
    FRequestBeforeShown = true;
    return;
  }
  ProcessRequest();
}

// The other renderings read no limits from the last picture.
void TFormOrbicast::EnableSameLimits() {
  CheckBoxSameLimits->setEnabled(FormSetup->Rendering().Kind == orbicast::TRenderingKind::Stretch);
}

void TFormOrbicast::ButtonOpenClick() {
  // A URL has no folder of this machine to start in.
  const QString fileName = kel::NamesUrl(LocalPath(FileName())) ? QString() : FileName();
  const QFileInfo current(fileName);
  OpenDialog->setDirectory(fileName.isEmpty() ? QString() : current.absolutePath());
  OpenDialog->selectFile(fileName.isEmpty() ? QString() : current.fileName());
  if (OpenDialog->exec() != QDialog::Accepted) return;
  FRuns->RequestFirstOf(OpenDialog->selectedFiles());
}

void TFormOrbicast::ButtonOpenUrlClick() {
  const QString url = kel::AskForUrl(*this, FLastUrl, FFolderQuestion);
  if (url.isEmpty()) return;
  FLastUrl = url;
  FRuns->Request(url);
}

void TFormOrbicast::DropFileTargetDrop(const QStringList& files) { FRuns->RequestFirstOf(files); }

void TFormOrbicast::ButtonOptionsClick() {
  // The button is disabled during a run; a right click then does nothing too.
  if (FRuns->Running()) return;
  const int result = FormSetup->exec();
  EnableSameLimits();
  if (result == TFormSetup::kModalRetry) FRuns->EnableNewFileTimer();
}

void TFormOrbicast::ImageMainContextPopup() { ButtonOptionsClick(); }

void TFormOrbicast::ImageMainMouseMove(QPoint picturePixel) {
  // The readout is in the band's own pixels, as the crop was applied.
  const orbicast::TCropRegion crop = orbicast::CropInPixelsOf(FormSetup->CropRegion(), FJob.CropDivisor());
  const auto point = orbicast::FullImagePoint(picturePixel.x(), picturePixel.y(), crop);
  SetLabel(*LabelInfo3, orbicast::PointerReadoutText(point));
}

void TFormOrbicast::ImageMainMouseLeave() { SetLabel(*LabelInfo3, ""); }

void TFormOrbicast::SetLabel(kel::TStatusLabel& label, const std::string& text) {
  label.SetFullText(QString::fromStdString(text));
  label.repaint();
}

// Its height follows the text, so it is centred on its line again.
void TFormOrbicast::ShowRenderingLine(const std::string& offset) {
  LabelRendering->SetHint(QString::fromStdString(orbicast::RenderingHint(FRunOptions)));
  SetLabel(*LabelRendering, orbicast::RenderingLine(FRunOptions, offset));
  PlaceRenderingLabel();
}

std::string TFormOrbicast::LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

void TFormOrbicast::SetButtonsEnabled(bool enabled) {
  const auto buttons = {ButtonClose, ButtonOpen, ButtonOpenUrl, ButtonOptions};
  for (QPushButton* button : buttons) button->setEnabled(enabled);
  for (QPushButton* button : buttons) button->repaint();
}

void TFormOrbicast::ShowMessage(const std::string& text) { FMessageSink(QString::fromStdString(text)); }
