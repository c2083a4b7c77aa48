/*
 * Checks how four controls keep their value in the settings from one run to the next. A control
 * reads its value once, in Loaded(), and writes it when destroyed, which the tests cause by
 * resetting the window that owns it. The rules common to the four go through ControlKind, which
 * drives a control as a QWidget with an integer value. The later fixtures treat one control each,
 * and their Restart() stands for a new run, so one table can go through several. The usual order
 * is designed value, SetNamedAs, Loaded, a change, destruction, then a look at the stored text.
 */
#include "support/settings/SettingsSandbox.h"

#include "controls/kelCheckBox.h"
#include "controls/kelComboBox.h"
#include "controls/kelRadioGroup.h"
#include "controls/kelUpDown.h"

#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One kind of persisted control, driven through its value as an integer
// (a check box's value is 0 or 1), so that the rules common to all four
// are tested once for each.
struct ControlKind {
  // Ends up in the test's name, so it must be unique and hold letters, digits or underscores only.
  std::string name;
  // Must differ from `other`, or the tests could not tell a loaded value from the designed one.
  int designed;  // the value the window gives the control before loading
  int other;     // another valid value
  // Builds the control in `window`, named "Control", showing `designed`.
  std::function<QWidget*(QWidget& window)> make;
  std::function<void(QWidget*, const QString&)> setNamedAs;
  std::function<QString(QWidget*)> namedAs;
  std::function<void(QWidget*)> loaded;
  std::function<int(QWidget*)> shown;
  // Changes the value from code, without focus or clicks, which is what sets the combo box apart.
  std::function<void(QWidget*, int)> show;
  // What the control writes at destruction once it shows `other`, from code.
  bool writesWhatItShows;
};

// GoogleTest finds this by argument lookup and prints the name; without it, a failure would show
// the raw bytes of the struct.
void PrintTo(const ControlKind& kind, std::ostream* out) { *out << kind.name; }

// Wraps functions written for one control type into functions on QWidget*, so that controls of
// different types fit in one table.
template <class Control>
ControlKind Kind(std::string name, int designed, int other, std::function<Control*(QWidget&)> make,
                 std::function<int(Control*)> shown, std::function<void(Control*, int)> show,
                 bool writesWhatItShows = true) {
  // The cast is unchecked: a kind's functions may be given only the widget that its own `make`
  // built.
  auto cast = [](QWidget* widget) { return static_cast<Control*>(widget); };
  return ControlKind{
      std::move(name),
      designed,
      other,
      [make](QWidget& window) -> QWidget* {
        // The object name is the key that WithoutNamedAsStoresUnderItsObjectName expects.
        Control* control = make(window);
        control->setObjectName("Control");
        return control;
      },
      [cast](QWidget* w, const QString& name) { cast(w)->SetNamedAs(name); },
      [cast](QWidget* w) { return cast(w)->NamedAs(); },
      [cast](QWidget* w) { cast(w)->Loaded(); },
      [cast, shown](QWidget* w) { return shown(cast(w)); },
      [cast, show](QWidget* w, int value) { show(cast(w), value); },
      writesWhatItShows};
}

// The controls get the window as parent and are deleted with it, so no pointer here needs an
// owner.
std::vector<ControlKind> AllKinds() {
  return {
      Kind<TkelCheckBox>(
          "CheckBox", 1, 0,
          [](QWidget& window) {
            auto* box = new TkelCheckBox("Log events", &window);
            box->setChecked(true);
            return box;
          },
          [](TkelCheckBox* box) { return box->isChecked() ? 1 : 0; },
          [](TkelCheckBox* box, int value) { box->setChecked(value != 0); }),
      Kind<TkelUpDown>(
          "UpDown", 140, 77,
          [](QWidget& window) {
            auto* upDown = new TkelUpDown(&window);
            upDown->Associate(new QLineEdit(&window));
            // The range is set before the position because SetPosition clamps to it: 140 must
            // already be allowed.
            upDown->SetMin(50);
            upDown->SetMax(200);
            upDown->SetPosition(140);
            return upDown;
          },
          [](TkelUpDown* upDown) { return upDown->Position(); },
          [](TkelUpDown* upDown, int value) { upDown->SetPosition(value); }),
      // The combo box takes its value when the focus leaves it, not from code.
      Kind<TkelComboBox>(
          "ComboBox", 1, 2,
          [](QWidget& window) {
            auto* combo = new TkelComboBox(&window);
            // The items come before the index, since a combo box cannot select an item that it
            // does not have yet.
            combo->addItems({"Superb", "Good", "Normal"});
            combo->setCurrentIndex(1);
            return combo;
          },
          [](TkelComboBox* combo) { return combo->currentIndex(); },
          [](TkelComboBox* combo, int value) { combo->setCurrentIndex(value); }, false),
      Kind<TkelRadioGroup>(
          "RadioGroup", 1, 0,
          [](QWidget& window) {
            auto* group = new TkelRadioGroup("Save format", &window);
            group->SetItems({"PNG", "TIFF"});
            group->SetColumns(2);
            group->SetItemIndex(1);
            return group;
          },
          [](TkelRadioGroup* group) { return group->ItemIndex(); },
          [](TkelRadioGroup* group, int value) { group->SetItemIndex(value); }),
  };
}

class EveryControl : public SettingsSandbox, public ::testing::WithParamInterface<ControlKind> {
 protected:
  // Builds the control as a window does: designed value, NamedAs, Loaded.
  QWidget* Build(const QString& namedAs = "Setting") {
    QWidget* control = GetParam().make(*FWindow);
    GetParam().setNamedAs(control, namedAs);
    GetParam().loaded(control);
    return control;
  }
  // Deletes the control along with its window, and its destructor does the writing. A pointer from
  // Build() must not be used after this.
  void DestroyWindow() { FWindow.reset(); }
  std::unique_ptr<QWidget> FWindow = std::make_unique<QWidget>();
};

// With nothing stored, Loaded() leaves the designed value alone, and destruction stores it
// although nobody changed it.
TEST_P(EveryControl, FirstRunShowsTheDesignedValueAndWritesIt) {
  QWidget* control = Build();
  EXPECT_EQ(GetParam().shown(control), GetParam().designed);
  DestroyWindow();
  EXPECT_EQ(StoredText("Setting"), QString::number(GetParam().designed));
}

// Also shows that a loaded value is written back unchanged, even by the combo box, which ignores
// changes made from code.
TEST_P(EveryControl, ShowsTheStoredValue) {
  Store("Setting", GetParam().other);
  QWidget* control = Build();
  EXPECT_EQ(GetParam().shown(control), GetParam().other);
  DestroyWindow();
  EXPECT_EQ(StoredText("Setting"), QString::number(GetParam().other));
}

TEST_P(EveryControl, WritesTheValueOfDestruction) {
  QWidget* control = Build();
  GetParam().show(control, GetParam().other);
  DestroyWindow();
  // The combo box shows 2 here but still writes 1, because the focus never left it.
  const int expected = GetParam().writesWhatItShows ? GetParam().other : GetParam().designed;
  EXPECT_EQ(StoredText("Setting"), QString::number(expected));
}

TEST_P(EveryControl, WithoutNamedAsStoresUnderItsObjectName) {
  // An empty name makes NamedAs() fall back to the object name.
  QWidget* control = Build(QString());
  EXPECT_EQ(GetParam().namedAs(control), "Control");
  DestroyWindow();
  EXPECT_EQ(StoredText("Control"), QString::number(GetParam().designed));
}

// If destruction wrote regardless, a window torn down before loading would replace the user's
// stored value with the designed one.
TEST_P(EveryControl, NeverLoadedWritesNothing) {
  QWidget* control = GetParam().make(*FWindow);
  GetParam().setNamedAs(control, "Setting");
  DestroyWindow();
  EXPECT_EQ(StoredText("Setting"), std::nullopt);
}

// The control loads `other`, is set back to `designed`, renamed and loaded again. Reading
// "Setting" a second time would bring `other` back, and taking the new name would leave a value
// under "Renamed".
TEST_P(EveryControl, LoadsOnlyOnce) {
  Store("Setting", GetParam().other);
  QWidget* control = Build();
  GetParam().show(control, GetParam().designed);
  GetParam().setNamedAs(control, "Renamed");
  GetParam().loaded(control);
  EXPECT_EQ(GetParam().shown(control), GetParam().designed) << "a second load reads nothing";
  DestroyWindow();
  EXPECT_EQ(StoredText("Renamed"), std::nullopt) << "the name is fixed at the first load";
}

// AllKinds() only collects functions and builds no widget, so it can run while the tests are being
// registered, outside any test.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryControl, ::testing::ValuesIn(AllKinds()),
                         [](const ::testing::TestParamInfo<ControlKind>& info) { return info.param.name; });

// Handlers connected to a control must not run when it loads its stored value,
// though the same change made in code afterwards does reach them.
class Controls : public SettingsSandbox {};

TEST_F(Controls, LoadingTheStoredValueRunsNoHandler) {
  // Both stored values differ from what the controls show before loading, unchecked and 1, so
  // loading really changes them and a signal that got through would be counted.
  Store("LogEvents", 1);
  Store("JPEGSaveQuality", 2);
  QWidget window;
  auto* check = new TkelCheckBox(&window);
  check->SetNamedAs("LogEvents");
  auto* combo = new TkelComboBox(&window);
  combo->addItems({"Superb", "Good", "Normal"});
  combo->setCurrentIndex(1);
  combo->SetNamedAs("JPEGSaveQuality");
  // The spies come after the designed index is set, which would otherwise count as a change.
  QSignalSpy toggled(check, &QCheckBox::toggled);
  QSignalSpy stateChanged(check, &QCheckBox::stateChanged);
  QSignalSpy indexChanged(combo, &QComboBox::currentIndexChanged);

  check->Loaded();
  combo->Loaded();
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(combo->currentIndex(), 2);
  // Counts cannot be negative, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(toggled.count() + stateChanged.count() + indexChanged.count(), 0);

  check->setChecked(false);
  combo->setCurrentIndex(0);
  EXPECT_EQ(toggled.count(), 1);
  EXPECT_EQ(indexChanged.count(), 1);
}

// --- Up-down -----------------------------------------------------------------

class UpDown : public SettingsSandbox {
 protected:
  void SetUp() override { Restart(); }
  // A new run: the window of the last one gone, fresh settings, a new window.
  void Restart() {
    // The old window goes first, because its control writes on destruction and that must not land
    // in the settings of the new run.
    FWindow.reset();
    UseFreshSettings();
    FWindow = std::make_unique<QWidget>();
    // FEdit and FUpDown belong to the window and dangle once it is reset, until the next
    // Restart().
    FEdit = new QLineEdit(FWindow.get());
    FUpDown = new TkelUpDown(FWindow.get());
    FUpDown->SetMin(1);
    FUpDown->SetMax(499);
    FUpDown->SetPosition(5);
    // Associating shows the current position in the edit box, so its text is "5" from here on.
    FUpDown->Associate(FEdit);
    FUpDown->SetNamedAs("HistoMin");
  }
  QToolButton* Arrow(Qt::ArrowType type) const {
    for (QToolButton* button : FUpDown->findChildren<QToolButton*>())
      if (button->arrowType() == type) return button;
    return nullptr;
  }
  std::unique_ptr<QWidget> FWindow;
  QLineEdit* FEdit;
  TkelUpDown* FUpDown;
};

// A typed number outside 1 to 499 is rejected, not clamped: "500" leaves the previous 5, whereas
// SetPosition(500) gives 499. The eleven-digit entry does not fit an int and is rejected too.
TEST_F(UpDown, TypedNumberIsTakenWhenReadAndWithinRange) {
  const struct {
    const char* typed;
    bool read;
    int stored;
  } cases[] = {
      {"57", true, 57},   {"57", false, 5},  {"1", true, 1},    {"499", true, 499}, {"0", true, 5},
      {"500", true, 5},   {"-3", true, 5},   {"abc", true, 5},  {"", true, 5},      {"12x", true, 5},
      {"99999999999", true, 5},
  };
  for (const auto& c : cases) {
    Restart();
    FUpDown->Loaded();
    FEdit->setText(c.typed);  // as typed: Position() reads the text, whatever put it there
    // Called for its side effect: reading takes over the typed number. Without it, "57" stays mere
    // text and destruction stores 5.
    if (c.read) FUpDown->Position();
    FWindow.reset();
    EXPECT_EQ(StoredText("HistoMin"), QString::number(c.stored)) << c.typed << (c.read ? " read" : " not read");
  }
}

TEST_F(UpDown, EditBoxAcceptsDigitsOnly) {
  // The keys go behind the "5" already there; the minus sign, letter, dot and space are dropped,
  // which leaves "5123". That is beyond the range, which is checked on reading and not on typing.
  QTest::keyClicks(FEdit, "-1a2.3 ");
  EXPECT_EQ(FEdit->text(), "5123");
  FUpDown->SetMin(-10);  // a negative range lets a minus sign in
  FEdit->clear();
  QTest::keyClicks(FEdit, "-7x");
  EXPECT_EQ(FEdit->text(), "-7");
  EXPECT_EQ(FUpDown->Position(), -7);
}

TEST_F(UpDown, SetPositionClampsAndShowsTheResult) {
  const struct {
    int set;
    int position;
  } cases[] = {{250, 250}, {0, 1}, {-8, 1}, {500, 499}, {INT_MIN, 1}, {INT_MAX, 499}};
  for (const auto& c : cases) {
    FUpDown->SetPosition(c.set);
    // LastPosition() gives the position held without reading the edit box, so the clamping is seen
    // by itself.
    EXPECT_EQ(FUpDown->LastPosition(), c.position) << c.set;
    EXPECT_EQ(FEdit->text(), QString::number(c.position)) << c.set;
  }
}

TEST_F(UpDown, StoredValueOutsideTheRangeLoadsClamped) {
  const struct {
    int stored;
    int position;
  } cases[] = {{-8, 1}, {1000, 499}, {250, 250}};
  for (const auto& c : cases) {
    Restart();
    // Stored after Restart(), which starts with fresh settings and would lose an earlier value.
    Store("HistoMin", c.stored);
    FUpDown->Loaded();
    EXPECT_EQ(FUpDown->Position(), c.position) << c.stored;
    EXPECT_EQ(FEdit->text(), QString::number(c.position)) << c.stored;
    FWindow.reset();
    // The clamped value replaces the stored one: -8 is 1 after this run and 1000 is 499.
    EXPECT_EQ(StoredText("HistoMin"), QString::number(c.position)) << c.stored;
  }
}

TEST_F(UpDown, ArrowsStepFromTheTypedNumberWithinTheRange) {
  QSignalSpy clicked(FUpDown, &TkelUpDown::clicked);
  const struct {
    const char* typed;
    Qt::ArrowType arrow;
    int position;
  } cases[] = {{"41", Qt::UpArrow, 42}, {"41", Qt::DownArrow, 40}, {"499", Qt::UpArrow, 499},
               {"1", Qt::DownArrow, 1},  {"abc", Qt::UpArrow, 2}};  // "abc" keeps the previous position, 1
  // The rows share one control, so their order counts: the fourth leaves 1, from which "abc" steps
  // up to 2.
  for (const auto& c : cases) {
    FEdit->setText(c.typed);
    Arrow(c.arrow)->click();
    EXPECT_EQ(FUpDown->LastPosition(), c.position) << c.typed;
    EXPECT_EQ(FEdit->text(), QString::number(c.position)) << c.typed;
    ASSERT_FALSE(clicked.isEmpty());
    // The signal carries the resulting position and is sent even when the limit stops the step, as
    // with 499 and the up arrow. Taking the entry out keeps it from standing in for the next
    // row's.
    EXPECT_EQ(clicked.takeLast().at(0).toInt(), c.position);
  }
}

// From 5 up twice and down once gives 6.
TEST_F(UpDown, ArrowKeysInTheEditBoxStep) {
  QTest::keyClick(FEdit, Qt::Key_Up);
  QTest::keyClick(FEdit, Qt::Key_Up);
  QTest::keyClick(FEdit, Qt::Key_Down);
  EXPECT_EQ(FUpDown->Position(), 6);
}

TEST_F(UpDown, RangeChangeBringsThePositionIntoIt) {
  // The position follows without a call to SetPosition: 5 lies below the new minimum and becomes
  // 200.
  FUpDown->SetMin(200);
  EXPECT_EQ(FUpDown->Position(), 200);
  FUpDown->SetMax(100);  // an empty range: the minimum wins
  EXPECT_EQ(FUpDown->LastPosition(), 200);
}

TEST_F(UpDown, WritesTheLastKnownPositionWhenItsEditBoxIsGone) {
  FUpDown->Loaded();
  FEdit->setText("57");
  FUpDown->Position();
  FEdit->setText("58");  // typed but never read
  // Deleting the edit box takes it out of its parent, so the window will not delete it again. The
  // up-down must notice too: Position() then returns 57, the last number read, and the unread 58
  // is lost.
  delete FEdit;
  EXPECT_EQ(FUpDown->Position(), 57);
  FWindow.reset();
  EXPECT_EQ(StoredText("HistoMin"), "57");
}

// --- Combo box ---------------------------------------------------------------

class ComboBox : public SettingsSandbox {
 protected:
  void SetUp() override { Restart(); }
  void Restart() {
    // As for the up-down, the old control must write before the settings are replaced.
    FWindow.reset();
    UseFreshSettings();
    FWindow = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(FWindow.get());
    FCombo = new TkelComboBox(FWindow.get());
    FCombo->addItems({"Superb", "Good", "Normal"});
    FCombo->setCurrentIndex(1);
    FCombo->SetNamedAs("JPEGSaveQuality");
    FOther = new QLineEdit(FWindow.get());
    layout->addWidget(FCombo);
    layout->addWidget(FOther);
  }
  // Shows the window, active, with the focus in the combo box.
  void FocusCombo() {
    // The combo box can hold the focus only in a window that is shown and active, hence the wait.
    // A failed ASSERT leaves this helper alone; the calling test goes on.
    FWindow->show();
    FWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
    FCombo->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(FCombo->hasFocus());
  }
  std::unique_ptr<QWidget> FWindow;
  TkelComboBox* FCombo;
  QLineEdit* FOther;
};

// Moving the focus to another control of the window takes the new index 2. Closing the window, or
// destroying it with the focus still inside, does not, and the loaded index 1 is stored.
TEST_F(ComboBox, StoresTheIndexHeldWhenTheFocusLastLeftIt) {
  enum class Then { MoveFocusToAnotherControl, CloseWindowFocused, StayFocused };
  const struct {
    const char* what;
    Then then;
    int stored;
  } cases[] = {
      {"focus moved on", Then::MoveFocusToAnotherControl, 2},
      {"window closed with the focus in it", Then::CloseWindowFocused, 1},
      {"still focused at the end", Then::StayFocused, 1},
  };
  for (const auto& c : cases) {
    Restart();
    FCombo->Loaded();
    FocusCombo();
    FCombo->setCurrentIndex(2);  // chosen
    if (c.then == Then::MoveFocusToAnotherControl) FOther->setFocus(Qt::TabFocusReason);
    if (c.then == Then::CloseWindowFocused) FWindow->close();
    EXPECT_EQ(FCombo->WantedIndex(), c.stored) << c.what;
    FWindow.reset();
    EXPECT_EQ(StoredText("JPEGSaveQuality"), QString::number(c.stored)) << c.what;
  }
}

// With three items the valid indices are 0 to 2. For others the box shows none, yet WantedIndex()
// holds the number and writes it back: a stored 5 stays 5. The radio group clamps instead.
TEST_F(ComboBox, StoredIndexNamingNoItemSelectsNoneAndIsKept) {
  for (const int stored : {3, 5, -1, -8}) {
    Restart();
    Store("JPEGSaveQuality", stored);
    FCombo->Loaded();
    EXPECT_EQ(FCombo->currentIndex(), -1) << stored;
    EXPECT_EQ(FCombo->WantedIndex(), stored);
    FWindow.reset();
    EXPECT_EQ(StoredText("JPEGSaveQuality"), QString::number(stored));
  }
}

// Leaving the combo box would normally take index 2, but a control that was not loaded must not
// write.
TEST_F(ComboBox, FocusLeavingBeforeLoadingStoresNothing) {
  FocusCombo();
  FCombo->setCurrentIndex(2);
  FOther->setFocus(Qt::TabFocusReason);
  FWindow.reset();
  EXPECT_EQ(StoredText("JPEGSaveQuality"), std::nullopt);
}

// --- Radio group -------------------------------------------------------------

class RadioGroup : public SettingsSandbox {
 protected:
  void SetUp() override { Restart(); }
  void Restart() {
    // Destroyed before the settings are replaced, for the same reason as in the other fixtures.
    FWindow.reset();
    UseFreshSettings();
    FWindow = std::make_unique<QWidget>();
    FGroup = new TkelRadioGroup("Save format", FWindow.get());
    FGroup->SetItems({"PNG", "TIFF"});
    FGroup->SetColumns(2);
    FGroup->SetItemIndex(1);
    FGroup->SetNamedAs("SaveFormat");
  }
  // Relies on the buttons being found in the order of the items.
  QRadioButton* Button(int index) const { return FGroup->findChildren<QRadioButton*>().at(index); }
  std::unique_ptr<QWidget> FWindow;
  TkelRadioGroup* FGroup;
};

// Indices above the last item become the last, 1; those below -1 become -1, which selects nothing.
// The clamped index is also what destruction stores.
TEST_F(RadioGroup, StoredIndexIsClampedToTheItems) {
  const struct {
    int stored;
    int selected;
  } cases[] = {{5, 1}, {2, 1}, {1, 1}, {0, 0}, {-1, -1}, {-8, -1}};
  for (const auto& c : cases) {
    Restart();
    Store("SaveFormat", c.stored);
    FGroup->Loaded();
    EXPECT_EQ(FGroup->ItemIndex(), c.selected) << c.stored;
    // With -1 selected, neither button may be checked.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Button(i)->isChecked(), i == c.selected) << c.stored;
    FWindow.reset();
    EXPECT_EQ(StoredText("SaveFormat"), QString::number(c.selected)) << c.stored;
  }
}

TEST_F(RadioGroup, SaveSettingsWritesAtOnce) {
  FGroup->Loaded();
  FGroup->SetItemIndex(0);
  // Selecting an item does not write by itself; the value waits for SaveSettings() or destruction.
  EXPECT_EQ(StoredText("SaveFormat"), std::nullopt);
  FGroup->SaveSettings();
  EXPECT_EQ(StoredText("SaveFormat"), "0");
}

// The explicit save obeys the same rule as destruction: nothing is written before Loaded().
TEST_F(RadioGroup, SaveSettingsBeforeLoadingWritesNothing) {
  FGroup->SaveSettings();
  EXPECT_EQ(StoredText("SaveFormat"), std::nullopt);
}

// SetItemIndex() moves the selection silently, while a click on a button reports its index once
// and selects it.
TEST_F(RadioGroup, ClickedReportsUserClicksOnly) {
  QSignalSpy clicked(FGroup, &TkelRadioGroup::clicked);
  FGroup->SetItemIndex(0);
  EXPECT_TRUE(clicked.isEmpty());
  Button(1)->click();
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
  EXPECT_EQ(FGroup->ItemIndex(), 1);
}

// Five items in two columns need three rows, so item i sits at row i % 3, column i / 3: "D",
// number 3, starts the second column at (0, 1).
TEST_F(RadioGroup, LaysItemsOutColumnByColumn) {
  FGroup->SetItems({"A", "B", "C", "D", "E"});
  FGroup->SetColumns(2);
  auto* grid = qobject_cast<QGridLayout*>(FGroup->layout());
  ASSERT_NE(grid, nullptr);
  const struct {
    int row, column;
  } expected[] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 5; ++i) {
    // Start values that match no cell: for a button missing from the grid, getItemPosition leaves
    // them as they are and the checks fail.
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(Button(i)), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(row, expected[i].row) << FGroup->Items().at(i).toStdString();
    EXPECT_EQ(column, expected[i].column) << FGroup->Items().at(i).toStdString();
  }
}

TEST_F(RadioGroup, NewItemsKeepTheSelectionWhereTheyCan) {
  FGroup->SetItems({"PNG", "TIFF", "BMP"});
  EXPECT_EQ(FGroup->ItemIndex(), 1);
  FGroup->SetItemIndex(2);
  // Index 2 no longer exists among one item, so the selection falls back to the last one left, 0.
  FGroup->SetItems({"PNG"});
  EXPECT_EQ(FGroup->ItemIndex(), 0);
  EXPECT_EQ(FGroup->Items(), QStringList{"PNG"});
}

}  // namespace
