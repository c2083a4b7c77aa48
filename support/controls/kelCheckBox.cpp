/*
 * Ties the checked state to a stored value: Loaded reads it and the destructor stores the state
 * then showing.
 */
#include "controls/kelCheckBox.h"

TkelCheckBox::TkelCheckBox(QWidget* parent) : QCheckBox(parent) {}

TkelCheckBox::TkelCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

TkelCheckBox::~TkelCheckBox() { FSavedChecked.Store(isChecked()); }

void TkelCheckBox::Loaded() {
  FSavedChecked.Load(*this, isChecked(), [this](bool checked) { setChecked(checked); });
}
