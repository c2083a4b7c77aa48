// A combo box that keeps its selected item index in the program's settings key.
//
// The index to store is taken when the focus moves from the combo box to
// another control of its window, not at destruction: an item chosen while
// the program ends with the focus still in the combo box is not stored, and
// the index held before is written again.
#pragma once

#include "controls/PersistedControl.h"

#include <QComboBox>

class TkelComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TkelComboBox(QWidget* parent = nullptr);
  // Writes WantedIndex(), when loaded.
  ~TkelComboBox() override;

  QString NamedAs() const { return FSavedIndex.NamedAs(); }
  void SetNamedAs(const QString& name) { FSavedIndex.SetNamedAs(name); }

  // Reads the stored index (default: the index now) and selects it without
  // emitting any signal; an index that names no item selects none.
  void Loaded();

  // The index that will be written at destruction: the stored (or default)
  // index after loading, updated each time the focus leaves. Before loading,
  // the current index.
  int WantedIndex() const;

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  kel::TPersistedValue<kel::TRegistryInteger> FSavedIndex;
};
