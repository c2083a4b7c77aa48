// A group box of radio buttons, laid out in columns, that keeps its selected
// item index in the program's settings key.
#pragma once

#include "controls/PersistedControl.h"

#include <QGroupBox>
#include <QStringList>

#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

class TkelRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit TkelRadioGroup(QWidget* parent = nullptr);
  explicit TkelRadioGroup(const QString& title, QWidget* parent = nullptr);
  // Calls SaveSettings.
  ~TkelRadioGroup() override;

  QString NamedAs() const { return FSavedIndex.NamedAs(); }
  void SetNamedAs(const QString& name) { FSavedIndex.SetNamedAs(name); }

  // One radio button per item. The selection is kept where it still names an
  // item, else it moves to the last item.
  void SetItems(const QStringList& items);
  QStringList Items() const { return FItems; }

  // Items fill the first column top to bottom, then the next.
  void SetColumns(int columns);
  int Columns() const { return FColumns; }

  // -1 when no item is selected.
  int ItemIndex() const;
  // Below -1 selects none, at or above the item count the last item.
  void SetItemIndex(int index);

  // Reads the stored index (default: the index now) and selects it, clamped as
  // SetItemIndex does, without emitting any signal.
  void Loaded();

  // Stores the selected index and writes it at once; nothing before loading.
  void SaveSettings();

 signals:
  // The user clicked the item `index`.
  void clicked(int index);

 private:
  void Init();
  void RebuildButtons();
  void LayOutButtons();

  QStringList FItems;
  int FColumns = 1;
  QGridLayout* FLayout;
  QButtonGroup* FButtons;
  std::vector<QRadioButton*> FRadioButtons;
  kel::TPersistedValue<kel::TRegistryInteger> FSavedIndex;
};
