// How the main window lays out its controls for the font in use, follows
// resizing and font changes, and handles the picture's zoom keys and label.
#include "window/Orbicastform.h"

#include "window/PictureView.h"
#include "window/PictureZoom.h"
#include "controls/Anchors.h"
#include "controls/FontScaling.h"
#include "controls/kelCheckBox.h"
#include "controls/StatusLabel.h"
#include "settings/kelRegistryVariables.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

#include <algorithm>
#include <functional>

namespace {

// The room left of the buttons a status line shares its rows with.
int RoomLeftOf(const QWidget& label, std::initializer_list<const QWidget*> buttons, int gap) {
  int right = label.parentWidget()->width() - gap;
  for (const QWidget* button : buttons)
    if (button->y() < label.y() + label.height() && label.y() < button->y() + button->height())
      right = std::min(right, button->x() - gap);
  return right - label.x();
}

}  // namespace

// Window-wide too: after a run the focus is on Close. Ctrl+= is Ctrl++
// without Shift on keyboards whose + needs it.
void TFormOrbicast::CreateZoomShortcuts() {
  const struct {
    QKeySequence keys;
    std::function<void()> act;
  } shortcuts[] = {
      {QKeySequence(Qt::Key_F), [this] { ImageMain->FitPicture(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_0), [this] { ImageMain->ShowActualSize(); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { ImageMain->StepZoom(1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { ImageMain->StepZoom(1); }},
      {QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { ImageMain->StepZoom(-1); }},
  };
  for (const auto& shortcut : shortcuts)
    connect(new QShortcut(shortcut.keys, this), &QShortcut::activated, this, shortcut.act);
}

std::vector<TFormOrbicast::TPlacement> TFormOrbicast::DesignPlaces() const {
  const int stretches = kel::akLeft | kel::akTop | kel::akRight | kel::akBottom;
  const int leftBottom = kel::akLeft | kel::akBottom, rightBottom = kel::akRight | kel::akBottom;
  return {
      {ScrollBoxMain, {8, 8, 650, 458}, stretches},   {CheckBoxSameLimits, {8, 472, 177, 17}, leftBottom},
      {LabelRendering, {191, 474, 0, 0}, leftBottom}, {LabelInfo, {8, 493, 0, 0}, leftBottom},
      {LabelInfo2, {8, 512, 0, 0}, leftBottom},       {LabelInfo3, {8, 531, 0, 0}, leftBottom},
      {ButtonOpen, {593, 493, 65, 25}, rightBottom},  {ButtonOpenUrl, {522, 493, 65, 25}, rightBottom},
      {ButtonClose, {593, 522, 65, 25}, rightBottom},
      {ButtonOptions, {522, 522, 65, 25}, rightBottom}, {ProgressBarRun, {366, 530, 150, 15}, rightBottom},
  };
}

QSize TFormOrbicast::ScaleToFont() {
  // The progress bar is laid out with the rest, shown or not.
  const bool barHidden = ProgressBarRun->isHidden();
  ProgressBarRun->setHidden(false);
  std::vector<kel::TAnchoredControl> anchored;
  for (const TPlacement& place : DesignPlaces()) {
    place.control->setGeometry(place.design);
    anchored.emplace_back(place.control, place.anchors);
  }
  FScaledClient = kel::ScaleFormToFont(*this, kDesignClientSize, anchored);
  FPlaces.clear();
  for (const TPlacement& place : DesignPlaces()) FPlaces.push_back({place.control, place.control->geometry(), place.anchors});
  ProgressBarRun->setHidden(barHidden);
  return FScaledClient;
}

void TFormOrbicast::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void TFormOrbicast::PlaceControls() {
  for (const TPlacement& place : FPlaces) {
    const QRect now = kel::AnchoredGeometry(place.design, FScaledClient, size(), place.anchors);
    // A status line is sized by its text: only its place follows the window.
    if (qobject_cast<QLabel*>(place.control)) place.control->move(now.topLeft());
    else place.control->setGeometry(now);
  }
  PlaceZoomLabel();
  PlaceRenderingLabel();
}

// Right of the same-limits box, however wide its caption grew, centred on
// its line and ending before the window's edge.
void TFormOrbicast::PlaceRenderingLabel() {
  const int gap = kel::FontScaleFor(font()).X(6);
  const QRect box = CheckBoxSameLimits->geometry();
  LabelRendering->move(box.right() + 1 + gap, box.y() + (box.height() - LabelRendering->height()) / 2);
  LabelRendering->SetAvailableWidth(width() - gap - LabelRendering->x());
}

// The zoom ends where the progress bar begins, in the readout's line; the
// status lines end before the buttons, the bar and the zoom.
void TFormOrbicast::PlaceZoomLabel() {
  const int gap = kel::FontScaleFor(font()).X(6);
  LabelZoom->move(ProgressBarRun->x() - gap - LabelZoom->width(), LabelInfo3->y());
  for (kel::TStatusLabel* label : {LabelInfo, LabelInfo2, LabelInfo3})
    label->SetAvailableWidth(
        RoomLeftOf(*label, {ButtonOpen, ButtonOpenUrl, ButtonClose, ButtonOptions, ProgressBarRun, LabelZoom}, gap));
}

void TFormOrbicast::ImageMainZoomChanged() {
  SetLabel(*LabelZoom, ImageMain->ZoomText());
  PlaceZoomLabel();
  // Only a zoom the user chose is stored, as soon as it is chosen.
  const int chosen = orbicast::StoredZoom(ImageMain->Zoom());
  if (!FStoredZoom || chosen == *FStoredZoom) return;
  kel::TRegistryInteger stored(orbicast::kPictureZoomSetting.NamedAs, chosen);
  stored.SetValue(chosen);
  FStoredZoom = chosen;
}

void TFormOrbicast::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The layout follows the desktop's font as it is now.
  if (event->type() == QEvent::FontChange && !FPlaces.empty()) {
    ScaleToFont();
    PlaceControls();
  }
}
