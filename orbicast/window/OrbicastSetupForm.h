// TFormSetup: Orbicast's settings dialog. Every setting lives in a control
// that keeps itself in the program's settings key; the dialog is the source
// of the conversion settings, each read from its controls at the call.
// The crop group also offers the named presets of the presets file beside
// the program.
#pragma once

#include "settings/ConversionSettings.h"
#include "settings/CropPresets.h"
#include "controls/MessageSink.h"

#include <QDialog>

#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TkelCheckBox;
class TkelComboBox;
class TkelUpDown;

class TFormSetup : public QDialog, public orbicast::TConversionSettings {
  Q_OBJECT

 public:
  // Modal results.
  enum { kModalOK = 1, kModalCancel = 2, kModalRetry = 4 };
  static constexpr QSize kDesignClientSize{601, 297};

  // `programPath` names the program file, whose name and folder give the
  // presets file. Messages, the missing-presets one included, go to `sink`
  // (a message box when empty).
  explicit TFormSetup(const std::string& programPath, kel::TMessageSink sink = {}, QWidget* parent = nullptr);
  ~TFormSetup() override;  // the persisted controls store their values

  void SetMessageSink(kel::TMessageSink sink) { FMessageSink = std::move(sink); }

  // orbicast::TConversionSettings
  orbicast::TCropRegion CropRegion() const override;
  float HistLowPercent() const override;
  float HistHighPercent() const override;
  float Gamma() const override;
  int JPEGSaveQuality() const override;
  bool PresetNameInSavedFileName() const override;
  std::string PresetName() const override;
  bool DelayDisplay() const override;
  bool LogEvents() const override;
  bool ProductFalseColour() const override;
  bool WriteMapPosition() const override;
  bool LeaveCloudsOut() const override;
  orbicast::TRenderingChoice Rendering() const override;

  const std::string& PresetsPath() const { return FPresetsPath; }
  const orbicast::TCropList& CropList() const { return FCropList; }

  QGroupBox* GroupBoxCrop;
  QLineEdit* LabeledEditCropTop;
  TkelUpDown* UpDownCropTop;
  QLineEdit* LabeledEditCropLeft;
  TkelUpDown* UpDownCropLeft;
  QLineEdit* LabeledEditCropRight;
  TkelUpDown* UpDownCropRight;
  QLineEdit* LabeledEditCropBottom;
  TkelUpDown* UpDownCropBottom;
  QComboBox* ComboBoxCrop;
  TkelCheckBox* CheckBoxPresetNameInFile;
  QGroupBox* GroupBoxHistogramPercent;
  QLineEdit* LabeledEditHistoMin;
  TkelUpDown* UpDownHistoMin;
  QLineEdit* LabeledEditHistoMax;
  TkelUpDown* UpDownHistoMax;
  QGroupBox* GroupBoxGamma;
  QLineEdit* LabeledEditGamma;
  TkelUpDown* UpDownGammaPercent;
  QLabel* LabelJPEGSaveQuality;
  TkelComboBox* ComboBoxJPEGSaveQuality;
  TkelCheckBox* CheckBoxDelayDisplay;
  TkelCheckBox* CheckBoxLogEvents;
  TkelCheckBox* CheckBoxProductFalseColour;
  TkelCheckBox* CheckBoxWriteMapPosition;
  TkelCheckBox* CheckBoxLeaveCloudsOut;
  QGroupBox* GroupBoxRendering;
  TkelComboBox* ComboBoxRendering;
  QLineEdit* LabeledEditReflectanceMin;
  TkelUpDown* UpDownReflectanceMin;
  QLineEdit* LabeledEditReflectanceMax;
  TkelUpDown* UpDownReflectanceMax;
  TkelCheckBox* CheckBoxOffset;
  QLineEdit* EditOffset;
  TkelUpDown* UpDownOffset;
  QPushButton* ButtonReprocess;
  QPushButton* ButtonOK;

  // A preset was picked from the list (or completed by typing).
  void ComboBoxCropClick();

  // Closing from the title bar, or Escape: the cancel result.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateControls();
  void CreateCropGroup();
  void CreateHistogramGroup();
  void CreateGammaGroup();
  void CreateRenderingGroup();
  void EnableRenderingControls();
  void CreateOtherControls();
  void FormCreate();
  void FormShow();
  void FormHide();
  void ButtonOKClick();
  void ComboBoxCropTyped(const QString& text);

  std::string FPresetsPath;
  kel::TMessageSink FMessageSink;
  orbicast::TCropList FCropList;
  bool FOldDelayDisplay = false;
  bool FOldLogEvents = false;
  std::string FPresetName;
  QString FTypedCropText;  // what was typed into ComboBoxCrop, without completion
  bool FShownBefore = false;
};
