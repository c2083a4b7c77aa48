// Form geometry is designed for Tahoma 8 point on a 96 dots-per-inch screen.
// Like the form library it comes from, a form laid out in another font is
// scaled to it: x and widths by the ratio of average character widths, y and
// heights by the ratio of line heights. Then every control that shows text
// grows to what its text needs, its container with it, and the window with
// all of them, so that nothing is cut in any font.
#pragma once

#include <QRect>
#include <QSize>

#include <utility>
#include <vector>

class QFont;
class QWidget;

namespace kel {

// Tahoma 8 point at 96 dots per inch as Windows measures it (text metrics
// tmAveCharWidth and tmHeight), the figures the designed geometry assumes.
constexpr double kDesignAverageCharWidth = 5.0;
constexpr double kDesignLineHeight = 13.0;

struct TFontScale {
  double x = 1.0;
  double y = 1.0;

  int X(int designX) const;
  int Y(int designY) const;
  // Edges are scaled, not sizes, so that controls that touch in the design
  // still touch and never overlap by rounding.
  QRect Rect(const QRect& design) const;
  QSize Size(const QSize& design) const;
};

// The scale from the design font to `font`.
TFontScale FontScaleFor(const QFont& font);

// The size a control needs to show all of its text: its size hint for
// buttons, labels, combo boxes and group boxes with a layout, the title for
// other group boxes, the current text for edit boxes. An empty size for a
// control that shows no text of its own.
QSize NeededSize(const QWidget& control);

// A control of the form kept at a distance to the form's right or bottom
// edge (kel::TAnchor flags).
using TAnchoredControl = std::pair<QWidget*, int>;

// Lays out `form`, whose controls stand at their design geometry for a
// client area of `designClient`, for its font: scales every control inside
// it, grows the controls that show text to what they need (those kept at the
// right or bottom edge grow towards the left or top), moves siblings that a
// grown control would cover, grows containers to hold their controls and
// puts each edit box's label above it. Returns the client size the form
// needs, at least the scaled design client; the anchored controls are moved
// with the edges of that size.
QSize ScaleFormToFont(QWidget& form, const QSize& designClient, const std::vector<TAnchoredControl>& anchored = {});

}  // namespace kel
