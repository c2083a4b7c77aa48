// What the self-persisting controls share: the name of their settings value
// and the registry variable behind it.
//
// Qt has no "form loaded" notification, so a window calls each control's
// Loaded() once, after it has built the control and set its designed value
// and NamedAs. Only then is the variable made; a control never loaded stores
// nothing.
#pragma once

#include "settings/kelRegistryVariables.h"

#include <QObject>
#include <QSignalBlocker>
#include <QString>

#include <memory>
#include <type_traits>
#include <utility>

namespace kel {

template <class Variable>
class TPersistedValue {
 public:
  using ValueType = std::decay_t<decltype(std::declval<const Variable&>().Value())>;

  const QString& NamedAs() const { return FNamedAs; }
  // Takes effect only before loading: the variable is named once.
  void SetNamedAs(const QString& name) { FNamedAs = name; }
  bool IsLoaded() const { return FVariable != nullptr; }

  // Makes the variable once, named NamedAs or else the control's object name,
  // with the control's current value as default, and hands the resulting value
  // to `put` with the control's signals blocked, so that loading never runs
  // the handlers connected to the control.
  template <class Put>
  void Load(QObject& control, ValueType current, Put put) {
    if (FVariable) return;
    if (FNamedAs.isEmpty()) FNamedAs = control.objectName();
    FVariable = std::make_unique<Variable>(FNamedAs.toStdString(), current);
    const QSignalBlocker quiet(control);
    put(FVariable->Value());
  }

  // The value that will be written; `fallback` before loading.
  ValueType Value(ValueType fallback) const { return FVariable ? FVariable->Value() : fallback; }

  // Both do nothing before loading.
  void Store(ValueType value) {
    if (FVariable) FVariable->SetValue(value);
  }
  void Flush() {
    if (FVariable) FVariable->Flush();
  }

 private:
  QString FNamedAs;
  std::unique_ptr<Variable> FVariable;  // destroying it writes the value
};

}  // namespace kel
