// An up-down: two arrow buttons that step a position within Min..Max and show
// it in a bound edit box. It keeps its position in the program's settings key.
//
// The edit box is where the user types: reading Position() takes its text
// when that is a whole number within Min..Max, and keeps the previous
// position otherwise. The bound edit box accepts digits only (and a leading
// minus sign when Min is negative); the range is checked on reading, so an
// out-of-range number can be typed but is never taken.
#pragma once

#include "controls/PersistedControl.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QRegularExpressionValidator;
class QToolButton;

class TkelUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TkelUpDown(QWidget* parent = nullptr);
  // Stores LastPosition(), when loaded; the edit box is not consulted, since
  // it may already be gone.
  ~TkelUpDown() override;

  QString NamedAs() const { return FSavedPosition.NamedAs(); }
  void SetNamedAs(const QString& name) { FSavedPosition.SetNamedAs(name); }

  // Binds the edit box that shows and takes the position (nullptr unbinds).
  // The edit box is not owned; the up-down notices when it is destroyed.
  void Associate(QLineEdit* edit);
  QLineEdit* Associated() const { return FEdit; }

  // The range; changing it brings the position into the new range.
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  void SetMin(int min);
  void SetMax(int max);

  // Takes a valid number typed into the edit box as the new position; returns
  // the position.
  int Position();
  // The position as last known, without consulting the edit box.
  int LastPosition() const { return FPosition; }
  // Clamps to Min..Max and shows the result in the edit box.
  void SetPosition(int position);

  // Reads the stored position (default: the position now) and shows it,
  // clamped, without emitting any signal.
  void Loaded();

 signals:
  // An arrow button (or an arrow key in the edit box) stepped the position.
  void clicked(int position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step(int delta);
  void ShowPosition();
  void UpdateValidator();
  int Clamped(long long position) const;

  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  QPointer<QLineEdit> FEdit;
  QToolButton* FUp;
  QToolButton* FDown;
  QRegularExpressionValidator* FDigits;  // shared with the bound edit box
  kel::TPersistedValue<kel::TRegistryInteger> FSavedPosition;
};
