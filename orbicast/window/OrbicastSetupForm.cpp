/*
 * Builds the settings dialog and answers the conversion's questions from the current state of its
 * controls. The constructor makes the controls group by group, scales the finished layout to the
 * font and then loads the crop presets. Picking or completing a preset writes the four crop
 * up-downs, and CropRegion reads those same up-downs, so presets and typed numbers share one
 * state. Showing the dialog notes the two options that need a restart, OK compares against them,
 * and hiding it settles what was typed.
 */
#include "window/OrbicastSetupForm.h"
#include "settings/Rendering.h"

#include "controls/kelCheckBox.h"
#include "controls/kelComboBox.h"
#include "controls/Anchors.h"
#include "controls/FontScaling.h"
#include "controls/kelUpDown.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <cstring>
#include <initializer_list>

namespace {

const char* const kRestartReminder = "Remember to close and run the program again to bring the changed settings into effect";
const char* const kRenderingHint =
    "Stretch: each picture between its own histogram limits\n"
    "TCI: ESA's true colour look\n"
    "Reflectance: black and white at the reflectances below, the same for every date";
const char* const kReflectanceHint = "Reflectance in thousandths, 0 .. 2000";
const char* const kOffsetHint =
    "Digital numbers added before dividing by 10000; -1000 since processing baseline 04.00; "
    "unchecked: what the product says";

// A labelled edit box with its up-down, as placed in the dialog.
struct TUpDownPlace {
  const char* label;
  QRect edit;  // the up-down sits right of it, 16 wide
  orbicast::TIntegerSetting setting;
  // When false, the edit box's validator is removed after the up-down has been associated with it.
  bool digitsOnly;
  const char* hint;  // the up-down's
};

// The label goes above the edit box; a place without a label has its caption
// elsewhere (a check box beside it).
TkelUpDown* MakeLabeledUpDown(QWidget* parent, const TUpDownPlace& place, QLineEdit*& edit) {
  // Made before its edit box, so it is destroyed first and never watches
  // an edit box that is being destroyed.
  auto* upDown = new TkelUpDown(parent);
  edit = new QLineEdit(parent);
  edit->setGeometry(place.edit);
  if (place.label) {
    auto* label = new QLabel(place.label, parent);
    label->setBuddy(edit);
    // Sized first, because the next line needs the label's final height to put it 3 pixels above
    // the edit box.
    label->adjustSize();
    label->move(place.edit.x(), place.edit.y() - label->height() - 3);
  }

  // QRect::right() is x + width - 1, hence the + 1: an edit box at x 80, 57 wide, has its right at
  // 136 and the up-down starts at 137.
  upDown->setGeometry(place.edit.right() + 1, place.edit.y(), 16, place.edit.height());
  upDown->SetMin(place.setting.Range.Min);
  upDown->SetMax(place.setting.Range.Max);
  upDown->SetPosition(place.setting.Range.FirstStart);
  upDown->SetNamedAs(place.setting.NamedAs);
  upDown->setToolTip(place.hint);
  upDown->Associate(edit);
  // Some boxes take any characters; the up-down takes only a whole number in
  // its range, whatever is typed.
  if (!place.digitsOnly) edit->setValidator(nullptr);
  // Called last, once range, first-start position, name and edit box are set; further set-up
  // belongs above it.
  upDown->Loaded();
  return upDown;
}

TkelCheckBox* MakeCheckBox(QWidget* parent, const char* caption, const QRect& place,
                           const orbicast::TFlagSetting& setting, const char* hint) {
  auto* box = new TkelCheckBox(caption, parent);
  box->setGeometry(place);
  // The first-start state and the name are set before Loaded(), in the same order as for the
  // up-downs.
  box->setChecked(setting.FirstStart);
  box->SetNamedAs(setting.NamedAs);
  box->setToolTip(hint);
  box->Loaded();
  return box;
}

// The four crop positions as the up-downs hold them; each setter clamps.
class TUpDownCropPositions : public orbicast::TCropPositions {
 public:
  // Keeps references only, so it must not outlive the up-downs. The order is top, left, bottom,
  // right; as all four have one type, the compiler does not notice a swap.
  TUpDownCropPositions(TkelUpDown& top, TkelUpDown& left, TkelUpDown& bottom, TkelUpDown& right)
      : FTop(top), FLeft(left), FBottom(bottom), FRight(right) {}
  void SetTop(std::int32_t position) override { FTop.SetPosition(position); }
  void SetLeft(std::int32_t position) override { FLeft.SetPosition(position); }
  void SetBottom(std::int32_t position) override { FBottom.SetPosition(position); }
  void SetRight(std::int32_t position) override { FRight.SetPosition(position); }

 private:
  TkelUpDown &FTop, &FLeft, &FBottom, &FRight;
};

}  // namespace

TFormSetup::TFormSetup(const std::string& programPath, kel::TMessageSink sink, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FPresetsPath(orbicast::CropPresetsPath(programPath)),
      FMessageSink(sink ? std::move(sink) : kel::MessageBoxSink(this)) {
  // The controls must exist before FormCreate fills the preset list, and the sink is already set
  // because FormCreate may report missing presets through it.
  CreateControls();
  FormCreate();
}

TFormSetup::~TFormSetup() = default;

void TFormSetup::CreateControls() {
  setWindowTitle("Orbicast - Setup");
  CreateCropGroup();
  CreateHistogramGroup();
  CreateGammaGroup();
  CreateRenderingGroup();
  CreateOtherControls();
  // Both buttons are anchored to the lower right corner, where the design leaves OK a margin of 8
  // pixels: 552 + 41 = 593 of 601 across, 264 + 25 = 289 of 297 down. Scaling comes after all
  // groups are made, so that it finds every control.
  const int keptBottomRight = kel::akRight | kel::akBottom;
  setFixedSize(kel::ScaleFormToFont(*this, kDesignClientSize,
                                    {{ButtonReprocess, keptBottomRight}, {ButtonOK, keptBottomRight}}));
}

void TFormSetup::CreateCropGroup() {
  GroupBoxCrop = new QGroupBox(" Crop to region ", this);
  GroupBoxCrop->setGeometry(8, 8, 265, 202);
  GroupBoxCrop->setToolTip("T7800 L:6400 R:10979 B:10979 suggested for 30VVH and Tarnholm");
  UpDownCropTop = MakeLabeledUpDown(
      GroupBoxCrop, {"Top", {80, 32, 57, 21}, orbicast::kCropTopSetting, true, ""}, LabeledEditCropTop);
  UpDownCropLeft = MakeLabeledUpDown(
      GroupBoxCrop, {"Left", {16, 72, 57, 21}, orbicast::kCropLeftSetting, true, ""}, LabeledEditCropLeft);
  UpDownCropRight = MakeLabeledUpDown(
      GroupBoxCrop, {"Right", {164, 72, 57, 21}, orbicast::kCropRightSetting, false, ""},
      LabeledEditCropRight);
  UpDownCropBottom = MakeLabeledUpDown(
      GroupBoxCrop, {"Bottom", {80, 112, 57, 21}, orbicast::kCropBottomSetting, true, ""},
      LabeledEditCropBottom);

  ComboBoxCrop = new QComboBox(GroupBoxCrop);
  ComboBoxCrop->setGeometry(112, 149, 150, 21);
  ComboBoxCrop->setEditable(true);
  // Typing completes and picks an item (ComboBoxCropTyped); typed text that
  // names no preset is never added to the list.
  ComboBoxCrop->setInsertPolicy(QComboBox::NoInsert);
  // Drops Qt's built-in completer, which would compete with ComboBoxCropTyped for the same text.
  ComboBoxCrop->setCompleter(nullptr);
  // Long preset names show in full in the list, without widening the dialog.
  ComboBoxCrop->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBoxCrop->setMinimumContentsLength(static_cast<int>(std::strlen(orbicast::kDefaultPresetItem)));
  // activated comes from the user's choice only, not from setCurrentIndex, so filling the list
  // leaves the crop positions alone. In the same way textEdited is not sent by setText, so a
  // completion does not trigger itself.
  connect(ComboBoxCrop, &QComboBox::activated, this, [this] { ComboBoxCropClick(); });
  connect(ComboBoxCrop->lineEdit(), &QLineEdit::textEdited, this, &TFormSetup::ComboBoxCropTyped);

  CheckBoxPresetNameInFile = MakeCheckBox(GroupBoxCrop, "Preset in file name", {112, 176, 150, 17},
                                          orbicast::kPresetNameInFileSetting,
                                          "Check to include the preset name in the saved file name");
}

void TFormSetup::CreateHistogramGroup() {
  GroupBoxHistogramPercent = new QGroupBox(" Histogram parts per thousand ", this);
  GroupBoxHistogramPercent->setGeometry(279, 8, 177, 73);
  // The hints here spell out the limits as text while the up-downs take theirs from the settings,
  // so a changed range has to be changed in both places.
  UpDownHistoMin = MakeLabeledUpDown(
      GroupBoxHistogramPercent,
      {"Min", {24, 40, 33, 21}, orbicast::kHistoMinSetting, false, "Limits are 1 .. 499"},
      LabeledEditHistoMin);
  UpDownHistoMax = MakeLabeledUpDown(
      GroupBoxHistogramPercent,
      {"Max", {104, 40, 33, 21}, orbicast::kHistoMaxSetting, false, "Limits are 501 .. 999"},
      LabeledEditHistoMax);
}

void TFormSetup::CreateGammaGroup() {
  GroupBoxGamma = new QGroupBox(" Gamma ", this);
  GroupBoxGamma->setGeometry(462, 8, 73, 73);
  UpDownGammaPercent = MakeLabeledUpDown(
      GroupBoxGamma, {"Percent", {9, 40, 40, 21}, orbicast::kGammaPercentSetting, false, ""},
      LabeledEditGamma);
}

void TFormSetup::CreateRenderingGroup() {
  GroupBoxRendering = new QGroupBox(" Rendering ", this);
  GroupBoxRendering->setGeometry(8, 216, 405, 73);
  ComboBoxRendering = new TkelComboBox(GroupBoxRendering);
  ComboBoxRendering->setGeometry(16, 40, 97, 21);
  // In the order of orbicast::TRenderingKind, whose index is stored.
  ComboBoxRendering->addItems({"Stretch", "TCI", "Reflectance"});
  // Set before Loaded(), so the first-start rendering is selected when that call runs.
  ComboBoxRendering->setCurrentIndex(orbicast::kRenderingSetting.Range.FirstStart);
  ComboBoxRendering->SetNamedAs(orbicast::kRenderingSetting.NamedAs);
  ComboBoxRendering->setToolTip(kRenderingHint);
  ComboBoxRendering->Loaded();
  // The ranges of Min and Max overlap, so Min can be set above Max; RenderingFromValues swaps such
  // a pair.
  UpDownReflectanceMin = MakeLabeledUpDown(
      GroupBoxRendering, {"Min", {128, 40, 40, 21}, orbicast::kReflectanceMinSetting, true, kReflectanceHint},
      LabeledEditReflectanceMin);
  UpDownReflectanceMax = MakeLabeledUpDown(
      GroupBoxRendering, {"Max", {196, 40, 40, 21}, orbicast::kReflectanceMaxSetting, true, kReflectanceHint},
      LabeledEditReflectanceMax);
  CheckBoxOffset =
      MakeCheckBox(GroupBoxRendering, "Offset", {272, 42, 57, 17}, orbicast::kOffsetGivenSetting, kOffsetHint);
  UpDownOffset = MakeLabeledUpDown(
      GroupBoxRendering, {nullptr, {332, 40, 49, 21}, orbicast::kOffsetSetting, true, kOffsetHint}, EditOffset);
  connect(ComboBoxRendering, &QComboBox::currentIndexChanged, this, [this] { EnableRenderingControls(); });
  connect(CheckBoxOffset, &QCheckBox::toggled, this, [this] { EnableRenderingControls(); });
  // Loaded() ran before the signals were connected, so this call brings the enabled states in line
  // with the starting values.
  EnableRenderingControls();
}

// The range is only read by the reflectance rendering; the offset field only
// when the box says to override the product's.
void TFormSetup::EnableRenderingControls() {
  // Disabling affects input only. The range keeps its numbers, and Rendering() passes them on
  // whichever rendering is selected.
  const bool reflectance =
      ComboBoxRendering->currentIndex() == static_cast<int>(orbicast::TRenderingKind::Reflectance);
  // The element type is spelled out because the edit boxes and up-downs are different pointer
  // types, from which no common one is deduced.
  for (QWidget* control : std::initializer_list<QWidget*>{LabeledEditReflectanceMin, UpDownReflectanceMin,
                                                          LabeledEditReflectanceMax, UpDownReflectanceMax})
    control->setEnabled(reflectance);
  // Depends on the check box alone, so an offset can be given for any of the three renderings.
  for (QWidget* control : std::initializer_list<QWidget*>{EditOffset, UpDownOffset})
    control->setEnabled(CheckBoxOffset->isChecked());
}

void TFormSetup::CreateOtherControls() {
  LabelJPEGSaveQuality = new QLabel("JPEG save quality", this);
  LabelJPEGSaveQuality->move(303, 96);
  LabelJPEGSaveQuality->adjustSize();

  ComboBoxJPEGSaveQuality = new TkelComboBox(this);
  ComboBoxJPEGSaveQuality->setGeometry(303, 115, 97, 21);
  // QualityFromIndex goes by the position in this list, so reordering the items would change what
  // an already stored index means.
  ComboBoxJPEGSaveQuality->addItems({"Superb", "Good", "Normal"});
  ComboBoxJPEGSaveQuality->setCurrentIndex(orbicast::kJPEGSaveQualitySetting.Range.FirstStart);
  ComboBoxJPEGSaveQuality->SetNamedAs(orbicast::kJPEGSaveQualitySetting.NamedAs);
  ComboBoxJPEGSaveQuality->Loaded();

  CheckBoxDelayDisplay = MakeCheckBox(this, "Delay display", {443, 96, 113, 17}, orbicast::kDelayDisplaySetting,
                                      "Don't display until all processing is finished");
  CheckBoxLogEvents =
      MakeCheckBox(this, "Log events", {443, 119, 113, 17}, orbicast::kLogEventsSetting, "Debugging option");
  CheckBoxProductFalseColour =
      MakeCheckBox(this, "False colour for products", {443, 142, 150, 17}, orbicast::kProductFalseColourSetting,
                   "Check to convert products to false colour (near infrared, red, green)");
  CheckBoxWriteMapPosition =
      MakeCheckBox(this, "Write map position", {443, 165, 150, 17}, orbicast::kWriteMapPositionSetting,
                   "Write a world file and the projection (.aux.xml) beside each JPEG whose input lies on a map");
  CheckBoxLeaveCloudsOut =
      MakeCheckBox(this, "Leave clouds out of the limits", {443, 188, 150, 17}, orbicast::kLeaveCloudsOutSetting,
                   "Take the histogram limits from the clear ground when the band set has a cloud mask "
                   "(scene classification or MSK_CLASSI)");

  ButtonReprocess = new QPushButton("Reprocess", this);
  ButtonReprocess->setGeometry(465, 264, 81, 25);
  // Ends exec() with kModalRetry, on which the main window starts its new-file timer and so
  // processes again.
  connect(ButtonReprocess, &QPushButton::clicked, this, [this] { done(kModalRetry); });
  ButtonOK = new QPushButton("OK", this);
  ButtonOK->setGeometry(552, 264, 41, 25);
  // Enter presses OK from the edit boxes too, while Escape goes through reject().
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
}

void TFormSetup::FormCreate() {
  FCropList = orbicast::LoadCropPresets(FPresetsPath);
  // An empty list is reported but does not stop the dialog; the default item is then the only
  // choice.
  if (FCropList.Empty()) FMessageSink(QString::fromStdString(orbicast::NoPresetsMessage(FPresetsPath)));
  ComboBoxCrop->clear();
  // The default item comes first, so index 0 below always exists and selects it.
  ComboBoxCrop->addItem(orbicast::kDefaultPresetItem);
  for (const std::string& name : FCropList.Names()) ComboBoxCrop->addItem(QString::fromStdString(name));
  ComboBoxCrop->setCurrentIndex(0);
  // No preset counts as picked yet, so PresetName() is empty until ComboBoxCropClick runs.
  FPresetName.clear();
}

void TFormSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for example on restoring a minimised window.
  // Counting them as a new showing would overwrite the old option values halfway through an edit,
  // and OK would miss the change.
  if (!event->spontaneous()) FormShow();
}

void TFormSetup::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

void TFormSetup::FormShow() {
  // The state ButtonOKClick compares with. It is taken at each showing, so a change confirmed
  // earlier does not bring the reminder up again.
  FOldDelayDisplay = DelayDisplay();
  FOldLogEvents = LogEvents();
  // Only the first showing moves the focus to OK.
  if (!FShownBefore) ButtonOK->setFocus();
  FShownBefore = true;
}

// done() hides the dialog whatever the result, so this runs after Cancel and Reprocess as well:
// there is no going back to the earlier numbers. A new up-down has to be added to the list below.
void TFormSetup::FormHide() {
  // Takes what was typed into the edit boxes as the positions, so it is in
  // force for the next run and stored at exit.
  for (TkelUpDown* upDown : {UpDownHistoMin, UpDownHistoMax, UpDownCropTop, UpDownCropLeft, UpDownCropBottom,
                             UpDownCropRight, UpDownGammaPercent, UpDownReflectanceMin, UpDownReflectanceMax,
                             UpDownOffset})
    upDown->Position();
}

void TFormSetup::ButtonOKClick() {
  // The main window reads these two options once, when it is first shown, which is why they need a
  // restart. Switching one on and off again before OK gives no reminder, as only the end state is
  // compared.
  if (DelayDisplay() != FOldDelayDisplay || LogEvents() != FOldLogEvents) FMessageSink(kRestartReminder);
  done(kModalOK);
}

// QDialog's own reject() would end with result 0; callers get kModalCancel, 2, instead.
void TFormSetup::reject() { done(kModalCancel); }

void TFormSetup::ComboBoxCropClick() {
  const int index = ComboBoxCrop->currentIndex();
  // With no current item the index is -1 and an empty name is looked up.
  const QString picked = index >= 0 ? ComboBoxCrop->itemText(index) : QString();
  TUpDownCropPositions positions(*UpDownCropTop, *UpDownCropLeft, *UpDownCropBottom, *UpDownCropRight);
  // PickCropPreset sets the up-downs through the adapter, which is needed only for this call, and
  // returns the name to keep.
  FPresetName = orbicast::PickCropPreset(picked.toStdString(), FCropList, positions);
}

void TFormSetup::ComboBoxCropTyped(const QString& text) {
  // Only typing on completes; deleting never does.
  const bool typedOn = text.size() > FTypedCropText.size();
  // Stored before the early return, so deletions count too and the next character typed is
  // measured against the shortened text.
  FTypedCropText = text;
  if (!typedOn || text.isEmpty()) return;
  for (int i = 0; i < ComboBoxCrop->count(); ++i) {
    const QString item = ComboBoxCrop->itemText(i);
    // The first match in list order wins, with the default item tried before the presets. Case is
    // ignored, and the typed part takes on the item's spelling when the whole text is replaced.
    if (!item.startsWith(text, Qt::CaseInsensitive)) continue;
    ComboBoxCrop->setCurrentIndex(i);
    // The completed part is selected, so typing on replaces it.
    ComboBoxCrop->lineEdit()->setText(item);
    // For "Ha" in "Harbour" the selection starts at 2 and is 5 long.
    ComboBoxCrop->lineEdit()->setSelection(static_cast<int>(text.size()), static_cast<int>(item.size() - text.size()));
    // Called directly because setCurrentIndex sends no activated signal. Each completing keystroke
    // therefore applies its preset to the crop at once.
    ComboBoxCropClick();
    return;
  }
}

orbicast::TCropRegion TFormSetup::CropRegion() const {
  // The order here is left, top, right, bottom, unlike that of TUpDownCropPositions.
  return orbicast::OrderedCropRegion(UpDownCropLeft->Position(), UpDownCropTop->Position(),
                                     UpDownCropRight->Position(), UpDownCropBottom->Position());
}

// The histogram up-downs count in parts per thousand, while the conversion asks for percent.
float TFormSetup::HistLowPercent() const { return orbicast::PercentFromPerMille(UpDownHistoMin->Position()); }

float TFormSetup::HistHighPercent() const { return orbicast::PercentFromPerMille(UpDownHistoMax->Position()); }

float TFormSetup::Gamma() const { return orbicast::GammaFromPercent(UpDownGammaPercent->Position()); }

// currentIndex() is -1 when no item is selected, so QualityFromIndex has to accept that as well.
int TFormSetup::JPEGSaveQuality() const { return orbicast::QualityFromIndex(ComboBoxJPEGSaveQuality->currentIndex()); }

bool TFormSetup::PresetNameInSavedFileName() const { return CheckBoxPresetNameInFile->isChecked(); }

std::string TFormSetup::PresetName() const { return FPresetName; }

// Gives the box's present state, which may differ from the one the main window took at its start.
bool TFormSetup::DelayDisplay() const { return CheckBoxDelayDisplay->isChecked(); }

bool TFormSetup::LogEvents() const { return CheckBoxLogEvents->isChecked(); }

bool TFormSetup::ProductFalseColour() const { return CheckBoxProductFalseColour->isChecked(); }

bool TFormSetup::WriteMapPosition() const { return CheckBoxWriteMapPosition->isChecked(); }

bool TFormSetup::LeaveCloudsOut() const { return CheckBoxLeaveCloudsOut->isChecked(); }

orbicast::TRenderingChoice TFormSetup::Rendering() const {
  // Reflectance with 400 and 100 and the box unchecked gives limits 0.1 and 0.4 and no offset,
  // whatever number the offset field holds.
  return orbicast::RenderingFromValues(ComboBoxRendering->currentIndex(), UpDownReflectanceMin->Position(),
                                       UpDownReflectanceMax->Position(), CheckBoxOffset->isChecked(),
                                       UpDownOffset->Position());
}
