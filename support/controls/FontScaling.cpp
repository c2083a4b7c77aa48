#include "controls/FontScaling.h"

#include "controls/Anchors.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <map>

namespace kel {

int TFontScale::X(int designX) const { return static_cast<int>(std::lround(designX * x)); }

int TFontScale::Y(int designY) const { return static_cast<int>(std::lround(designY * y)); }

QRect TFontScale::Rect(const QRect& design) const {
  const int left = X(design.x()), top = Y(design.y());
  return QRect(left, top, X(design.x() + design.width()) - left, Y(design.y() + design.height()) - top);
}

QSize TFontScale::Size(const QSize& design) const { return QSize(X(design.width()), Y(design.height())); }

TFontScale FontScaleFor(const QFont& font) {
  const QFontMetricsF metrics(font);
  return {metrics.averageCharWidth() / kDesignAverageCharWidth, metrics.height() / kDesignLineHeight};
}

namespace {

QSize EditBoxNeeds(const QLineEdit& edit) {
  // What QLineEdit's own size hint adds around its text, for the text it
  // holds rather than for seventeen x's.
  const QFontMetrics metrics(edit.font());
  const QMargins text = edit.textMargins(), contents = edit.contentsMargins();
  const QSize inner(metrics.horizontalAdvance(edit.text()) + 4 + text.left() + text.right() + contents.left() +
                        contents.right(),
                    metrics.height() + text.top() + text.bottom() + contents.top() + contents.bottom());
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  return edit.style()->sizeFromContents(QStyle::CT_LineEdit, &option, inner, &edit);
}

// A group box whose controls are placed by hand, as a form designer places
// them; one with a layout is sized as one control.
bool PlacesControlsByHand(const QWidget& widget) {
  return qobject_cast<const QGroupBox*>(&widget) && !widget.layout();
}

std::vector<QWidget*> ControlsOf(QWidget& parent) {
  std::vector<QWidget*> controls;
  for (QObject* child : parent.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow() && !widget->isHidden()) controls.push_back(widget);
  }
  return controls;
}

void ScaleGeometry(QWidget& parent, const TFontScale& scale) {
  for (QWidget* control : ControlsOf(parent)) {
    control->setGeometry(scale.Rect(control->geometry()));
    // A label is sized by its text in the font it has now.
    if (qobject_cast<QLabel*>(control)) control->resize(control->sizeHint());
    if (PlacesControlsByHand(*control)) ScaleGeometry(*control, scale);
  }
}

// Lays out the controls of one container; knows the anchors and the design
// (scaled, not yet grown) places of them.
class TContainerFit {
 public:
  TContainerFit(QWidget& container, const TFontScale& scale, const std::map<QWidget*, int>& anchors)
      : FControls(ControlsOf(container)), FScale(scale), FAnchors(anchors) {
    for (QWidget* control : FControls) FDesign[control] = control->geometry();
  }

  void Fit() {
    for (QWidget* control : FControls) {
      if (PlacesControlsByHand(*control)) FitContainer(*control);
      Grow(*control, NeededSize(*control));
    }
    // Moving one control can make room problems for the next; a few passes
    // settle any chain of them.
    for (int pass = 0; pass < 8 && (PlaceLabelsAboveBuddies() | MakeRoom()); ++pass) {
    }
  }

  // The right and bottom margins the design leaves around the controls.
  QSize DesignMargins(const QSize& client) const { return client - Extent(FDesign, true); }

  QSize Extent(bool anchoredToo) const {
    std::map<QWidget*, QRect> now;
    for (QWidget* control : FControls) now[control] = control->geometry();
    return Extent(now, anchoredToo);
  }

  int AnchorsOf(QWidget* control) const {
    const auto found = FAnchors.find(control);
    return found == FAnchors.end() ? akLeft | akTop : found->second;
  }

 private:
  void FitContainer(QWidget& container) {
    TContainerFit inner(container, FScale, FAnchors);
    const QSize margins = inner.DesignMargins(container.size()).expandedTo(QSize(FScale.X(3), FScale.Y(3)));
    inner.Fit();
    container.resize(container.size().expandedTo(inner.Extent(true) + margins));
  }

  void Grow(QWidget& control, const QSize& needed) {
    const int anchors = AnchorsOf(&control);
    QRect place = control.geometry();
    if (needed.width() > place.width()) {
      if ((anchors & akRight) && !(anchors & akLeft)) place.setLeft(place.right() + 1 - needed.width());
      else place.setWidth(needed.width());
    }
    if (needed.height() > place.height()) {
      if ((anchors & akBottom) && !(anchors & akTop)) place.setTop(place.bottom() + 1 - needed.height());
      else place.setHeight(needed.height());
    }
    control.setGeometry(place);
  }

  bool PlaceLabelsAboveBuddies() {
    bool moved = false;
    for (QWidget* control : FControls) {
      auto* label = qobject_cast<QLabel*>(control);
      if (!label || !label->buddy() || label->buddy()->parentWidget() != label->parentWidget()) continue;
      const QPoint above(label->buddy()->x(), label->buddy()->y() - label->height() - FScale.Y(3));
      moved |= label->pos() != above;
      label->move(above);
    }
    return moved;
  }

  // Two controls apart in the design that a grown control brought together:
  // the one on the far side moves on, keeping the design's gap, unless the
  // near one keeps to the far edge, which then moves back.
  bool MakeRoom() {
    bool moved = false;
    for (QWidget* a : FControls)
      for (QWidget* b : FControls)
        if (a != b && a->geometry().intersects(b->geometry())) moved |= Separate(*a, *b);
    return moved;
  }

  bool Separate(QWidget& first, QWidget& second) {
    const QRect designFirst = FDesign[&first], designSecond = FDesign[&second];
    if (designSecond.left() > designFirst.right()) {
      const int gap = designSecond.left() - designFirst.right() - 1;
      if (AnchorsOf(&first) & akRight) first.move(second.x() - gap - first.width(), first.y());
      else second.move(first.geometry().right() + 1 + gap, second.y());
      return true;
    }
    if (designSecond.top() > designFirst.bottom()) {
      const int gap = designSecond.top() - designFirst.bottom() - 1;
      if (AnchorsOf(&first) & akBottom) first.move(first.x(), second.y() - gap - first.height());
      else second.move(second.x(), first.geometry().bottom() + 1 + gap);
      return true;
    }
    return false;  // overlapping already in the design, or the other way round
  }

  QSize Extent(const std::map<QWidget*, QRect>& places, bool anchoredToo) const {
    QSize extent(0, 0);
    for (const auto& [control, place] : places) {
      const int anchors = AnchorsOf(control);
      if (anchoredToo || !(anchors & akRight)) extent.setWidth(std::max(extent.width(), place.right() + 1));
      if (anchoredToo || !(anchors & akBottom)) extent.setHeight(std::max(extent.height(), place.bottom() + 1));
    }
    return extent;
  }

  std::vector<QWidget*> FControls;
  TFontScale FScale;
  const std::map<QWidget*, int>& FAnchors;
  std::map<QWidget*, QRect> FDesign;
};

}  // namespace

QSize NeededSize(const QWidget& control) {
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) return EditBoxNeeds(*edit);
  if (auto* group = qobject_cast<const QGroupBox*>(&control))
    return group->layout() ? group->sizeHint() : group->minimumSizeHint();
  if (qobject_cast<const QAbstractButton*>(&control) || qobject_cast<const QLabel*>(&control) ||
      qobject_cast<const QComboBox*>(&control))
    return control.sizeHint();
  return QSize();
}

QSize ScaleFormToFont(QWidget& form, const QSize& designClient, const std::vector<TAnchoredControl>& anchored) {
  const TFontScale scale = FontScaleFor(form.font());
  const std::map<QWidget*, int> anchors(anchored.begin(), anchored.end());
  ScaleGeometry(form, scale);
  const QSize scaledClient = scale.Size(designClient);

  TContainerFit fit(form, scale, anchors);
  const QSize designMargins = fit.DesignMargins(scaledClient);
  const QSize margins(designMargins.width() > 0 ? designMargins.width() : scale.X(8),
                      designMargins.height() > 0 ? designMargins.height() : scale.Y(8));
  fit.Fit();
  QSize client = scaledClient.expandedTo(fit.Extent(false) + margins);

  // Controls kept at the right or bottom edge follow it; a control that
  // stretches between two edges stretches.
  const QSize grown = client - scaledClient;
  for (const auto& [control, edges] : anchored) {
    const QRect place = control->geometry();
    control->setGeometry(AnchoredGeometry(place, scaledClient, scaledClient + grown, edges));
  }
  return client.expandedTo(fit.Extent(true) + margins);
}

}  // namespace kel
