/*
 * Shows a list of texts as radio buttons in a grid and keeps the selected index in a stored value.
 * The ids in the button group are the item indexes, so the checked id is the selection itself. New
 * items rebuild the buttons and then set the selection again, while a new column count only moves
 * the buttons there are.
 */
#include "controls/kelRadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

#include <algorithm>

TkelRadioGroup::TkelRadioGroup(QWidget* parent) : QGroupBox(parent) { Init(); }

TkelRadioGroup::TkelRadioGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent) { Init(); }

void TkelRadioGroup::Init() {
  FLayout = new QGridLayout(this);
  FButtons = new QButtonGroup(this);
  // idClicked comes from user clicks only, never from a selection made in code.
  connect(FButtons, &QButtonGroup::idClicked, this, &TkelRadioGroup::clicked);
}

TkelRadioGroup::~TkelRadioGroup() { SaveSettings(); }

void TkelRadioGroup::SetItems(const QStringList& items) {
  const int selected = ItemIndex();
  FItems = items;
  RebuildButtons();
  // The rebuilt buttons start unchecked, so the old index is set again: index 4 of 5 items becomes
  // index 2 when the new list has 3.
  SetItemIndex(selected);
}

void TkelRadioGroup::SetColumns(int columns) {
  FColumns = std::max(1, columns);
  LayOutButtons();
}

void TkelRadioGroup::RebuildButtons() {
  // Deleting a button also takes it out of the button group and the layout.
  for (QRadioButton* button : FRadioButtons) delete button;
  FRadioButtons.clear();
  for (int i = 0; i < FItems.size(); ++i) {
    auto* button = new QRadioButton(FItems[i], this);
    FButtons->addButton(button, i);
    FRadioButtons.push_back(button);
  }
  LayOutButtons();
}

void TkelRadioGroup::LayOutButtons() {
  const int count = static_cast<int>(FRadioButtons.size());
  // Rounds up: 7 items in 3 columns need 3 rows, so item 5 goes to row 2, column 1.
  const int rows = std::max(1, (count + FColumns - 1) / FColumns);
  for (QRadioButton* button : FRadioButtons) FLayout->removeWidget(button);
  for (int i = 0; i < count; ++i) FLayout->addWidget(FRadioButtons[i], i % rows, i / rows);
}

int TkelRadioGroup::ItemIndex() const { return FButtons->checkedId(); }

void TkelRadioGroup::SetItemIndex(int index) {
  index = std::clamp(index, -1, static_cast<int>(FRadioButtons.size()) - 1);
  // An exclusive group never lets its checked button go; lift that while
  // clearing, so that -1 can select none.
  FButtons->setExclusive(false);
  for (int i = 0; i < static_cast<int>(FRadioButtons.size()); ++i) FRadioButtons[i]->setChecked(i == index);
  FButtons->setExclusive(true);
}

void TkelRadioGroup::Loaded() {
  FSavedIndex.Load(*this, ItemIndex(), [this](int index) { SetItemIndex(index); });
}

void TkelRadioGroup::SaveSettings() {
  FSavedIndex.Store(ItemIndex());
  FSavedIndex.Flush();
}
