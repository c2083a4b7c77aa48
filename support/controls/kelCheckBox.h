// A check box that keeps its checked state in the program's settings key.
#pragma once

#include "controls/PersistedControl.h"

#include <QCheckBox>

class TkelCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TkelCheckBox(QWidget* parent = nullptr);
  explicit TkelCheckBox(const QString& text, QWidget* parent = nullptr);
  // Stores the checked state of this moment, when loaded.
  ~TkelCheckBox() override;

  QString NamedAs() const { return FSavedChecked.NamedAs(); }
  void SetNamedAs(const QString& name) { FSavedChecked.SetNamedAs(name); }

  // Reads the stored state (default: the state now) and shows it without
  // emitting any signal. Called once by the window after building the control.
  void Loaded();

 private:
  kel::TPersistedValue<kel::TRegistryBoolean> FSavedChecked;
};
