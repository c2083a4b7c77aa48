// Fit and zoom in Orbicast's real window (under Xvfb, with a window manager
// so that the window is active and its shortcuts take keys): F shows the
// whole of a picture larger than the box, the readout at its last pixel
// gives the picture's size in full-image pixels, Ctrl+0 shows 1:1 again,
// zoom steps keep the picture pixel under the pointer, a drag pans, and the
// zoom chosen is there again at the next start.
#include "BandSetGenerator.h"
#include "OrbicastWindowFixture.h"
#include "window/Orbicastform.h"
#include "window/PictureView.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <memory>

namespace {

const std::string kTile = "T30VVH_20190101T112451";
// Larger than the picture box on both axes, cropped by 30 and 20 pixels.
constexpr int kBandWidth = 1230, kBandHeight = 920, kCropLeft = 30, kCropTop = 20;

class ZoomWindow : public OrbicastWindowTest {
 protected:
  void SetUp() override {
    OrbicastWindowTest::SetUp();
    WritePresets();
    Store("CropLeft", kCropLeft);
    Store("CropTop", kCropTop);
  }

  std::unique_ptr<TFormOrbicast> ShownForm() {
    auto form = std::make_unique<TFormOrbicast>(QStringList(), ProgramPath(), Recorder());
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
  }

  // Converts the cropped set in `form`; the focus then is on Close.
  void Convert(TFormOrbicast& form) {
    const auto bands = fixtures::WriteBandSet(data.path(), kBandWidth, kBandHeight, {"B02", "B03", "B04"}, kTile);
    ASSERT_TRUE(Drop(*form.ScrollBoxMain->viewport(), {QString::fromStdString(bands[1])}));
    ASSERT_TRUE(WaitFor([&] { return form.Job().Picture().Picture.Width > 0 && !form.Running(); }));
    ASSERT_EQ(form.ImageMain->ShownPictureSize(), QSize(kBandWidth - kCropLeft, kBandHeight - kCropTop));
    ASSERT_EQ(form.focusWidget(), form.ButtonClose);
  }

  // The readout with the pointer over `at` of the picture box's viewport.
  static QString ReadoutAt(TFormOrbicast& form, QPoint at) {
    QWidget* viewport = form.ImageMain->viewport();
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    return form.LabelInfo3->text();
  }

  static QString Readout(int x, int y) {
    return QString("X: %1   Y: %2  (in original image)").arg(x).arg(y);
  }

  static void Keys(TFormOrbicast& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form.focusWidget(), key, modifiers);
  }

  static void CtrlWheel(TFormOrbicast& form, QPoint at, int notches) {
    QWidget* viewport = form.ImageMain->viewport();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  }
};

TEST_F(ZoomWindow, FShowsTheWholePictureAndCtrl0ShowsItOneToOne) {
  const auto form = ShownForm();
  Convert(*form);
  EXPECT_EQ(form->LabelZoom->text(), "Zoom 100 %");
  const QRect view = form->ImageMain->viewport()->rect();
  EXPECT_FALSE(view.contains(form->ImageMain->PictureRectInView())) << "larger than the box at 1:1";

  Keys(*form, Qt::Key_F);
  const QRect fitted = form->ImageMain->PictureRectInView();
  EXPECT_TRUE(view.contains(fitted)) << "the whole picture shows";
  EXPECT_TRUE((fitted.left() == 0 && fitted.right() == view.right()) ||
              (fitted.top() == 0 && fitted.bottom() == view.bottom()))
      << "and fills the box on one axis";
  EXPECT_NEAR(double(fitted.width()) / fitted.height(), double(kBandWidth - kCropLeft) / (kBandHeight - kCropTop), 0.01);
  EXPECT_TRUE(form->LabelZoom->text().endsWith(" % (fit)")) << form->LabelZoom->text().toStdString();
  // Full-image pixels: the crop's offset added, the zoom divided out.
  EXPECT_EQ(ReadoutAt(*form, fitted.bottomRight()), Readout(kBandWidth - 1, kBandHeight - 1));
  EXPECT_EQ(ReadoutAt(*form, fitted.topLeft()), Readout(kCropLeft, kCropTop));
  EXPECT_EQ(ReadoutAt(*form, fitted.topLeft() - QPoint(1, 1)), "") << "beside the picture";
  // The readout and the zoom share the bottom-left line, neither cut short.
  EXPECT_EQ(form->LabelInfo3->y(), form->LabelZoom->y());
  EXPECT_LT(form->LabelInfo3->x() + form->LabelInfo3->width(), form->LabelZoom->x());
  EXPECT_EQ(form->LabelZoom->text(), form->LabelZoom->FullText());
  form->LabelInfo3->SetFullText(Readout(10979, 10979));
  EXPECT_EQ(form->LabelInfo3->text(), form->LabelInfo3->FullText()) << "the longest readout fits";
  EXPECT_LT(form->LabelInfo3->x() + form->LabelInfo3->width(), form->LabelZoom->x());

  Keys(*form, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(form->LabelZoom->text(), "Zoom 100 %");
  EXPECT_EQ(form->ImageMain->Scale(), 1.0);
  const QPoint centre = view.center();
  const QString atCentre = ReadoutAt(*form, centre);
  ASSERT_NE(atCentre, "");
  EXPECT_NE(ReadoutAt(*form, centre + QPoint(1, 0)), atCentre) << "one screen pixel, one picture pixel";
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(ZoomWindow, ZoomStepsKeepThePixelUnderThePointerAndADragPans) {
  const auto form = ShownForm();
  Convert(*form);
  const QPoint pointer = form->ImageMain->viewport()->rect().center() + QPoint(37, -23);
  const QString under = ReadoutAt(*form, pointer);
  ASSERT_NE(under, "");
  const struct {
    const char* how;
    std::function<void()> step;
    const char* zoom;
  } steps[] = {
      {"Ctrl+wheel up", [&] { CtrlWheel(*form, pointer, 1); }, "Zoom 141 %"},
      {"Ctrl++", [&] { Keys(*form, Qt::Key_Plus, Qt::ControlModifier); }, "Zoom 200 %"},
      {"Ctrl+wheel up twice", [&] { CtrlWheel(*form, pointer, 2); }, "Zoom 400 %"},
      {"Ctrl++ at 4x", [&] { Keys(*form, Qt::Key_Plus, Qt::ControlModifier); }, "Zoom 400 %"},
      {"Ctrl+-", [&] { Keys(*form, Qt::Key_Minus, Qt::ControlModifier); }, "Zoom 283 %"},
      {"Ctrl+wheel down", [&] { CtrlWheel(*form, pointer, -1); }, "Zoom 200 %"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.how);
    s.step();
    EXPECT_EQ(form->LabelZoom->text(), s.zoom);
    EXPECT_EQ(ReadoutAt(*form, pointer), under);
  }
  // Dragged with the left button, the pixel goes along with the pointer.
  QWidget* viewport = form->ImageMain->viewport();
  const QPoint to = pointer + QPoint(-60, 41);
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, pointer);
  QMouseEvent drag(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drag);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(ReadoutAt(*form, to), under);
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(ZoomWindow, TheZoomChosenIsKeptForTheNextStart) {
  {
    const auto first = ShownForm();
    EXPECT_EQ(first->LabelZoom->text(), "Zoom 100 %") << "1:1 at the first start";
    EXPECT_FALSE(Stored().contains("PictureZoom")) << "nothing stored until a zoom is chosen";
    Keys(*first, Qt::Key_F);
  }
  EXPECT_EQ(Stored().value("PictureZoom").toInt(), 0) << "fit";
  {
    const auto second = ShownForm();
    EXPECT_TRUE(second->ImageMain->Zoom().Fit);
    // A picture arriving in the second start is fitted, as chosen.
    Convert(*second);
    EXPECT_TRUE(second->ImageMain->viewport()->rect().contains(second->ImageMain->PictureRectInView()));
    EXPECT_TRUE(second->LabelZoom->text().endsWith("(fit)"));
    Keys(*second, Qt::Key_0, Qt::ControlModifier);
    Keys(*second, Qt::Key_Plus, Qt::ControlModifier);
  }
  EXPECT_EQ(Stored().value("PictureZoom").toInt(), 14142);
  const auto third = ShownForm();
  EXPECT_EQ(third->LabelZoom->text(), "Zoom 141 %");
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

}  // namespace
