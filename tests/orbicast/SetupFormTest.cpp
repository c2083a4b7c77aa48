/*
 * Tests the Orbicast setup form through its own controls: the fixture builds a form, moves or
 * types into its controls, then reads back its settings, the stored values and the messages it
 * gave. A presets file is written before the form is built, because the form reads the presets and
 * the stored settings while it is being constructed. Two tables of pointers to members describe
 * the number fields and the check boxes, and several tests walk them instead of naming each
 * control. Tests of stored values let the form go out of scope before they read the store.
 * Messages gather in one list for the whole test, so a test that builds or shows forms repeatedly
 * clears it in between.
 */
#include "window/OrbicastSetupForm.h"
#include "OrbicastWindowFixture.h"
#include "controls/kelCheckBox.h"
#include "controls/kelComboBox.h"
#include "controls/FontScaling.h"
#include "controls/kelUpDown.h"
#include "core/kelUtils.h"
#include "settings/Rendering.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace orbicast {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// TCropRegion. Without it a failed comparison would show raw bytes instead of the four edges.
inline void PrintTo(const TCropRegion& r, std::ostream* out) {
  *out << "L" << r.Left << " T" << r.Top << " R" << r.Right << " B" << r.Bottom;
}
}  // namespace orbicast

namespace {

// Compared with the recorded message as a whole, so a change of wording in the form needs the same
// change here.
const char* const kRestartReminder = "Remember to close and run the program again to bring the changed settings into effect";
// One text for two controls: the offset's check box and its up-down carry the same hint.
const char* const kOffsetHint =
    "Digital numbers added before dividing by 10000; -1000 since processing baseline 04.00; unchecked: what the "
    "product says";

class SetupForm : public OrbicastWindowTest {
 protected:
  // Write the presets file before calling this, as the constructor already reads it and reports a
  // file without presets. The pointer owns the form, so closing the scope around it ends the form,
  // which is how the tests play an exit followed by a second start.
  std::unique_ptr<TFormSetup> NewForm() { return std::make_unique<TFormSetup>(ProgramPath(), Recorder()); }

  // One number field, described by pointers to members rather than to objects, so the same table
  // serves whichever form a test has just built: form.get()->*row.upDown gives that form's
  // control.
  struct UpDownRow {
    const char* name;
    TkelUpDown* TFormSetup::*upDown;
    QLineEdit* TFormSetup::*edit;
    // The firstStart value is the position with nothing stored yet, in the control's own whole
    // units: 5 parts per thousand, 140 percent, 300 thousandths.
    int min, max, firstStart;
    // Null when no QLabel belongs to the edit box; the placement test then demands that none is
    // found.
    const char* label;
  };
  // The ranges decide which pairs can cross. The histogram's 1..499 and 501..999 never meet, so
  // its low limit stays below its high one. Left and Right (0..10799 and 200..10980) overlap, as
  // do Top and Bottom and the two reflectances, so the settings must put those pairs in order when
  // they are read.
  static std::vector<UpDownRow> UpDowns() {
    return {
        {"CropLeft", &TFormSetup::UpDownCropLeft, &TFormSetup::LabeledEditCropLeft, 0, 10799, 0, "Left"},
        {"CropTop", &TFormSetup::UpDownCropTop, &TFormSetup::LabeledEditCropTop, 0, 10799, 0, "Top"},
        {"CropRight", &TFormSetup::UpDownCropRight, &TFormSetup::LabeledEditCropRight, 200, 10980, 10980, "Right"},
        {"CropBottom", &TFormSetup::UpDownCropBottom, &TFormSetup::LabeledEditCropBottom, 200, 10980, 10980,
         "Bottom"},
        {"HistoMin", &TFormSetup::UpDownHistoMin, &TFormSetup::LabeledEditHistoMin, 1, 499, 5, "Min"},
        {"HistoMax", &TFormSetup::UpDownHistoMax, &TFormSetup::LabeledEditHistoMax, 501, 999, 999, "Max"},
        {"GammaPercent", &TFormSetup::UpDownGammaPercent, &TFormSetup::LabeledEditGamma, 50, 200, 140, "Percent"},
        {"ReflectanceMin", &TFormSetup::UpDownReflectanceMin, &TFormSetup::LabeledEditReflectanceMin, 0, 1999, 0,
         "Min"},
        {"ReflectanceMax", &TFormSetup::UpDownReflectanceMax, &TFormSetup::LabeledEditReflectanceMax, 1, 2000, 300,
         "Max"},
        // Captioned by the check box beside it.
        {"Offset", &TFormSetup::UpDownOffset, &TFormSetup::EditOffset, -10000, 10000, -1000, nullptr},
    };
  }

  // One check box with the setting it drives, so a test can compare the box and the setting in the
  // same loop.
  struct CheckBoxRow {
    const char* name;
    TkelCheckBox* TFormSetup::*box;
    bool firstStart;
    // Called as row.setting(*form). It holds either a pointer to a const getter or a lambda; the
    // offset's box needs the lambda because it has no getter of its own and shows only in whether
    // Rendering().Offset has a value.
    std::function<bool(const TFormSetup&)> setting;
  };
  // The names serve twice: as what NamedAs() must return and as the keys under which the boxes are
  // stored as 0 or 1.
  static std::vector<CheckBoxRow> CheckBoxes() {
    return {{"PresetNameInFile", &TFormSetup::CheckBoxPresetNameInFile, false, &TFormSetup::PresetNameInSavedFileName},
            {"DelayDisplay", &TFormSetup::CheckBoxDelayDisplay, false, &TFormSetup::DelayDisplay},
            {"LogEvents", &TFormSetup::CheckBoxLogEvents, false, &TFormSetup::LogEvents},
            {"ProductFalseColour", &TFormSetup::CheckBoxProductFalseColour, false, &TFormSetup::ProductFalseColour},
            {"WriteMapPosition", &TFormSetup::CheckBoxWriteMapPosition, true, &TFormSetup::WriteMapPosition},
            {"LeaveCloudsOut", &TFormSetup::CheckBoxLeaveCloudsOut, true, &TFormSetup::LeaveCloudsOut},
            {"OffsetGiven", &TFormSetup::CheckBoxOffset, false,
             [](const TFormSetup& form) { return form.Rendering().Offset.has_value(); }}};
  }

  // The index is taken when the focus moves on to another control.
  static void Choose(TkelComboBox& combo, int index) {
    // Setting the index alone is not enough for a value that is to be stored, hence the event that
    // follows.
    combo.setCurrentIndex(index);
    // Sent straight to the combo box, so the form need not be shown or hold the real focus.
    // sendEvent delivers at once and does not take ownership, so an event on the stack will do.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&combo, &leave);
  }

  // Plays a user's choice from the preset list. A failed ASSERT here leaves only this function and
  // not the calling test, which goes on with the positions unchanged.
  static void Pick(TFormSetup& form, const QString& item) {
    const int index = form.ComboBoxCrop->findText(item);
    ASSERT_GE(index, 0) << item.toStdString();
    form.ComboBoxCrop->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, never for setCurrentIndex, so the
    // signal is sent by hand to have the preset applied.
    emit form.ComboBoxCrop->activated(index);
  }

  // The four crop positions in the order of a preset's fields: top, left, bottom, right.
  // TCropRegion is ordered left, top, right, bottom, so the preset 7800,6400,10979,10979 becomes
  // the region {6400, 7800, 10979, 10979}. Mixing up the two orders still compiles, as all the
  // fields are plain integers.
  struct Positions {
    int top, left, bottom, right;
    bool operator==(const Positions& o) const {
      return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
  };
  static Positions PositionsOf(TFormSetup& form) {
    return {form.UpDownCropTop->Position(), form.UpDownCropLeft->Position(), form.UpDownCropBottom->Position(),
            form.UpDownCropRight->Position()};
  }
  static void SetPositions(TFormSetup& form, const Positions& p) {
    form.UpDownCropTop->SetPosition(p.top);
    form.UpDownCropLeft->SetPosition(p.left);
    form.UpDownCropBottom->SetPosition(p.bottom);
    form.UpDownCropRight->SetPosition(p.right);
  }
};

// With nothing stored, each control must show its default and each getter must agree with its
// control. The getters are checked apart from the controls because they convert units.
TEST_F(SetupForm, FirstStartHasEveryDefault) {
  WritePresets();
  const auto form = NewForm();
  for (const auto& row : UpDowns()) {
    SCOPED_TRACE(row.name);
    TkelUpDown& upDown = *(form.get()->*row.upDown);
    EXPECT_EQ(upDown.NamedAs(), row.name);
    EXPECT_EQ(upDown.Min(), row.min);
    EXPECT_EQ(upDown.Max(), row.max);
    EXPECT_EQ(upDown.Position(), row.firstStart);
    // The same edit object, not merely one with equal text: typing must reach the up-down it is
    // paired with.
    EXPECT_EQ(upDown.Associated(), form.get()->*row.edit);
    EXPECT_EQ((form.get()->*row.edit)->text(), QString::number(row.firstStart));
  }
  for (const auto& row : CheckBoxes()) {
    EXPECT_EQ((form.get()->*row.box)->NamedAs(), row.name);
    EXPECT_EQ((form.get()->*row.box)->isChecked(), row.firstStart) << row.name;
    EXPECT_EQ(row.setting(*form), row.firstStart) << row.name;
  }
  EXPECT_EQ(form->ComboBoxJPEGSaveQuality->NamedAs(), "JPEGSaveQuality");
  // An ASSERT, so that the item texts below are not compared for a list of another length.
  ASSERT_EQ(form->ComboBoxJPEGSaveQuality->count(), 3);
  EXPECT_EQ(form->ComboBoxJPEGSaveQuality->itemText(0), "Superb");
  EXPECT_EQ(form->ComboBoxJPEGSaveQuality->itemText(1), "Good");
  EXPECT_EQ(form->ComboBoxJPEGSaveQuality->itemText(2), "Normal");
  EXPECT_FALSE(form->ComboBoxJPEGSaveQuality->isEditable());
  EXPECT_EQ(form->ComboBoxRendering->NamedAs(), "Rendering");
  ASSERT_EQ(form->ComboBoxRendering->count(), 3);
  EXPECT_EQ(form->ComboBoxRendering->itemText(0), "Stretch");
  EXPECT_EQ(form->ComboBoxRendering->itemText(1), "TCI");
  EXPECT_EQ(form->ComboBoxRendering->itemText(2), "Reflectance");
  EXPECT_EQ(form->ComboBoxRendering->currentIndex(), 0);
  EXPECT_FALSE(form->ComboBoxRendering->isEditable());

  // The inner parentheses keep the commas between the braces from splitting the macro's arguments.
  EXPECT_EQ(form->CropRegion(), (orbicast::TCropRegion{0, 0, 10980, 10980}));
  // Parts per thousand come back as percent: 5 gives 0.5 and 999 gives 99.9. The gamma control
  // counts in percent, so 140 gives 1.4.
  EXPECT_FLOAT_EQ(form->HistLowPercent(), 0.5f);
  EXPECT_FLOAT_EQ(form->HistHighPercent(), 99.9f);
  EXPECT_FLOAT_EQ(form->Gamma(), 1.4f);
  // The quality is the index in the list, so 1 stands for "Good".
  EXPECT_EQ(form->JPEGSaveQuality(), 1);
  EXPECT_FALSE(form->PresetNameInSavedFileName());
  EXPECT_EQ(form->PresetName(), "");
  EXPECT_FALSE(form->DelayDisplay());
  EXPECT_FALSE(form->LogEvents());
  const orbicast::TRenderingChoice rendering = form->Rendering();
  EXPECT_EQ(rendering.Kind, orbicast::TRenderingKind::Stretch);
  EXPECT_DOUBLE_EQ(rendering.ReflectanceMin, 0.0);
  EXPECT_DOUBLE_EQ(rendering.ReflectanceMax, 0.3);
  // The offset field already shows -1000, but while its box is unchecked the choice carries no
  // offset at all.
  EXPECT_FALSE(rendering.Offset);
  // A presets file with usable values gives no message at start.
  EXPECT_TRUE(messages.isEmpty());
}

// Every control is moved away from its default, the form is destroyed, and both the store and a
// second form are checked. A value that stayed at its default would not show whether it had been
// stored.
TEST_F(SetupForm, SecondStartHasEveryStoredValueAndEveryValueIsStored) {
  WritePresets();
  {
    const auto form = NewForm();
    // Right is set to 10000 here, though 10979 is expected in the store: the preset picked below
    // overwrites it. That shows that positions set by a preset are stored like those set by hand.
    SetPositions(*form, {7800, 6400, 10979, 10000});
    form->UpDownHistoMin->SetPosition(20);
    form->UpDownHistoMax->SetPosition(980);
    form->UpDownGammaPercent->SetPosition(75);
    form->UpDownReflectanceMin->SetPosition(50);
    form->UpDownReflectanceMax->SetPosition(250);
    form->UpDownOffset->SetPosition(-200);
    // Each box is turned to the opposite of its default, so the loops below can expect the
    // opposite of firstStart without a table of their own.
    for (const auto& row : CheckBoxes()) (form.get()->*row.box)->setChecked(!row.firstStart);
    Choose(*form->ComboBoxJPEGSaveQuality, 2);
    Choose(*form->ComboBoxRendering, 2);
    // Picked last because a preset writes all four crop positions; anything set before it would be
    // replaced.
    Pick(*form, "Harbour");
  }
  const std::vector<std::pair<const char*, int>> stored = {
      {"CropTop", 7800},      {"CropLeft", 6400},       {"CropBottom", 10979},     {"CropRight", 10979},
      {"HistoMin", 20},       {"HistoMax", 980},        {"GammaPercent", 75},      {"JPEGSaveQuality", 2},
      {"Rendering", 2},       {"ReflectanceMin", 50},   {"ReflectanceMax", 250},   {"Offset", -200},
  };
  // The form is gone by now, so this reads what it left behind and not what its controls hold.
  for (const auto& [name, value] : stored) EXPECT_EQ(Stored().value(name).toInt(), value) << name;
  for (const auto& row : CheckBoxes()) EXPECT_EQ(Stored().value(row.name).toInt(), row.firstStart ? 0 : 1) << row.name;

  const auto again = NewForm();
  EXPECT_EQ(PositionsOf(*again), (Positions{7800, 6400, 10979, 10979}));
  EXPECT_EQ(again->LabeledEditCropTop->text(), "7800");
  // The stored whole numbers go through the same conversions as at first start: 20 gives 2.0, 980
  // gives 98.0 and 75 gives 0.75.
  EXPECT_FLOAT_EQ(again->HistLowPercent(), 2.0f);
  EXPECT_FLOAT_EQ(again->HistHighPercent(), 98.0f);
  EXPECT_FLOAT_EQ(again->Gamma(), 0.75f);
  EXPECT_EQ(again->JPEGSaveQuality(), 2);
  EXPECT_TRUE(again->PresetNameInSavedFileName());
  EXPECT_TRUE(again->DelayDisplay());
  EXPECT_TRUE(again->LogEvents());
  for (const auto& row : CheckBoxes()) EXPECT_EQ(row.setting(*again), !row.firstStart) << row.name;
  const orbicast::TRenderingChoice rendering = again->Rendering();
  EXPECT_EQ(rendering.Kind, orbicast::TRenderingKind::Reflectance);
  EXPECT_DOUBLE_EQ(rendering.ReflectanceMin, 0.05);
  EXPECT_DOUBLE_EQ(rendering.ReflectanceMax, 0.25);
  // An empty optional never equals a number, so this also proves that the check box came back
  // checked and not only that the field holds -200.
  EXPECT_EQ(rendering.Offset, -200);
  // Enabling must follow the loaded values too. If it hung only on a later change of the list or
  // the box, a second start would show these fields disabled.
  EXPECT_TRUE(again->LabeledEditReflectanceMin->isEnabled()) << "enabled as loaded";
  EXPECT_TRUE(again->EditOffset->isEnabled()) << "enabled as loaded";
  // The preset name is not kept: the list starts at the default item.
  EXPECT_EQ(again->PresetName(), "");
  EXPECT_EQ(again->ComboBoxCrop->currentText(), "- default -");
}

TEST_F(SetupForm, ControlsArePlacedCaptionedAndHinted) {
  WritePresets();
  const auto form = NewForm();
  EXPECT_EQ(form->windowTitle(), "Orbicast - Setup");
  // The design in Tahoma 8, scaled to the font in use.
  const kel::TFontScale scale = kel::FontScaleFor(form->font());
  // At least the design's size and not exactly it, since the window may grow to make room for
  // wider text.
  EXPECT_GE(form->width(), scale.X(601));
  EXPECT_GE(form->height(), scale.Y(297));
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
  EXPECT_FALSE(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);

  // Places are in design units and relative to the control's parent, so those inside a group box
  // count from the box's corner. Hints are compared exactly, and an empty one means the control
  // must have none.
  const struct {
    QWidget* control;
    QRect place;
    QString hint;
  } places[] = {
      {form->GroupBoxCrop, {8, 8, 265, 202}, "T7800 L:6400 R:10979 B:10979 suggested for 30VVH and Tarnholm"},
      {form->LabeledEditCropTop, {80, 32, 57, 21}, ""},
      {form->UpDownCropTop, {137, 32, 16, 21}, ""},
      {form->LabeledEditCropLeft, {16, 72, 57, 21}, ""},
      {form->UpDownCropLeft, {73, 72, 16, 21}, ""},
      {form->LabeledEditCropRight, {164, 72, 57, 21}, ""},
      {form->UpDownCropRight, {221, 72, 16, 21}, ""},
      {form->LabeledEditCropBottom, {80, 112, 57, 21}, ""},
      {form->UpDownCropBottom, {137, 112, 16, 21}, ""},
      {form->ComboBoxCrop, {112, 149, 150, 21}, ""},
      {form->CheckBoxPresetNameInFile, {112, 176, 150, 17}, "Check to include the preset name in the saved file name"},
      {form->GroupBoxHistogramPercent, {279, 8, 177, 73}, ""},
      {form->LabeledEditHistoMin, {24, 40, 33, 21}, ""},
      {form->UpDownHistoMin, {57, 40, 16, 21}, "Limits are 1 .. 499"},
      {form->LabeledEditHistoMax, {104, 40, 33, 21}, ""},
      {form->UpDownHistoMax, {137, 40, 16, 21}, "Limits are 501 .. 999"},
      {form->GroupBoxGamma, {462, 8, 73, 73}, ""},
      {form->LabeledEditGamma, {9, 40, 40, 21}, ""},
      {form->UpDownGammaPercent, {49, 40, 16, 21}, ""},
      {form->ComboBoxJPEGSaveQuality, {303, 115, 97, 21}, ""},
      {form->CheckBoxDelayDisplay, {443, 96, 113, 17}, "Don't display until all processing is finished"},
      {form->CheckBoxLogEvents, {443, 119, 113, 17}, "Debugging option"},
      {form->CheckBoxProductFalseColour, {443, 142, 150, 17},
       "Check to convert products to false colour (near infrared, red, green)"},
      {form->CheckBoxWriteMapPosition, {443, 165, 150, 17},
       "Write a world file and the projection (.aux.xml) beside each JPEG whose input lies on a map"},
      {form->CheckBoxLeaveCloudsOut, {443, 188, 150, 17},
       "Take the histogram limits from the clear ground when the band set has a cloud mask (scene classification "
       "or MSK_CLASSI)"},
      {form->GroupBoxRendering, {8, 216, 405, 73}, ""},
      {form->ComboBoxRendering, {16, 40, 97, 21},
       "Stretch: each picture between its own histogram limits\nTCI: ESA's true colour look\n"
       "Reflectance: black and white at the reflectances below, the same for every date"},
      {form->LabeledEditReflectanceMin, {128, 40, 40, 21}, ""},
      {form->UpDownReflectanceMin, {168, 40, 16, 21}, "Reflectance in thousandths, 0 .. 2000"},
      {form->LabeledEditReflectanceMax, {196, 40, 40, 21}, ""},
      {form->UpDownReflectanceMax, {236, 40, 16, 21}, "Reflectance in thousandths, 0 .. 2000"},
      {form->CheckBoxOffset, {272, 42, 57, 17}, kOffsetHint},
      {form->EditOffset, {332, 40, 49, 21}, ""},
      {form->UpDownOffset, {381, 40, 16, 21}, kOffsetHint},
      {form->ButtonReprocess, {465, 264, 81, 25}, ""},
      {form->ButtonOK, {552, 264, 41, 25}, ""},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.control->metaObject()->className());
    const QRect design = scale.Rect(p.place), now = p.control->geometry();
    // Kept at the bottom, the buttons move with the grown window.
    if (qobject_cast<QPushButton*>(p.control)) {
      // The distance to the lower edge is what stays fixed. QRect::bottom() is the last row inside
      // the rectangle, one less than top plus height, but both sides count the same way: unscaled,
      // 297 - 288 leaves 9.
      EXPECT_EQ(form->height() - now.bottom(), scale.Y(297) - design.bottom());
    } else {
      EXPECT_EQ(now.topLeft(), design.topLeft());
    }
    // A control grows for its text, never shrinks.
    EXPECT_GE(now.width(), design.width());
    EXPECT_GE(now.height(), design.height());
    EXPECT_EQ(p.control->toolTip(), p.hint);
  }
  EXPECT_EQ(form->LabelJPEGSaveQuality->pos(), QPoint(scale.X(303), scale.Y(96)));
  // OK keeps its distance to the right edge; Reprocess stays left of it.
  EXPECT_EQ(form->width() - form->ButtonOK->geometry().right(), scale.X(601) - scale.Rect({552, 264, 41, 25}).right());
  EXPECT_LT(form->ButtonReprocess->geometry().right(), form->ButtonOK->x());
  form->show();
  EXPECT_EQ(form->focusWidget(), form->ButtonOK);

  EXPECT_EQ(form->GroupBoxCrop->title(), " Crop to region ");
  EXPECT_EQ(form->GroupBoxHistogramPercent->title(), " Histogram parts per thousand ");
  EXPECT_EQ(form->GroupBoxGamma->title(), " Gamma ");
  EXPECT_EQ(form->GroupBoxRendering->title(), " Rendering ");
  EXPECT_EQ(form->CheckBoxOffset->text(), "Offset");
  EXPECT_EQ(form->LabelJPEGSaveQuality->text(), "JPEG save quality");
  EXPECT_EQ(form->CheckBoxPresetNameInFile->text(), "Preset in file name");
  EXPECT_EQ(form->CheckBoxDelayDisplay->text(), "Delay display");
  EXPECT_EQ(form->CheckBoxLogEvents->text(), "Log events");
  EXPECT_EQ(form->CheckBoxProductFalseColour->text(), "False colour for products");
  EXPECT_EQ(form->CheckBoxWriteMapPosition->text(), "Write map position");
  EXPECT_EQ(form->CheckBoxLeaveCloudsOut->text(), "Leave clouds out of the limits");
  EXPECT_EQ(form->ButtonReprocess->text(), "Reprocess");
  EXPECT_EQ(form->ButtonOK->text(), "OK");
  // Each labelled edit carries its label above the box.
  for (const auto& row : UpDowns()) {
    QLineEdit* edit = form.get()->*row.edit;
    const auto labels = edit->parentWidget()->findChildren<QLabel*>();
    // The label is found through its buddy, the link between a caption and its edit box, and not
    // by its text: "Min" and "Max" each occur twice in the form.
    const auto label = std::find_if(labels.begin(), labels.end(), [edit](QLabel* l) { return l->buddy() == edit; });
    if (!row.label) {
      // The offset is captioned by its check box, so a label bound to its edit box would be one
      // too many.
      EXPECT_EQ(label, labels.end()) << row.name;
      continue;
    }
    ASSERT_NE(label, labels.end()) << row.label;
    EXPECT_EQ((*label)->text(), row.label);
    EXPECT_EQ((*label)->x(), edit->x());
    EXPECT_LE((*label)->geometry().bottom(), edit->y()) << row.label;
  }
}

// Which fields filter what is typed is given by the table and not by kind: Right belongs to the
// crop yet keeps the letter, while the reflectances and the offset drop it.
TEST_F(SetupForm, CropEditsTakeDigitsOnlyTheOthersAnyCharacters) {
  WritePresets();
  const auto form = NewForm();
  // The text left in the box after typing "1x2": "12" where the letter is refused, "1x2" where it
  // is taken.
  const struct {
    QLineEdit* TFormSetup::*edit;
    QString shown;
  } cases[] = {
      {&TFormSetup::LabeledEditCropTop, "12"},
      {&TFormSetup::LabeledEditCropLeft, "12"},
      {&TFormSetup::LabeledEditCropBottom, "12"},
      {&TFormSetup::LabeledEditCropRight, "1x2"},
      {&TFormSetup::LabeledEditHistoMin, "1x2"},
      {&TFormSetup::LabeledEditHistoMax, "1x2"},
      {&TFormSetup::LabeledEditGamma, "1x2"},
      {&TFormSetup::LabeledEditReflectanceMin, "12"},
      {&TFormSetup::LabeledEditReflectanceMax, "12"},
      {&TFormSetup::EditOffset, "12"},
  };
  // The range and the offset take typing only when enabled.
  form->ComboBoxRendering->setCurrentIndex(2);
  form->CheckBoxOffset->setChecked(true);
  for (const auto& c : cases) {
    QLineEdit* edit = form.get()->*c.edit;
    edit->clear();
    QTest::keyClicks(edit, "1x2");
    EXPECT_EQ(edit->text(), c.shown);
  }
  // Text that is no number in range leaves the last valid position in force.
  EXPECT_EQ(form->UpDownCropRight->Position(), 10980);
  EXPECT_FLOAT_EQ(form->Gamma(), 1.4f);
  // Top holds "12", a number within its range, and is in force without the edit having been
  // confirmed.
  EXPECT_EQ(form->CropRegion().Top, 12);
  // The offset takes a minus sign, in front only.
  form->EditOffset->clear();
  // The second minus is dropped and the digit after it kept, which leaves -15.
  QTest::keyClicks(form->EditOffset, "-1-5");
  EXPECT_EQ(form->EditOffset->text(), "-15");
}

// Each case is a line of the file, picked from the same starting positions. The expected values
// follow the preset from the controls to the region, where each pair is put in order.
TEST_F(SetupForm, PickingAPresetSetsThePositionsInTheOrderTopLeftBottomRight) {
  WritePresets(
      "[Crop]\n"
      "Harbour=7800,6400,10979,10979\n"
      "Quoted=\"100\", 200 ,300,400\n"
      "Three=100,200,300\n"
      "Five=1,2,3,4,5\n"
      "NotANumber=100,x,300,400\n"
      "Beyond=12000,-5,50,20000\n"
      "Crossed=0,9000,10980,3000\n"
      "Empty=100,,300,400\n");
  // Four different values, none of them a default, so a field that a preset leaves alone can be
  // told from one that it resets or swaps with another.
  const Positions start{11, 22, 3333, 4444};
  // In "Beyond", 12000,-5,50,20000 is held to top 10799, left 0, bottom 200 and right 10980. Top
  // now lies below bottom, so the region comes out as top 200 and bottom 10799.
  const struct {
    const char* item;
    Positions positions;
    orbicast::TCropRegion region;
    std::string presetName;
  } cases[] = {
      {"Harbour", {7800, 6400, 10979, 10979}, {6400, 7800, 10979, 10979}, "Harbour"},
      {"Quoted", {100, 200, 300, 400}, {200, 100, 400, 300}, "Quoted"},
      // Other counts of fields change nothing, but the name is in force.
      {"Three", start, {22, 11, 4444, 3333}, "Three"},
      {"Five", start, {22, 11, 4444, 3333}, "Five"},
      // The fields before the one that is no number are set; no name.
      {"NotANumber", {100, 22, 3333, 4444}, {22, 100, 4444, 3333}, ""},
      {"Empty", {100, 22, 3333, 4444}, {22, 100, 4444, 3333}, ""},
      // Held to the ranges: Top 0..10799, Left 0..10799, Bottom and Right 200..10980.
      {"Beyond", {10799, 0, 200, 10980}, {0, 200, 10980, 10799}, "Beyond"},
      // The controls keep what the preset gave; the region orders each pair.
      {"Crossed", {0, 9000, 10980, 3000}, {3000, 0, 9000, 10980}, "Crossed"},
      {"- default -", {0, 0, 10980, 10980}, {0, 0, 10980, 10980}, ""},
  };
  const auto form = NewForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // Put back before every pick, as the one form serves all cases and would otherwise carry the
    // positions of the preset before.
    SetPositions(*form, start);
    Pick(*form, c.item);
    EXPECT_EQ(PositionsOf(*form), c.positions);
    EXPECT_EQ(form->CropRegion(), c.region);
    // The order of the cases matters here: "NotANumber" follows "Five", whose name was in force,
    // so the empty name shows that a failed preset clears the old one.
    EXPECT_EQ(form->PresetName(), c.presetName);
    EXPECT_EQ(form->LabeledEditCropTop->text(), QString::number(c.positions.top)) << "shown in the edit box";
  }
  // Malformed presets are passed over in silence; only a file without any presets gives a message.
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SetupForm, TypingTheStartOfANameCompletesAndPicksIt) {
  WritePresets();
  const auto form = NewForm();
  QLineEdit* typed = form->ComboBoxCrop->lineEdit();
  // Selected so that the typing replaces "- default -" instead of being added to it.
  typed->selectAll();
  // Typed in small letters: the match ignores case, and the preset's own spelling takes the place
  // of what was typed.
  QTest::keyClicks(typed, "har");
  EXPECT_EQ(form->ComboBoxCrop->currentText(), "Harbour");
  EXPECT_EQ(typed->selectedText(), "bour") << "the completed part, replaced by typing on";
  EXPECT_EQ(form->PresetName(), "Harbour");
  EXPECT_EQ(PositionsOf(*form), (Positions{7800, 6400, 10979, 10979}));

  // Deleting never completes; typing on does again.
  QTest::keyClick(typed, Qt::Key_Backspace);
  EXPECT_EQ(typed->text(), "Har");
  QTest::keyClick(typed, Qt::Key_Backspace);
  EXPECT_EQ(typed->text(), "Ha");
  QTest::keyClicks(typed, "r");
  EXPECT_EQ(typed->text(), "Harbour");

  // A name that is no preset is neither completed nor added.
  typed->selectAll();
  QTest::keyClicks(typed, "zz");
  // Return is pressed because an editable QComboBox by default adds unknown text to its list at
  // that key.
  QTest::keyClick(typed, Qt::Key_Return);
  // Still "- default -" and the two presets of the standard file.
  EXPECT_EQ(form->ComboBoxCrop->count(), 3);
  // Unknown text picks nothing, so the last preset that was picked stays in force.
  EXPECT_EQ(form->PresetName(), "Harbour");
}

// However damaged the file, the form must come up with whatever names can be read, and must give
// the message exactly when there are none.
TEST_F(SetupForm, PresetsFilesThatAreBrokenSkipLinesOrGiveTheMessage) {
  // Sizes far beyond any real preset, to show that neither the length of a value or name nor the
  // number of fields stops the reading.
  const std::string longValue(200000, '7');
  std::string manyFields;
  for (int i = 0; i < 20000; ++i) manyFields += "1,";
  const std::string longName(5000, 'n');
  const struct {
    const char* what;
    // A std::string because the garbage case contains zero bytes; the length given there keeps
    // them, where a plain C string would end at the first.
    std::string text;
    // Names that differ only in case count as one, and the first spelling wins: A, a and A give
    // the single item "A".
    QStringList items;  // after "- default -"
  } cases[] = {
      {"no [Crop] section", "[Other]\nHarbour=1,2,3,4\n", {}},
      {"an empty [Crop] section", "[Crop]\n[Other]\nA=1,2,3,4\n", {}},
      {"an empty file", "", {}},
      {"bad lines",
       "[Crop]\nno equals sign\n=no name\n; comment\n# comment\n[unclosed\nA=1,2,3,4\n",
       {}},  // "[unclosed" opens another section
      {"bad lines before a good one", "[Crop]\nno equals\n=1,2,3,4\n\x01\x02\xff\nGood = 1,2,3,4\n", {"Good"}},
      {"duplicate names", "[Crop]\nA=1,2,3,4\na=5,6,7,8\nA=9,9,9,9\nB=1,2,3,4\n", {"A", "B"}},
      {"very long values and names",
       "[Crop]\nLong=" + longValue + "\nMany=" + manyFields + "\n" + longName + "=1,2,3,4\n",
       {"Long", "Many", QString::fromStdString(longName)}},
      {"binary garbage", std::string("\0\0[Crop]\0=\n\xff\xfe\n[Crop]\nX=1,2,3,4", 31), {"X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a form that may report, and the list would otherwise still hold the message
    // of the case before.
    messages.clear();
    WritePresets(c.text);
    const auto form = NewForm();
    QStringList items;
    // Starts at 1 because item 0 is "- default -", which is there even when no preset could be
    // read.
    for (int i = 1; i < form->ComboBoxCrop->count(); ++i) items << form->ComboBoxCrop->itemText(i);
    EXPECT_EQ(form->ComboBoxCrop->itemText(0), "- default -");
    EXPECT_EQ(items, c.items);
    if (c.items.isEmpty())
      EXPECT_EQ(messages, QStringList{QString::fromStdString(form->PresetsPath()) +
                                      " not found, or has no [Crop] section values."});
    else
      EXPECT_TRUE(messages.isEmpty());
    // Every preset can be picked: a value that is no four fields changes nothing.
    for (const QString& item : items) {
      // Valid positions that no preset here contains, set afresh before each pick.
      SetPositions(*form, {1, 1, 300, 300});
      Pick(*form, item);
    }
  }
}

TEST_F(SetupForm, ThePresetsFileIsLookedForBesideTheProgramThenOneFolderUp) {
  {
    const auto form = NewForm();  // no file anywhere: the user's place is named
    EXPECT_EQ(form->PresetsPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/orbicast/Orbicast.ini");
    EXPECT_EQ(messages, QStringList{QString::fromStdString(form->PresetsPath()) +
                                    " not found, or has no [Crop] section values."});
    // Only "- default -" is left to choose.
    EXPECT_EQ(form->ComboBoxCrop->count(), 1);
  }
  // Only one folder up: the test folder's parent is shared, so use a nested program folder.
  TestFolder up;
  // The program's own folder stays empty, so the file can only be found one folder up.
  const std::string nested = up / "bin";
  std::filesystem::create_directory(nested);
  up.WriteText("Orbicast.ini", kPresets);
  // Drops the message of the first form, so that the next check speaks for the second form alone.
  messages.clear();
  // Only the folder part of the path matters to the search: no program of this name exists there.
  const TFormSetup form(nested + "/Orbicast", Recorder());
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(form.PresetsPath(), up / "Orbicast.ini");
  EXPECT_EQ(form.ComboBoxCrop->count(), 3);
  EXPECT_EQ(form.ComboBoxCrop->itemText(1), "Harbour");
  EXPECT_EQ(form.ComboBoxCrop->itemText(2), "north") << "sorted without regard to case";
}

// Log events and Delay display are the settings that call for a restart. Leaving by Reprocess or
// the title bar gives no reminder even after a change.
TEST_F(SetupForm, RestartReminderOnlyWhenAStartUpSettingChangedAndOKCloses) {
  WritePresets();
  enum Close { OK, Reprocess, TitleBar };
  const struct {
    const char* what;
    int logToggles;
    int delayToggles;
    Close close;
    int result;
    bool reminded;
  } cases[] = {
      {"Log events toggled, OK", 1, 0, OK, TFormSetup::kModalOK, true},
      {"Log events toggled twice, OK", 2, 0, OK, TFormSetup::kModalOK, false},
      {"Delay display toggled, OK", 0, 1, OK, TFormSetup::kModalOK, true},
      {"both toggled, OK", 1, 1, OK, TFormSetup::kModalOK, true},
      {"nothing toggled, OK", 0, 0, OK, TFormSetup::kModalOK, false},
      {"Log events toggled, Reprocess", 1, 0, Reprocess, TFormSetup::kModalRetry, false},
      {"Log events toggled, closed from the title bar", 1, 0, TitleBar, TFormSetup::kModalCancel, false},
  };
  // One form for all cases, so the boxes keep their state from case to case. The reminder must
  // therefore compare with the state at this showing: in the second case Log events is already on,
  // unlike at first start, and two clicks that bring it back to on give no message.
  const auto form = NewForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // Shown again each time, since every way of closing hides the form.
    form->show();
    for (int i = 0; i < c.logToggles; ++i) form->CheckBoxLogEvents->click();
    for (int i = 0; i < c.delayToggles; ++i) form->CheckBoxDelayDisplay->click();
    switch (c.close) {
      case OK: form->ButtonOK->click(); break;
      case Reprocess: form->ButtonReprocess->click(); break;
      case TitleBar: form->close(); break;
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), c.result);
    EXPECT_EQ(messages, c.reminded ? QStringList{kRestartReminder} : QStringList{});
  }
}

TEST_F(SetupForm, TypedValuesAreTakenOnHidingAndStoredAtExit) {
  WritePresets();
  {
    const auto form = NewForm();
    form->show();
    // The range and the offset field are enabled first, as a disabled edit box would not take the
    // keys typed below.
    form->ComboBoxRendering->setCurrentIndex(2);
    form->CheckBoxOffset->click();
    const struct {
      QLineEdit* edit;
      const char* typed;
    } typing[] = {
        {form->LabeledEditHistoMin, "123"},   // taken
        {form->LabeledEditHistoMax, "600"},   // taken
        {form->LabeledEditGamma, "abc"},      // no number: 140 stays
        {form->LabeledEditCropTop, "20000"},  // out of range: 0 stays
        {form->LabeledEditCropLeft, "6400"},  // taken
        {form->LabeledEditReflectanceMin, "40"},  // taken
        {form->LabeledEditReflectanceMax, "2500"},  // out of range: 300 stays
        {form->EditOffset, "-500"},  // taken
    };
    for (const auto& t : typing) {
      t.edit->setFocus();
      // The old number is selected so that the typed one replaces it and is not added to its
      // digits.
      t.edit->selectAll();
      QTest::keyClicks(t.edit, t.typed);
    }
    // OK hides the form while the last box typed in, the offset, still has the focus, so its text
    // must be taken without a focus change by the user.
    form->ButtonOK->click();
    // LastPosition() is asked because CropRegion() and its like take unconfirmed text themselves
    // when called, and so could not tell whether the hiding had already done it.
    EXPECT_EQ(form->UpDownHistoMin->LastPosition(), 123);
    EXPECT_EQ(form->UpDownHistoMax->LastPosition(), 600);
    EXPECT_EQ(form->UpDownGammaPercent->LastPosition(), 140);
    EXPECT_EQ(form->UpDownCropTop->LastPosition(), 0);
    EXPECT_EQ(form->UpDownCropLeft->LastPosition(), 6400);
    EXPECT_EQ(form->UpDownReflectanceMin->LastPosition(), 40);
    EXPECT_EQ(form->UpDownReflectanceMax->LastPosition(), 300);
    EXPECT_EQ(form->UpDownOffset->LastPosition(), -500);
  }
  // What is stored is the accepted position and never the rejected text: "abc" leaves 140, and
  // 2500, above the limit of 2000, leaves 300.
  EXPECT_EQ(Stored().value("HistoMin").toInt(), 123);
  EXPECT_EQ(Stored().value("HistoMax").toInt(), 600);
  EXPECT_EQ(Stored().value("GammaPercent").toInt(), 140);
  EXPECT_EQ(Stored().value("CropTop").toInt(), 0);
  EXPECT_EQ(Stored().value("CropLeft").toInt(), 6400);
  EXPECT_EQ(Stored().value("ReflectanceMin").toInt(), 40);
  EXPECT_EQ(Stored().value("ReflectanceMax").toInt(), 300);
  EXPECT_EQ(Stored().value("Offset").toInt(), -500);
}

TEST_F(SetupForm, SettingsAreReadFromTheControlsAtEachCall) {
  WritePresets();
  const auto form = NewForm();
  // Both ends of each range. At 499 and 501 the limits come closest, 49.9 and 50.1 percent, and
  // are still in order.
  const struct {
    int min, max, gamma;
    float low, high, gammaValue;
  } cases[] = {
      {1, 999, 50, 0.1f, 99.9f, 0.5f},
      {499, 501, 200, 49.9f, 50.1f, 2.0f},
  };
  for (const auto& c : cases) {
    form->UpDownHistoMin->SetPosition(c.min);
    form->UpDownHistoMax->SetPosition(c.max);
    form->UpDownGammaPercent->SetPosition(c.gamma);
    EXPECT_FLOAT_EQ(form->HistLowPercent(), c.low);
    EXPECT_FLOAT_EQ(form->HistHighPercent(), c.high);
    EXPECT_FLOAT_EQ(form->Gamma(), c.gammaValue);
  }
  // A number typed and never confirmed is in force at the next read.
  form->LabeledEditCropLeft->setText("9000");
  form->LabeledEditCropRight->setText("3000");
  EXPECT_EQ(form->CropRegion(), (orbicast::TCropRegion{3000, 0, 9000, 10980}));
  // An index of -1 must not come out as a quality of its own. It gives 0, the first item, and not
  // the first-start value of 1.
  form->ComboBoxJPEGSaveQuality->setCurrentIndex(-1);
  EXPECT_EQ(form->JPEGSaveQuality(), 0) << "no item selected";
}

// The range is enabled for the reflectance rendering only, the offset field
// while its box is checked; the choice is read from the controls at the call.
TEST_F(SetupForm, TheRenderingComesFromItsControlsAndEnablesWhatItReads) {
  WritePresets();
  const auto form = NewForm();
  using orbicast::TRenderingKind;
  // The range is converted and ordered for every rendering, even those that leave its fields
  // disabled: 20 and 250 give 0.02 and 0.25 under Stretch too, and 400 with 100 gives 0.1 to 0.4.
  const struct {
    const char* what;
    int index, min, max;
    bool offsetGiven;
    const char* offsetTyped;
    TRenderingKind kind;
    double reflectanceMin, reflectanceMax;
    // Empty is not the same as 0: "0" with the box checked is a given offset of zero, while an
    // unchecked box yields no offset whatever the field shows.
    std::optional<int> offset;
  } cases[] = {
      {"stretch", 0, 20, 250, false, "-1000", TRenderingKind::Stretch, 0.02, 0.25, std::nullopt},
      {"tci with an offset", 1, 0, 300, true, "-1000", TRenderingKind::Tci, 0.0, 0.3, -1000},
      {"reflectance", 2, 20, 250, false, "-1000", TRenderingKind::Reflectance, 0.02, 0.25, std::nullopt},
      {"reflectance upside down", 2, 400, 100, true, "0", TRenderingKind::Reflectance, 0.1, 0.4, 0},
      {"an offset typed and never confirmed", 2, 0, 2000, true, "-50", TRenderingKind::Reflectance, 0.0, 2.0, -50},
      {"no item selected", -1, 0, 300, false, "-1000", TRenderingKind::Stretch, 0.0, 0.3, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set without the focus event that Choose sends, so a rendering that was only taken on leaving
    // the list would fail here. Index -1 must fall back to Stretch.
    form->ComboBoxRendering->setCurrentIndex(c.index);
    form->UpDownReflectanceMin->SetPosition(c.min);
    form->UpDownReflectanceMax->SetPosition(c.max);
    form->CheckBoxOffset->setChecked(c.offsetGiven);
    // Only the text is changed, not the up-down's position, so -50 shows that the offset is taken
    // from the box at the call.
    form->EditOffset->setText(c.offsetTyped);
    const orbicast::TRenderingChoice choice = form->Rendering();
    EXPECT_EQ(choice.Kind, c.kind);
    EXPECT_DOUBLE_EQ(choice.ReflectanceMin, c.reflectanceMin);
    EXPECT_DOUBLE_EQ(choice.ReflectanceMax, c.reflectanceMax);
    EXPECT_EQ(choice.Offset, c.offset);
    const bool reflectance = c.kind == TRenderingKind::Reflectance;
    // The type is spelled out because the edits and the up-downs are of different classes, from
    // which no common element type could be deduced.
    for (QWidget* range : std::initializer_list<QWidget*>{form->LabeledEditReflectanceMin, form->UpDownReflectanceMin,
                                                          form->LabeledEditReflectanceMax, form->UpDownReflectanceMax})
      EXPECT_EQ(range->isEnabled(), reflectance) << range->metaObject()->className();
    EXPECT_EQ(form->EditOffset->isEnabled(), c.offsetGiven);
    EXPECT_EQ(form->UpDownOffset->isEnabled(), c.offsetGiven);
    EXPECT_TRUE(form->CheckBoxOffset->isEnabled()) << "every rendering reads the offset";
  }
}

}  // namespace
