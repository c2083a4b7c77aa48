// Controls that keep their distance to chosen edges of their window's client
// area when the window is resized, as form designers place them.
#pragma once

#include <QRect>
#include <QSize>

namespace kel {

enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// Where a control designed at `design` in a client area of `designClient`
// goes in a client area of `client`. Anchored to both edges of an axis it
// stretches with the window; to one edge it keeps its distance to that edge;
// to neither it keeps its place. Sizes never fall below zero.
QRect AnchoredGeometry(const QRect& design, const QSize& designClient, const QSize& client, int anchors);

}  // namespace kel
