#include "controls/kelComboBox.h"

#include <QFocusEvent>

TkelComboBox::TkelComboBox(QWidget* parent) : QComboBox(parent) {}

TkelComboBox::~TkelComboBox() = default;

void TkelComboBox::Loaded() {
  FSavedIndex.Load(*this, currentIndex(),
                   [this](int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); });
}

int TkelComboBox::WantedIndex() const { return FSavedIndex.Value(currentIndex()); }

void TkelComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Opening the list, or the window losing activation (another program, or
  // the dialog closing), leaves the focus with the combo box: the user has
  // not moved on to another control.
  const Qt::FocusReason reason = event->reason();
  if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
  FSavedIndex.Store(currentIndex());
}
