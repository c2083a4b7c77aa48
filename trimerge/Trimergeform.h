// Trimerge's window: takes one JPEG 2000 band file from the command line or a
// drop, merges its set through a short one-shot timer, and keeps the save
// format and the beep setting.
#pragma once

#include "MergeView.h"
#include "controls/MessageSink.h"
#include "controls/StatusLabel.h"
#include "controls/WindowRuns.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class TkelCheckBox;
class TkelRadioGroup;
class TQtPlacedWindow;
namespace kel {
class TRegistryFormInfo;
}

class TFormTrimerge : public QWidget, public trimerge::TMergeView {
  Q_OBJECT

 public:
  // `arguments`: the command line without the program name.
  explicit TFormTrimerge(const QStringList& arguments, QWidget* parent = nullptr);

  static constexpr QSize kDesignClientSize{301, 129};
  ~TFormTrimerge() override;  // stores the placement; the controls store theirs

  // Message boxes go through this, so tests can record them instead of blocking.
  using TMessageSink = kel::TMessageSink;
  void SetMessageSink(TMessageSink sink) { FMessageSink = std::move(sink); }

  QString FileName() const { return FRuns->FileName(); }
  bool Running() const { return FRuns->Running(); }

  kel::TStatusLabel* LabelInfo;
  TkelCheckBox* CheckBoxBeepWhenDone;
  TkelRadioGroup* RadioGroupSaveFormat;
  QPushButton* ButtonClose;
  QTimer* TimerStartup;
  QTimer* TimerNewFile;

  void DropFileTargetDrop(const QStringList& files);

  // trimerge::TMergeView
  void SetInfoCaption(const std::string& text) override;
  void RepaintInfo() override;
  void SetInfoHint(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void Beep() override;
  void ShowBusyCursor() override;
  void RestoreCursor() override;
  trimerge::TSaveFormat SaveFormat() const override;
  bool BeepWhenDone() const override;
  void KeepResponsive() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void FormShow();
  void TimerStartupTimer();
  void TimerNewFileTimer();

  QStringList FArguments;
  std::unique_ptr<TQtPlacedWindow> FPlacement;
  std::unique_ptr<kel::TRegistryFormInfo> FFormInfo;
  TMessageSink FMessageSink;
  bool FShown = false;
  kel::TWindowRuns* FRuns;  // a child of the window
};
