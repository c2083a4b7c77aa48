// The three windows as a person sees them, in real X windows (run under Xvfb,
// once at the default font and once at one and a half times it): every
// control lies inside its parent, shows its whole text, does not overlap its
// neighbours, and every check box and radio button takes a click.
#include "window/OrbicastSetupForm.h"
#include "OrbicastWindowFixture.h"
#include "window/Orbicastform.h"
#include "window/Trimergeform.h"
#include "controls/kelRadioGroup.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <memory>
#include <vector>

namespace {

std::string NameOf(const QWidget& control) {
  if (auto* button = qobject_cast<const QAbstractButton*>(&control)) return button->text().toStdString();
  if (auto* label = qobject_cast<const QLabel*>(&control)) return "label " + label->text().toStdString();
  if (auto* group = qobject_cast<const QGroupBox*>(&control)) return "group " + group->title().toStdString();
  const std::string name = control.objectName().toStdString();
  return name.empty() ? control.metaObject()->className() : name;
}

// The controls a window or group box holds; the inside of a composite
// control (a combo box, a scroll box, an up-down) is its own business.
std::vector<QWidget*> VisibleControlsOf(const QWidget& parent) {
  std::vector<QWidget*> controls;
  for (QObject* child : parent.children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    if (widget && !widget->isWindow() && widget->isVisible()) controls.push_back(widget);
  }
  return controls;
}

// The room an edit box leaves for its text, as the style draws it.
int TextRoomOf(const QLineEdit& edit) {
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
  return edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).width() -
         edit.textMargins().left() - edit.textMargins().right();
}

void ExpectWholeText(const QWidget& control) {
  if (auto* edit = qobject_cast<const QLineEdit*>(&control)) {
    EXPECT_GE(TextRoomOf(*edit), edit->fontMetrics().horizontalAdvance(edit->text())) << "edit box " << edit->text().toStdString();
  } else if (auto* group = qobject_cast<const QGroupBox*>(&control)) {
    const QSize needed = group->layout() ? group->sizeHint() : group->minimumSizeHint();
    EXPECT_GE(group->width(), needed.width()) << NameOf(control);
    EXPECT_GE(group->height(), needed.height()) << NameOf(control);
  } else if (qobject_cast<const QAbstractButton*>(&control) || qobject_cast<const QLabel*>(&control) ||
             qobject_cast<const QComboBox*>(&control)) {
    EXPECT_GE(control.width(), control.sizeHint().width()) << NameOf(control);
    EXPECT_GE(control.height(), control.sizeHint().height()) << NameOf(control);
  }
}

void ExpectLaidOut(const QWidget& parent) {
  const std::vector<QWidget*> controls = VisibleControlsOf(parent);
  for (QWidget* control : controls) {
    SCOPED_TRACE(NameOf(*control));
    EXPECT_TRUE(parent.rect().contains(control->geometry())) << "inside " << NameOf(parent);
    ExpectWholeText(*control);
    for (QWidget* other : controls)
      if (other < control) {
        EXPECT_FALSE(control->geometry().intersects(other->geometry())) << "overlaps " << NameOf(*other);
      }
    if (qobject_cast<QGroupBox*>(control)) ExpectLaidOut(*control);
  }
}

// A click in the middle of a check box or radio button reaches it and
// changes it; a check box is clicked back.
void ExpectClickable(QWidget& window) {
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (!button->isVisible() || !(qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))) continue;
    SCOPED_TRACE(NameOf(*button));
    const QPoint middle = button->rect().center();
    EXPECT_EQ(window.childAt(button->mapTo(&window, middle)), button) << "covered";
    if (qobject_cast<QRadioButton*>(button) && button->isChecked()) continue;
    const bool before = button->isChecked();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, middle);
    EXPECT_NE(button->isChecked(), before);
    if (qobject_cast<QCheckBox*>(button)) QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, middle);
  }
}

void ExpectShownWhole(QWidget& window) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ExpectLaidOut(window);
  ExpectClickable(window);
}

class WindowLayout : public OrbicastWindowTest {};


TEST_F(WindowLayout, OrbicastMainWindow) {
  WritePresets();
  TFormOrbicast form({}, ProgramPath(), Recorder());
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.LabelInfo->text() != "Info"; })) << "the start-up text";
  ExpectShownWhole(form);
}


TEST_F(WindowLayout, OrbicastSetupDialog) {
  WritePresets();
  TFormOrbicast form({}, ProgramPath(), Recorder());
  form.FormSetup->show();
  ExpectShownWhole(*form.FormSetup);
  form.FormSetup->hide();
}

TEST_F(WindowLayout, TrimergeWindow) {
  kel::InitialiseProfile(program / "Trimerge");
  TFormTrimerge form({});
  form.SetMessageSink(Recorder());
  form.show();
  ASSERT_TRUE(WaitFor([&] { return form.LabelInfo->text() != "Status..."; })) << "the start-up text";
  ExpectShownWhole(form);
  const auto radios = form.RadioGroupSaveFormat->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 2);
  EXPECT_EQ(radios[0]->text(), "PNG");
  EXPECT_EQ(radios[1]->text(), "TIFF");
}

}  // namespace
