/*
 * Steps a number with two arrow buttons or with the Up and Down keys of a bound edit box.
 * FPosition holds the last accepted number. A step first lets Position() take what was typed, then
 * clamps, shows the result and emits clicked last, so a receiver finds the control up to date. The
 * keys arrive through an event filter that Associate installs.
 */
#include "controls/kelUpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  button->setFocusPolicy(Qt::NoFocus);  // the edit box keeps the focus while stepping
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  return button;
}

}  // namespace

TkelUpDown::TkelUpDown(QWidget* parent)
    : QWidget(parent),
      FUp(MakeArrow(Qt::UpArrow, this)),
      FDown(MakeArrow(Qt::DownArrow, this)),
      FDigits(new QRegularExpressionValidator(this)) {
  UpdateValidator();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FUp);
  layout->addWidget(FDown);
  connect(FUp, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

TkelUpDown::~TkelUpDown() { FSavedPosition.Store(FPosition); }

void TkelUpDown::Associate(QLineEdit* edit) {
  // The old edit box has to lose both the filter and the validator, or its arrow keys would go on
  // stepping this control.
  if (FEdit) {
    FEdit->removeEventFilter(this);
    FEdit->setValidator(nullptr);
  }
  FEdit = edit;
  if (!FEdit) return;
  FEdit->installEventFilter(this);
  FEdit->setValidator(FDigits);
  ShowPosition();
}

void TkelUpDown::SetMin(int min) {
  FMin = min;
  UpdateValidator();
  SetPosition(FPosition);
}

void TkelUpDown::SetMax(int max) {
  FMax = max;
  // The validator depends only on the sign of the minimum, so it stays as it is.
  SetPosition(FPosition);
}

int TkelUpDown::Position() {
  if (FEdit) {
    bool ok = false;
    const int typed = FEdit->text().toInt(&ok, 10);
    // An empty text, a lone minus sign, or 150 with a maximum of 100 leaves FPosition as it was.
    if (ok && typed >= FMin && typed <= FMax) FPosition = typed;
  }
  return FPosition;
}

void TkelUpDown::SetPosition(int position) {
  FPosition = Clamped(position);
  ShowPosition();
}

void TkelUpDown::Loaded() {
  FSavedPosition.Load(*this, FPosition, [this](int position) { SetPosition(position); });
}

bool TkelUpDown::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the edit box is being destroyed it is no QLineEdit
  // any more, and reading the guarded pointer would cast it to one.
  if (event->type() == QEvent::KeyPress && watched == FEdit) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TkelUpDown::Step(int delta) {
  // Steps from what the edit box shows, as typed text counts as the position.
  FPosition = Clamped(static_cast<long long>(Position()) + delta);
  ShowPosition();
  emit clicked(FPosition);
}

void TkelUpDown::ShowPosition() {
  if (FEdit) FEdit->setText(QString::number(FPosition));
}

void TkelUpDown::UpdateValidator() {
  FDigits->setRegularExpression(QRegularExpression(FMin < 0 ? QStringLiteral("-?[0-9]*") : QStringLiteral("[0-9]*")));
}

// Takes a long long so that a step up from the largest int is clamped before it can overflow. The
// minimum is applied last and wins over a smaller maximum: SetMin(200) while the maximum is still
// 100 gives 200.
int TkelUpDown::Clamped(long long position) const {
  return static_cast<int>(std::max<long long>(FMin, std::min<long long>(FMax, position)));
}
