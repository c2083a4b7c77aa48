/*
 * Keeps the whole text, the hint and the width limit, and works out the shown text, the tooltip
 * and the label's size from them again whenever one of them or the font changes.
 */
#include "controls/StatusLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

namespace kel {

TStatusLabel::TStatusLabel(const QString& text, QWidget* parent) : QLabel(parent), FFullText(text) { Show(); }

void TStatusLabel::SetFullText(const QString& text) {
  FFullText = text;
  Show();
}

void TStatusLabel::SetHint(const QString& hint) {
  FHint = hint;
  Show();
}

void TStatusLabel::SetAvailableWidth(int width) {
  if (width == FAvailableWidth) return;
  FAvailableWidth = width;
  Show();
}

void TStatusLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) Show();
}

void TStatusLabel::Show() {
  // Room for the text itself: the label's frame and margins take the rest.
  const int room = FAvailableWidth - 2 * (frameWidth() + margin()) - contentsMargins().left() - contentsMargins().right();
  QStringList lines = FFullText.split('\n');
  bool shortened = false;
  if (FAvailableWidth > 0) {
    const QFontMetrics metrics(font());
    // Each line is fitted by itself, so a long one does not shorten its neighbours.
    for (QString& line : lines) {
      const QString fitted = metrics.elidedText(line, Qt::ElideMiddle, room);
      shortened |= fitted != line;
      line = fitted;
    }
  }
  setText(lines.join('\n'));
  // When nothing is shortened this also removes the whole text that an earlier, longer status left
  // in the tooltip.
  setToolTip(shortened ? (FHint.isEmpty() ? FFullText : FFullText + '\n' + FHint) : FHint);
  adjustSize();
}

}  // namespace kel
