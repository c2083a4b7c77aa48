/*
 * Places a control after its window's client area changed size, by solving each axis on its own
 * with the same rule.
 */
#include "controls/Anchors.h"

#include <algorithm>

namespace kel {
namespace {

struct TSpan {
  int start;
  int length;
};

// One axis: `grow` is how much the client area grew along it.
TSpan AnchoredSpan(int start, int length, int grow, bool nearEdge, bool farEdge) {
  // Shrinking makes `grow` negative: a length of 100 with a `grow` of -120 gives 0, not -20. Only
  // this case changes the length.
  if (nearEdge && farEdge) return {start, std::max(0, length + grow)};
  if (farEdge) return {start + grow, length};
  return {start, length};
}

}  // namespace

QRect AnchoredGeometry(const QRect& design, const QSize& designClient, const QSize& client, int anchors) {
  const TSpan x = AnchoredSpan(design.x(), design.width(), client.width() - designClient.width(),
                               anchors & akLeft, anchors & akRight);
  const TSpan y = AnchoredSpan(design.y(), design.height(), client.height() - designClient.height(),
                               anchors & akTop, anchors & akBottom);
  return QRect(x.start, y.start, x.length, y.length);
}

}  // namespace kel
