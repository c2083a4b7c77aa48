// A status line: a label sized by its text that never grows past the room
// its window gives it. A text too long for that room (a file name deep in
// folders) is shortened in the middle with an ellipsis, and the whole text
// goes into the hint, before the label's own hint.
#pragma once

#include <QLabel>

namespace kel {

class TStatusLabel : public QLabel {
 public:
  explicit TStatusLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return FFullText; }
  // The label's own hint, shown with the whole text when that is shortened.
  void SetHint(const QString& hint);
  const QString& Hint() const { return FHint; }
  // The widest the label may be; 0 or less for no limit.
  void SetAvailableWidth(int width);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void Show();

  QString FFullText, FHint;
  int FAvailableWidth = 0;
};

}  // namespace kel
