/*
 * Drives the converter's main window as a user would, through drops, clicks, dialogs, timers and
 * closing, and checks labels, saved JPEGs, stored settings and the event log. A file named at the
 * start or dropped arms a short timer, which starts the run; the tests therefore wait on the
 * timers, the running state and the logged lines instead of expecting a result at once. Settings
 * that a form reads at its start must be stored before it is made, and what it stores at its end
 * can be read only after it is destroyed. Message boxes are replaced by a recorder, except where a
 * real modal box is what is tested.
 */
#include "BandSetGenerator.h"
#include "CloudyScenes.h"
#include "CommandRun.h"
#include "ProductGenerator.h"
#include "window/OrbicastSetupForm.h"
#include "OrbicastWindowFixture.h"
#include "window/Orbicastform.h"
#include "window/PictureView.h"
#include "window/RenderingLine.h"
#include "controls/FontScaling.h"
#include "core/Paths.h"
#include "controls/kelCheckBox.h"
#include "controls/kelComboBox.h"
#include "controls/kelUpDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include "controls/MessageSink.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

const char* const kTile = "T30VVH_20190101T112451";
const char* const kStartupText = "Drop a red, green or blue channel .JP2 file, .TIF or .PNG file to process...";

// Gives the tests a form on a data folder of their own, makers of small band files, and ways to
// wait for runs. Finished runs are counted from the event log, so logging has to be on, and the
// counts add up over the life of one form.
class OrbicastForm : public OrbicastWindowTest {
 protected:
  void SetUp() override {
    OrbicastWindowTest::SetUp();
    // Without the presets file a starting form reports it through the message sink, which would
    // upset the tests that count messages or expect none.
    WritePresets();
    // Every run leaves its lines in the event log, so runs can be counted.
    Store("LogEvents", 1);
  }

  // The caller owns the form. Letting it go out of scope is part of some tests, because placement
  // and settings are stored then. With `show` false the form exists and its timers run, but no
  // file is processed.
  std::unique_ptr<TFormOrbicast> NewForm(const QStringList& arguments = {}, bool show = true) {
    auto form = std::make_unique<TFormOrbicast>(arguments, ProgramPath(), Recorder());
    if (show) form->show();
    return form;
  }

  // A small band set in the data folder; returns the B03 file.
  QString BandSet(const std::string& tile = kTile, int width = 12, int height = 10) {
    // The returned paths follow the order of the codes asked for, so index 1 is B03.
    const auto bands = fixtures::WriteBandSet(data.path(), width, height, {"B02", "B03", "B04"}, tile);
    return QString::fromStdString(bands[1]);
  }
  std::string JpegOf(const std::string& tile = kTile) const { return data / (tile + "-processed.jpg"); }

  // A date of one ground, its values divided by `dimmer` (a duller day):
  // more samples than the histogram's cells, for limits of its own. Returns
  // the B03 file.
  QString DateOfOneGround(const std::string& tile, int dimmer) {
    // Set when the loop comes to B03; the other two bands are only written, for the form to find
    // beside it.
    std::string green;
    for (const std::string code : {"B02", "B03", "B04"}) {
      // 320 x 240 gives 76800 samples, above the 65536 cells meant here.
      fixtures::BandImage band = fixtures::MakeBand(320, 240, fixtures::BandNumberOf(code));
      for (std::uint16_t& sample : band.samples) sample = static_cast<std::uint16_t>(sample / dimmer);
      const std::string path = data / (tile + "_" + code + ".jp2");
      fixtures::WriteJp2(path, band);
      if (code == "B03") green = path;
    }
    return QString::fromStdString(green);
  }
  // "R: 1000-3500   G: ...   B: ..." of a limits line, without what follows.
  static QString LimitsOf(const QString& line) { return line.section("   (", 0, 0); }

  // How many logged lines end with `text` (each begins with its time stamp).
  static int Logged(const TFormOrbicast& form, const std::string& text) {
    int count = 0;
    // The length is compared first because the subtraction is unsigned and would wrap for a line
    // shorter than `text`.
    for (const auto& line : form.EventLog().DebugLog())
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++count;
    return count;
  }
  static int Runs(const TFormOrbicast& form) { return Logged(form, "Processing ended"); }
  // Waits for at least `runs` finished runs since the form was made, not for that many more. The
  // form must also have left the run, so that what follows sees its final state and can start
  // another.
  static bool WaitForRuns(const TFormOrbicast& form, int runs) {
    return WaitFor([&] { return Runs(form) >= runs && !form.Running(); });
  }
  // No request is pending: the start-up has passed and no run is armed or going.
  static bool WaitUntilIdle(const TFormOrbicast& form) {
    // The three follow one another: the start-up timer arms the new-file timer, which starts the
    // run. Testing one alone could report idle between two of them.
    return WaitFor([&] { return !form.TimerStartup->isActive() && !form.TimerNewFile->isActive() && !form.Running(); });
  }

  static QSize JpegSize(const std::string& path) {
    FIBITMAP* dib = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
    // A file that is missing or cannot be read gives an invalid size, which equals no real
    // picture's size, so the comparison in the test fails instead of the helper.
    if (!dib) return {};
    const QSize size(static_cast<int>(FreeImage_GetWidth(dib)), static_cast<int>(FreeImage_GetHeight(dib)));
    // The bitmap belongs to the caller of FreeImage_Load; the size is copied out before it is
    // released.
    FreeImage_Unload(dib);
    return size;
  }

  // Opens Options (by the button, or a right click on the picture) and
  // answers the dialog with `answer`.
  static void Options(TFormOrbicast& form, const std::function<void(TFormSetup&)>& answer, bool rightClick = false) {
    bool shown = false;
    // Armed before the dialog is opened, since the answer has to be given while the click or the
    // event below is still being handled. `shown` is a local, checked as soon as that returns.
    WhenShown(*form.FormSetup, [&] {
      shown = true;
      answer(*form.FormSetup);
    });
    if (rightClick) {
      // A right click lands on the picture box's viewport.
      QWidget* viewport = form.ImageMain->viewport();
      // The event needs the same point twice, in the viewport's coordinates and in the screen's.
      QContextMenuEvent popup(QContextMenuEvent::Mouse, QPoint(3, 3), viewport->mapToGlobal(QPoint(3, 3)));
      QApplication::sendEvent(viewport, &popup);
    } else {
      form.ButtonOptions->click();
    }
    EXPECT_TRUE(shown);
  }

  static QColor PictureColourAt(const orbicast::TPicture& picture, int x, int y) {
    // Pixels take three bytes with blue first, so the bytes are handed to QColor in reverse.
    const std::uint8_t* pixel = picture.Row(y) + x * 3;
    return QColor(pixel[2], pixel[1], pixel[0]);
  }
};

TEST_F(OrbicastForm, CaptionLayoutAndFocusAtStart) {
  const auto form = NewForm();
  EXPECT_EQ(form->windowTitle(), QString("Orbicast  -  V") + QUILLMARK_FILE_VERSION);
  EXPECT_EQ(QApplication::applicationName(), "Orbicast converter");
  // The design in Tahoma 8, scaled to the font in use.
  const kel::TFontScale scale = kel::FontScaleFor(form->font());
  const QSize client = scale.Size({666, 552});
  EXPECT_EQ(form->size(), client);
  EXPECT_EQ(form->ScrollBoxMain->geometry(), scale.Rect({8, 8, 650, 458}));
  // Kept at the bottom, the box grows upwards for its text.
  EXPECT_EQ(form->CheckBoxSameLimits->geometry().bottomLeft(), scale.Rect({8, 472, 177, 17}).bottomLeft());
  EXPECT_GE(form->CheckBoxSameLimits->width(), scale.X(177));
  EXPECT_EQ(form->CheckBoxSameLimits->text(), "Same limits as the last picture");
  EXPECT_EQ(form->CheckBoxSameLimits->toolTip(),
            "For looking through dates: the next picture is stretched between this picture's limits in "
            "reflectance, not its own (the stretch rendering only)");
  EXPECT_FALSE(form->CheckBoxSameLimits->isChecked()) << "unchecked at first start";
  EXPECT_TRUE(form->CheckBoxSameLimits->isEnabled()) << "the stretch at first start";
  EXPECT_EQ(form->LabelRendering->text(), "") << "nothing drawn yet";
  const struct {
    QPushButton* button;
    QRect place;
    QString text;
  } buttons[] = {
      {form->ButtonOpen, {593, 493, 65, 25}, "Open"},
      {form->ButtonOpenUrl, {522, 493, 65, 25}, "Open URL"},
      {form->ButtonClose, {593, 522, 65, 25}, "Close"},
      {form->ButtonOptions, {522, 522, 65, 25}, "Options"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.text.toStdString());
    const QRect design = scale.Rect(b.place), now = b.button->geometry();
    // Kept at the bottom right; a button may grow to the left for its text.
    EXPECT_EQ(now.bottomRight(), design.bottomRight());
    EXPECT_GE(now.width(), design.width());
    EXPECT_EQ(b.button->text(), b.text);
  }
  EXPECT_EQ(form->LabelInfo->pos(), QPoint(scale.X(8), scale.Y(493)));
  EXPECT_EQ(form->LabelInfo2->pos(), QPoint(scale.X(8), scale.Y(512)));
  EXPECT_EQ(form->LabelInfo3->pos(), QPoint(scale.X(8), scale.Y(531)));
  EXPECT_EQ(form->LabelInfo->text(), "Info");
  EXPECT_EQ(form->focusWidget(), form->ButtonOpen);
  // Two names for one widget: tests use either, and events for the picture go to its viewport.
  EXPECT_EQ(form->ImageMain, form->ScrollBoxMain) << "the picture box paints in its own viewport";
  EXPECT_EQ(form->LabelZoom->text(), "Zoom 100 %") << "1:1 at first start";
  EXPECT_EQ(form->LabelZoom->y(), form->LabelInfo3->y()) << "in the readout's line";
  EXPECT_EQ(form->ImageMain->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(form->ScrollBoxMain->viewport()->cursor().shape(), Qt::CrossCursor);
  // Other tests choose their waits by these two intervals: a start with a file needs 150 + 70 =
  // 220 ms before its run falls due.
  EXPECT_EQ(form->TimerStartup->interval(), 150);
  EXPECT_EQ(form->TimerNewFile->interval(), 70);
}

// Records every place, enlarges the window by 134 x 148 and expects the picture box to grow by
// that much, the buttons to move both ways and the labels on the left to move down only.
TEST_F(OrbicastForm, ControlsKeepTheirDistanceToTheirEdges) {
  const auto form = NewForm();
  const QSize grown(134, 148);
  const QRect box = form->ScrollBoxMain->geometry(), open = form->ButtonOpen->geometry(),
              openUrl = form->ButtonOpenUrl->geometry(), close = form->ButtonClose->geometry(),
              options = form->ButtonOptions->geometry();
  const QPoint info = form->LabelInfo->pos(), info2 = form->LabelInfo2->pos(), info3 = form->LabelInfo3->pos(),
               sameLimits = form->CheckBoxSameLimits->pos();
  // The label is empty at the start, so it gets a text before its place is looked at.
  form->LabelRendering->SetFullText("Rendering: stretch, own limits");
  form->resize(form->size() + grown);
  const QPoint down(0, grown.height()), across(grown.width(), grown.height());
  EXPECT_EQ(form->ScrollBoxMain->geometry(), box.adjusted(0, 0, grown.width(), grown.height()));
  EXPECT_EQ(form->ButtonOpen->geometry(), open.translated(across));
  EXPECT_EQ(form->ButtonOpenUrl->geometry(), openUrl.translated(across));
  EXPECT_EQ(form->ButtonClose->geometry(), close.translated(across));
  EXPECT_EQ(form->ButtonOptions->geometry(), options.translated(across));
  EXPECT_EQ(form->LabelInfo->pos(), info + down);
  EXPECT_EQ(form->LabelInfo2->pos(), info2 + down);
  EXPECT_EQ(form->LabelInfo3->pos(), info3 + down);
  EXPECT_EQ(form->CheckBoxSameLimits->pos(), sameLimits + down);
  // The rendering line follows the box on its right, centred on it.
  const QRect sameBox = form->CheckBoxSameLimits->geometry(), line = form->LabelRendering->geometry();
  EXPECT_GT(line.left(), sameBox.right());
  // The gap is at most 8 design units, scaled like the rest of the layout.
  EXPECT_LE(line.left() - sameBox.right(), kel::FontScaleFor(form->font()).X(8));
  EXPECT_LE(std::abs(line.center().y() - sameBox.center().y()), 1);
  EXPECT_LT(line.bottom(), form->LabelInfo->y());
}

TEST_F(OrbicastForm, AStatusLineTooLongForItsRoomIsShortenedWithTheWholeTextInItsHint) {
  const auto form = NewForm();
  // The 400 letters make the text too wide for the label on any usual font, while the part that
  // matters, the file name, stands at the end.
  const std::string saved = "Saved: /" + std::string(400, 'x') + "/T30VVH_20190101T112451-processed.jpg";
  form->LabelInfo2->SetFullText(QString::fromStdString(saved));
  form->LabelInfo2->SetHint("1.0 seconds elapsed");
  EXPECT_LT(form->LabelInfo2->geometry().right(), form->ButtonOptions->x());
  EXPECT_TRUE(form->LabelInfo2->text().contains(QChar(0x2026))) << "an ellipsis";
  EXPECT_TRUE(form->LabelInfo2->text().endsWith("-processed.jpg")) << "the end of the name stays";
  // The hint has two sources: the whole text while it is shortened, then the hint set by the
  // caller on a line of its own. Once the text fits, as below, the first part goes.
  EXPECT_EQ(form->LabelInfo2->toolTip(), QString::fromStdString(saved) + "\n1.0 seconds elapsed");
  form->LabelInfo2->SetFullText("Saved: short.jpg");
  EXPECT_EQ(form->LabelInfo2->text(), "Saved: short.jpg");
  EXPECT_EQ(form->LabelInfo2->toolTip(), "1.0 seconds elapsed");
}

TEST_F(OrbicastForm, OpenDialogOffersItsFiltersTheFirstSelected) {
  const auto form = NewForm();
  const QStringList shown = {
      "JPEG 2000 blue/NIR files (*B02.jp2, *B08.jp2)",
      "48-bit PNG/TIF files (*48.png, *48.tif)",
      "JPEG 2000 & 48-bit PNG/TIF files (*.jp2, *48.png, *48.tif)",
      "All files (*.*)",
      "Sentinel-2 Level-2A bands (*_B02_??m.jp2, *_B03_??m.jp2, *_B04_??m.jp2, *_B08_10m.jp2)",
      "Sentinel-2 products (*.zip, MTD_MSIL1C.xml, MTD_MSIL2A.xml)",
      "GeoTIFF bands and STAC items (*.tif, *.json)",
  };
  ASSERT_EQ(form->OpenDialog->nameFilters().size(), 7);
  // Each filter's name carries parentheses of its own, followed by a second pair with the
  // patterns. With this option the dialog hides the second pair, so the user sees exactly the
  // texts in `shown`.
  EXPECT_TRUE(form->OpenDialog->testOption(QFileDialog::HideNameFilterDetails));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(form->OpenDialog->nameFilters()[i].startsWith(shown[i] + " ("));
  // What the user sees in Qt's own dialog, the only one without a desktop.
  const auto* types = form->OpenDialog->findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  QStringList items;
  for (int i = 0; i < types->count(); ++i) items << types->itemText(i);
  EXPECT_EQ(items, shown);
  EXPECT_EQ(types->currentIndex(), 0);
  // The patterns that each filter lets through.
  const QStringList patterns[] = {
      {"*B02.jp2", "*B08.jp2"},
      {"*48.png", "*48.tif"},
      {"*.jp2", "*48.png", "*48.tif"},
      {"*"},
      {"*_B02_??m.jp2", "*_B03_??m.jp2", "*_B04_??m.jp2", "*_B08_10m.jp2"},
      {"*.zip", "MTD_MSIL1C.xml", "MTD_MSIL2A.xml"},
      {"*.tif", "*.json"}};
  // The model behind the file list holds the patterns in force, so this checks the effect of
  // choosing a filter and not just its text. The order has to match `shown`.
  const auto* files = form->OpenDialog->findChild<QFileSystemModel*>();
  ASSERT_NE(files, nullptr);
  for (int i = 0; i < 7; ++i) {
    form->OpenDialog->selectNameFilter(form->OpenDialog->nameFilters()[i]);
    EXPECT_EQ(files->nameFilters(), patterns[i]) << i;
  }
}

TEST_F(OrbicastForm, StartsWithTheHintTextAndProcessesNothingUnasked) {
  const auto form = NewForm();
  // Idle includes the start-up timer having fired. Without this wait the zero below could simply
  // mean that it was too early for a run.
  ASSERT_TRUE(WaitUntilIdle(*form));
  EXPECT_EQ(form->LabelInfo->text(), kStartupText);
  EXPECT_EQ(Logged(*form, "Processing started"), 0);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(OrbicastForm, CommandLineOfOneTwoOrThreeNames) {
  const QString band = BandSet();
  const QString missing = QString::fromStdString(data / "missing_B03.jp2");
  // `runs` counts runs started, not pictures made: the folder without metadata starts one that
  // ends with a message in the label and no JPEG. An empty `label` means that the text is not
  // checked.
  const struct {
    const char* what;
    QStringList arguments;
    int runs;
    bool saved;
    QString label;
  } cases[] = {
      {"one existing file", {band}, 1, true, ""},
      {"three names: only the first counts", {band, missing, missing}, 1, true, ""},
      {"one name of no file", {missing}, 0, false, kStartupText},
      {"a folder that is no product", {QString::fromStdString(data.path())}, 1, false,
       "not a Sentinel-2 product folder: it holds no MTD_MSIL1C.xml or MTD_MSIL2A.xml"},
      {"two names: processed as a list, neither as a file", {band, band}, 0, false,
       "Give one band file at a time: 2 files were named, none was processed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one tile name, so a JPEG left by an earlier case would pass for a result of
    // this one.
    std::filesystem::remove(JpegOf());
    const auto form = NewForm(c.arguments);
    ASSERT_TRUE(WaitUntilIdle(*form));
    EXPECT_EQ(Logged(*form, "Processing started"), c.runs);
    EXPECT_EQ(kel::FileExists(JpegOf()), c.saved);
    if (!c.label.isEmpty()) {
      EXPECT_EQ(form->LabelInfo->text(), c.label);
    }
    if (c.saved) {
      EXPECT_EQ(form->windowTitle(), QString("Orbicast  -  ") + kTile + "_B03.jp2");
    }
  }
}

TEST_F(OrbicastForm, AfterATwoNameStartLaterRunsShowTheirOwnResult) {
  const QString band = BandSet();
  const auto form = NewForm({"one", "two"});
  ASSERT_TRUE(WaitUntilIdle(*form));
  EXPECT_EQ(form->LabelInfo->text(), "Give one band file at a time: 2 files were named, none was processed");
  // Done twice, so that the message about two names is noticed also if it came back after the
  // first run's result. The count of runs starts at 1 because the refused start logged none.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {band}));
    ASSERT_TRUE(WaitForRuns(*form, run));
    ASSERT_TRUE(WaitUntilIdle(*form));
    EXPECT_TRUE(kel::FileExists(JpegOf()));
    EXPECT_TRUE(form->LabelInfo->text().startsWith("R: ")) << "the run's own limits line";
    EXPECT_EQ(form->LabelInfo2->FullText(), QString::fromStdString("Saved: " + JpegOf()));
  }
}

TEST_F(OrbicastForm, DropWritesTheJpegAndShowsThePicture) {
  const QString band = BandSet();
  // The second file exists and could be converted, so a missing JPEG for it shows that it was
  // passed over and not that it failed.
  BandSet("other");
  const auto form = NewForm();
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {band, QString::fromStdString(data / "other_B03.jp2")}));
  ASSERT_TRUE(WaitForRuns(*form, 1));
  EXPECT_EQ(form->FileName(), band);
  EXPECT_EQ(JpegSize(JpegOf()), QSize(12, 10));
  EXPECT_FALSE(kel::FileExists(JpegOf("other"))) << "only the first file dropped";
  EXPECT_EQ(form->windowTitle(), QString("Orbicast  -  ") + kTile + "_B03.jp2");
  EXPECT_EQ(form->LabelInfo2->FullText(), QString::fromStdString("Saved: " + JpegOf()));
  EXPECT_TRUE(form->LabelInfo2->toolTip().contains("seconds elapsed"));
  EXPECT_EQ(form->focusWidget(), form->ButtonClose);

  // The picture on the screen is the one drawn and saved, pixel for pixel.
  const orbicast::TPicture& picture = form->Job().Picture().Picture;
  // Compares addresses: with immediate display the view paints the job's own picture, not a copy.
  EXPECT_EQ(form->ImageMain->Shown(), &form->Job().Picture());
  EXPECT_EQ(form->ImageMain->ShownPictureSize(), QSize(12, 10));
  // At 1:1, centred in the box.
  const QRect place = form->ImageMain->PictureRectInView();
  const QSize view = form->ImageMain->viewport()->size();
  // For a picture smaller than the view the margins are half the difference, in whole pixels.
  EXPECT_EQ(place, QRect(QPoint((view.width() - 12) / 2, (view.height() - 10) / 2), QSize(12, 10)));
  const QImage screen = form->ImageMain->viewport()->grab().toImage();
  // Three corners and an inner point would show a picture that is shifted, mirrored or has red and
  // blue exchanged.
  for (const QPoint at : {QPoint(0, 0), QPoint(11, 0), QPoint(5, 5), QPoint(11, 9)})
    EXPECT_EQ(screen.pixelColor(place.topLeft() + at), PictureColourAt(picture, at.x(), at.y())) << at.x() << "," << at.y();
  // If nothing had been drawn, both sides of the comparisons above could be black and still agree.
  EXPECT_NE(screen.pixelColor(place.topLeft() + QPoint(11, 9)), QColor(Qt::black)) << "a drawn picture, not an empty one";
}

// A product arrives as its .SAFE folder or its zip: the picture of its 10 m
// bands, saved beside it.
TEST_F(OrbicastForm, DroppedProductsAreConverted) {
  // The environment has to name the folder of test files; the metadata file there is the model for
  // the small product written below.
  const std::string metadata = std::string(std::getenv("QUILLMARK_TEST_FILES")) +
                               "/products/S2B_MSIL2A_20220413T150759_N0400_R025_T33XWJ_20220414T082126.SAFE/"
                               "MTD_MSIL2A.xml";
  const std::string safe = fixtures::WriteProduct(data.path(), metadata, 24, 20);
  const std::string zip = fixtures::ZipFolder(safe, data / "product.zip", fixtures::ZipCompression::Stored);
  const std::string jpeg = data / "T33XWJ_20220413T150759_10m-processed.jpg";
  const auto form = NewForm();
  // Goes up before each wait, since the log of this one form counts both products' runs together.
  int runs = 0;
  for (const std::string& product : {safe, zip}) {
    // Folder and zip lead to the same JPEG name in the same folder, so the first result is removed
    // to make the second run prove itself.
    std::filesystem::remove(jpeg);
    ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {QString::fromStdString(product)}));
    ASSERT_TRUE(WaitForRuns(*form, ++runs));
    EXPECT_EQ(JpegSize(jpeg), QSize(24, 20)) << product;
    EXPECT_EQ(form->LabelInfo2->FullText(), QString::fromStdString("Saved: " + jpeg));
    // Said while it was read, and kept for the picture.
    EXPECT_EQ(form->LabelRendering->FullText(), "Rendering: stretch, own limits, offset -1000 (MTD_MSIL2A.xml)");
  }
}

// A cloudy set with its classification: the window with "Leave clouds out
// of the limits" checked saves the JPEG that orbicast-cli saves, and with it
// unchecked the one that orbicast-cli --no-cloud-mask saves; the two differ.
TEST_F(OrbicastForm, WindowAndCommandGiveTheSameJpegWithTheBoxCheckedOrNot) {
  const cloudy::Scene scene = cloudy::WriteLevel2AScene(data / "IMG_DATA");
  const std::string jpeg = data / "IMG_DATA/R10m/T33XWJ_20220413T150759_10m-processed.jpg";
  const auto form = NewForm();
  EXPECT_TRUE(form->FormSetup->CheckBoxLeaveCloudsOut->isChecked()) << "checked at first start";
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {QString::fromStdString(scene.red)}));
  ASSERT_TRUE(WaitForRuns(*form, 1));
  // Read into memory now, because the run with the box unchecked writes to the same path.
  const std::string windowChecked = ReadWholeFile(jpeg);
  EXPECT_TRUE(form->LabelInfo->FullText().startsWith("Clouds left out of the limits: "));
  // The line in the window is also logged, word for word, once for the run.
  EXPECT_EQ(Logged(*form, form->LabelInfo->FullText().toStdString()), 1);
  Options(*form, [](TFormSetup& setup) {
    setup.CheckBoxLeaveCloudsOut->setChecked(false);
    setup.ButtonReprocess->click();
  });
  ASSERT_TRUE(WaitForRuns(*form, 2));
  const std::string windowUnchecked = ReadWholeFile(jpeg);
  EXPECT_TRUE(form->LabelInfo->FullText().startsWith("R: "));

  // The command gives its files the same name in both calls, so each call gets a folder of its
  // own, away from the window's JPEG.
  TestFolder checked, unchecked;
  ASSERT_EQ(RunCommand({ORBICAST_CLI, "-q", "--output-dir", checked.path(), scene.red}).exitCode, 0);
  ASSERT_EQ(
      RunCommand({ORBICAST_CLI, "-q", "--no-cloud-mask", "--output-dir", unchecked.path(), scene.red}).exitCode, 0);
  const std::string name = "T33XWJ_20220413T150759_10m-processed.jpg";
  EXPECT_EQ(windowChecked, ReadWholeFile(checked / name));
  EXPECT_EQ(windowUnchecked, ReadWholeFile(unchecked / name));
  // Guards the two comparisons above: if the mask had no effect on this scene, they would hold
  // even with the box ignored.
  EXPECT_NE(windowChecked, windowUnchecked);
}

// Looking through dates: with the box checked the second picture is
// stretched between the first one's limits, which its limits line shows and
// the rendering line says, their figures in its hint; unchecked it takes its
// own.
TEST_F(OrbicastForm, WithSameLimitsTheNextPictureTakesTheLastOnesLimits) {
  const QString bright = DateOfOneGround("T30VVH_20190101T112451", 1);
  const QString duller = DateOfOneGround("T30VVH_20190111T112451", 2);
  // Each pass makes a new form, so no limits are left over from the pass before and the first
  // picture has to use its own.
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same ? "same limits" : "own limits");
    const auto form = NewForm();
    // Set in both passes, because the box is stored when a form ends and the second form would
    // otherwise start with it checked.
    form->CheckBoxSameLimits->setChecked(same);
    ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {bright}));
    ASSERT_TRUE(WaitForRuns(*form, 1));
    const QString first = form->LabelInfo->FullText();
    EXPECT_TRUE(first.startsWith("R: ")) << first.toStdString();
    EXPECT_EQ(form->LabelRendering->FullText(), "Rendering: stretch, own limits") << "no picture before the first";
    orbicast::TConversionOptions firstLimits;
    // Taken before the second drop, while the last limits are still those of the first picture;
    // the expected hint is built from them.
    firstLimits.SharedLimits = form->Job().LastLimits();
    ASSERT_TRUE(firstLimits.SharedLimits);

    ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {duller}));
    ASSERT_TRUE(WaitForRuns(*form, 2));
    const QString second = form->LabelInfo->FullText();
    // Equality itself is compared with `same`, so the pass with the box unchecked demands that the
    // limits differ. Halving the samples of the second date makes sure that they can.
    EXPECT_EQ(LimitsOf(second) == LimitsOf(first), same) << first.toStdString() << " / " << second.toStdString();
    EXPECT_EQ(second.contains("   (same limits R "), same) << second.toStdString();
    // Unknown: these bands come with no product to say it.
    EXPECT_EQ(form->LabelRendering->FullText(), same ? "Rendering: stretch, same limits as the last picture, offset unknown"
                                                     : "Rendering: stretch, own limits");
    EXPECT_EQ(form->LabelRendering->Hint(),
              same ? QString::fromStdString(orbicast::RenderingHint(firstLimits)) : QString());
  }
}

// The other renderings take no limits from the last picture: the box is
// disabled for them and, checked, ignored. It is kept from start to start.
TEST_F(OrbicastForm, TheSameLimitsBoxIsForTheStretchOnlyAndIsKept) {
  Store("SameLimits", 1);
  {
    // The block ends the form's life before the stored value is read back at the bottom.
    const auto form = NewForm();
    EXPECT_TRUE(form->CheckBoxSameLimits->isChecked()) << "as stored";
    ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet()}));
    ASSERT_TRUE(WaitForRuns(*form, 1));
    // `rendering` is the index in the combo box: 1 is tci, 2 is reflectance, and 0, chosen further
    // down, is the stretch.
    const struct {
      int rendering;
      QString limitsEnd, line;
    } cases[] = {
        {1, "   (tci)", "Rendering: tci, offset unknown"},
        {2, "   (reflectance 0-0.3)", "Rendering: reflectance 0-0.3, offset unknown"},
    };
    int runs = 1;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line.toStdString());
      Options(*form, [&](TFormSetup& setup) {
        setup.ComboBoxRendering->setCurrentIndex(c.rendering);
        setup.ButtonReprocess->click();
      });
      // Already true when the dialog has closed, without waiting for the run it asked for.
      EXPECT_FALSE(form->CheckBoxSameLimits->isEnabled());
      ASSERT_TRUE(WaitForRuns(*form, ++runs));
      EXPECT_TRUE(form->LabelInfo->FullText().endsWith(c.limitsEnd)) << form->LabelInfo->FullText().toStdString();
      EXPECT_EQ(form->LabelRendering->FullText(), c.line);
    }
    Options(*form, [](TFormSetup& setup) {
      setup.ComboBoxRendering->setCurrentIndex(0);
      // OK takes over the rendering without a run, and the box must be usable again from that
      // alone.
      setup.ButtonOK->click();
    });
    EXPECT_TRUE(form->CheckBoxSameLimits->isEnabled());
    form->CheckBoxSameLimits->setChecked(false);
  }
  // The form started with 1 stored, so 0 can only come from the change made in the window.
  EXPECT_EQ(Stored().value("SameLimits").toInt(), 0);
}

// Needs no window: the three functions turn options and message lines into text, and the table
// runs through the renderings with and without the last picture's limits and an offset.
TEST(RenderingLine, SaysTheRenderingTheLimitsTakenAndTheOffset) {
  using orbicast::TRenderingKind;
  // Values are in the order red, green, blue. Some have fewer than four decimals to show that the
  // hint pads them: 0.02 becomes 0.0200.
  orbicast::TReflectanceLimits last;
  last.Min = {0.0123, 0.02, 0.03};
  last.Max = {0.1876, 0.2, 0.3};
  const struct {
    TRenderingKind kind;
    bool lastLimits;
    std::string offset, line;
  } cases[] = {
      {TRenderingKind::Stretch, false, "", "Rendering: stretch, own limits"},
      {TRenderingKind::Stretch, true, "", "Rendering: stretch, same limits as the last picture"},
      {TRenderingKind::Stretch, false, "offset unknown", "Rendering: stretch, own limits, offset unknown"},
      {TRenderingKind::Tci, false, "offset -1000 (MTD_MSIL2A.xml)", "Rendering: tci, offset -1000 (MTD_MSIL2A.xml)"},
      {TRenderingKind::Tci, true, "", "Rendering: tci"},
      {TRenderingKind::Reflectance, false, "offset 0 (--offset)", "Rendering: reflectance 0-0.3, offset 0 (--offset)"},
  };
  for (const auto& c : cases) {
    orbicast::TConversionOptions options;
    options.RenderingValue.Kind = c.kind;
    // Left empty otherwise, which is how the options say that a picture takes its own limits. For
    // tci the limits are set in one case and must leave no trace in line or hint.
    if (c.lastLimits) options.SharedLimits = last;
    EXPECT_EQ(orbicast::RenderingLine(options, c.offset), c.line);
    // Only the stretch takes the last picture's limits, said in the hint.
    EXPECT_EQ(orbicast::RenderingHint(options),
              c.lastLimits && c.kind == TRenderingKind::Stretch
                  ? "The last picture's limits in reflectance:  R 0.0123-0.1876  G 0.0200-0.2000  B 0.0300-0.3000"
                  : "")
        << c.line;
  }
  // Gives back what follows the "Reflectance: " prefix. Other lines a run sends, such as limits or
  // progress, yield no value, so the caller can pass every line through.
  EXPECT_EQ(orbicast::OffsetSaidBy("Reflectance: offset -1000 (MTD_MSIL2A.xml)"), "offset -1000 (MTD_MSIL2A.xml)");
  EXPECT_EQ(orbicast::OffsetSaidBy("R: 1000-3500   G: 900-3000   B: 800-2500   (tci)"), std::nullopt);
  EXPECT_EQ(orbicast::OffsetSaidBy("Reading green channel..."), std::nullopt);
}

TEST_F(OrbicastForm, ThePictureIsCentredInTheView) {
  const auto form = NewForm();
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet("large", 1000, 800)}));
  ASSERT_TRUE(WaitForRuns(*form, 1));
  // Half of what the picture exceeds the box's outer size by; a smaller one
  // lies in the middle of the box, which does not scroll.
  EXPECT_EQ(form->ScrollBoxMain->horizontalScrollBar()->value(), (1000 - form->ScrollBoxMain->width()) / 2);
  EXPECT_EQ(form->ScrollBoxMain->verticalScrollBar()->value(), (800 - form->ScrollBoxMain->height()) / 2);
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet("small", 40, 30)}));
  ASSERT_TRUE(WaitForRuns(*form, 2));
  // The bars must return to 0 for the small picture, not stay where the large one had put them.
  EXPECT_EQ(form->ScrollBoxMain->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(form->ScrollBoxMain->verticalScrollBar()->value(), 0);
  EXPECT_EQ(form->ImageMain->PictureRectInView().center(), form->ImageMain->viewport()->rect().center());
}

TEST_F(OrbicastForm, DragsOfNeitherAFileNorAUrlAreRefused) {
  const auto form = NewForm();
  // Plain text in three forms: a bare file name, two addresses on two lines, and nothing. None of
  // them names one file or one address.
  for (const char* dragged : {"T30VVH_B03.jp2", "https://127.0.0.1/a_B03.jp2\nhttps://127.0.0.1/b_B03.jp2", ""}) {
    QMimeData text;
    text.setText(dragged);
    EXPECT_FALSE(DropData(*form->ScrollBoxMain->viewport(), text)) << dragged;
  }
  EXPECT_FALSE(form->TimerNewFile->isActive() && !form->FileName().isEmpty());
  // An accepted drop would have set the file name, so an empty one shows that the refusal left no
  // trace.
  EXPECT_TRUE(form->FileName().isEmpty());
}

TEST_F(OrbicastForm, ReprocessRunsAgainWithTheChangedSettings) {
  const auto form = NewForm();
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet()}));
  ASSERT_TRUE(WaitForRuns(*form, 1));
  Options(*form, [](TFormSetup& setup) {
    setup.LabeledEditCropLeft->setText("4");  // typed, taken on closing
    setup.UpDownCropTop->SetPosition(2);
    setup.ButtonReprocess->click();
  });
  ASSERT_TRUE(WaitForRuns(*form, 2));
  // Cropping 4 columns and 2 rows off the 12 x 10 picture leaves 12 - 4 = 8 by 10 - 2 = 8. Had
  // either value not been taken over, one side would still have its old length.
  EXPECT_EQ(JpegSize(JpegOf()), QSize(8, 8));
  EXPECT_EQ(form->ImageMain->ShownPictureSize(), QSize(8, 8));
}

// Ways to leave the dialog that must not start a run: three with a file loaded, and Reprocess
// itself while there is no file to process.
TEST_F(OrbicastForm, OptionsClosedOtherwiseProcessNothing) {
  const struct {
    const char* what;
    bool fileFirst;
    bool rightClick;
    std::function<void(TFormSetup&)> answer;
  } cases[] = {
      {"OK", true, false, [](TFormSetup& setup) { setup.ButtonOK->click(); }},
      {"title bar", true, false, [](TFormSetup& setup) { setup.close(); }},
      {"right click, OK", true, true, [](TFormSetup& setup) { setup.ButtonOK->click(); }},
      {"Reprocess before any file", false, false, [](TFormSetup& setup) { setup.ButtonReprocess->click(); }},
  };
  const QString band = BandSet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto form = NewForm();
    ASSERT_TRUE(WaitUntilIdle(*form));
    if (c.fileFirst) {
      ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {band}));
      ASSERT_TRUE(WaitForRuns(*form, 1));
    }
    // The count to keep is 1 or 0, depending on whether the case loaded a file.
    const int runs = Runs(*form);
    Options(*form, c.answer, c.rightClick);
    // An unwanted run would first arm the new-file timer. Waiting for idle lets such a run start
    // and end, so that the count below would show it.
    ASSERT_TRUE(WaitUntilIdle(*form));
    EXPECT_EQ(Runs(*form), runs);
  }
}

TEST_F(OrbicastForm, RightClickOnThePictureReprocessesLikeOptions) {
  const auto form = NewForm();
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet()}));
  ASSERT_TRUE(WaitForRuns(*form, 1));
  Options(*form, [](TFormSetup& setup) { setup.ButtonReprocess->click(); }, true);
  ASSERT_TRUE(WaitForRuns(*form, 2));
}

TEST_F(OrbicastForm, PointerReadoutIsInFullImageCoordinates) {
  const auto form = NewForm();
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet("big", 40, 30)}));
  ASSERT_TRUE(WaitForRuns(*form, 1));
  // Set after the run, so the picture on the screen is still the uncropped one while the readout
  // already adds these offsets: 6400 + 10 = 6410 and 7800 + 20 = 7820.
  form->FormSetup->UpDownCropLeft->SetPosition(6400);
  form->FormSetup->UpDownCropTop->SetPosition(7800);
  // Points of the picture, wherever it lies in the box.
  const QPoint corner = form->ImageMain->PictureRectInView().topLeft();
  // Takes a point of the picture and shifts it by the picture's corner, because the event wants
  // viewport coordinates. No button is pressed: moving alone updates the readout.
  auto moveTo = [&](QPoint at) {
    QMouseEvent move(QEvent::MouseMove, corner + at, form->ImageMain->viewport()->mapToGlobal(corner + at),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->ImageMain->viewport(), &move);
  };
  moveTo({10, 20});
  EXPECT_EQ(form->LabelInfo3->text(), "X: 6410   Y: 7820  (in original image)");
  // The crop as the dialog holds it at that moment, typed text included.
  form->FormSetup->LabeledEditCropLeft->setText("0");
  moveTo({0, 0});
  EXPECT_EQ(form->LabelInfo3->text(), "X: 0   Y: 7800  (in original image)");
  // One pixel left of the picture is still inside the box, so the readout has to go by the
  // picture's edge and not the widget's.
  moveTo({-1, 0});
  EXPECT_EQ(form->LabelInfo3->text(), "") << "beside the picture";
  // The last pixel of the 40 x 30 picture still counts as inside: 0 + 39 = 39 and 7800 + 29 =
  // 7829.
  moveTo({39, 29});
  EXPECT_EQ(form->LabelInfo3->text(), "X: 39   Y: 7829  (in original image)");
  // The label shows a position at this point, so the empty text afterwards is the work of the
  // leave event.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->ImageMain, &leave);
  EXPECT_EQ(form->LabelInfo3->text(), "");
}

// A crop that does not fit the small bands asks for a message for each
// channel, inside the run: what the window shows then tells how it displays.
TEST_F(OrbicastForm, DelayedOrImmediateDisplay) {
  const QString band = BandSet();
  for (const bool delay : {false, true}) {
    SCOPED_TRACE(delay ? "delayed" : "immediate");
    // Both values are stored before the form is made, since it reads them at its start.
    Store("DelayDisplay", delay ? 1 : 0);
    Store("CropLeft", 10799);
    const auto form = NewForm();
    QSize shownDuringGreen;
    form->SetMessageSink([&](const QString& text) {
      messages << text;
      // Messages come in the order the channels are loaded. The second belongs to green, the
      // moment when red is drawn and the rest is not.
      if (messages.size() == 2) shownDuringGreen = form->ImageMain->ShownPictureSize();
    });
    ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {band}));
    ASSERT_TRUE(WaitForRuns(*form, 1));
    // One for each channel; a run that stopped at the first crop that does not fit would leave
    // fewer.
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(Logged(*form, delay ? "Delay display option selected" : "Delay display option not selected"), 1);
    EXPECT_EQ(Logged(*form, "Displaying image"), delay ? 1 : 0);
    // The red channel is drawn before green is loaded: on the screen at once,
    // or not until the end.
    EXPECT_EQ(shownDuringGreen, delay ? QSize() : QSize(12, 10));
    // The crop does not fit and is not applied, so the picture has the bands' full size.
    EXPECT_EQ(form->ImageMain->ShownPictureSize(), QSize(12, 10));
    const orbicast::TSharedPicture& picture = form->Job().Picture();
    // Compares addresses again: the job's own picture when displayed at once, another object with
    // the same bytes when delayed.
    EXPECT_EQ(form->ImageMain->Shown() == &picture, !delay) << "delayed display shows a copy";
    EXPECT_EQ(form->ImageMain->Shown()->Picture.Bytes, picture.Picture.Bytes);
    // The list belongs to the fixture and outlives the form; left filled, it would shift the count
    // by which the second pass finds the green message.
    messages.clear();
  }
}

TEST_F(OrbicastForm, EventLogFromShowingToClosing) {
  std::string logFile;
  {
    const auto form = NewForm();
    logFile = form->EventLog().DebugFileName();
    EXPECT_EQ(logFile, program / "Orbicast.log");
    ASSERT_EQ(form->EventLog().DebugLog().size(), 2u);
    EXPECT_EQ(Logged(*form, std::string("Starting, program version V") + QUILLMARK_FILE_VERSION), 1);
    form->ButtonClose->click();
    EXPECT_FALSE(form->isVisible());
  }
  // Read after the form is gone, because its last line is written while it is being destroyed.
  const std::string written = ReadWholeFile(logFile);
  EXPECT_NE(written.find("Delay display option not selected\r\n"), std::string::npos);
  // The closing line takes 14 characters and its line end two more, which makes the 16 cut off
  // here. Nothing may follow it in the file.
  EXPECT_EQ(written.substr(written.size() - 16), "Program closed\r\n");

  // Removed so that the check at the end can tell whether the form with logging off wrote a file.
  std::filesystem::remove(logFile);
  Store("LogEvents", 0);
  {
    const auto form = NewForm();
    EXPECT_EQ(form->EventLog().DebugFileName(), "");
    EXPECT_TRUE(form->EventLog().DebugLog().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(logFile));
}

TEST_F(OrbicastForm, PlacementIsRestoredWhenShownAndStoredAtTheEnd) {
  // The sizes are taken from a first form and not written down, because they depend on the font.
  // The margins around the picture box must stay the same at any window size.
  QSize designed, boxMargins;
  {
    const auto first = NewForm();
    designed = first->size();
    boxMargins = designed - first->ScrollBoxMain->size();
  }
  for (const char* name : {"FormState", "FormLeft", "FormTop", "FormWidth", "FormHeight", "FormClientWidth",
                           "FormClientHeight"})
    EXPECT_TRUE(Stored().contains(name)) << name;
  EXPECT_EQ(Stored().value("FormClientWidth").toInt(), designed.width());
  EXPECT_EQ(Stored().value("FormClientHeight").toInt(), designed.height());

  // Replaces what the first form stored, so that the second can only have this place and size from
  // the settings.
  Store("FormLeft", 40);
  Store("FormTop", 50);
  Store("FormClientWidth", 700);
  Store("FormClientHeight", 600);
  {
    const auto second = NewForm();
    EXPECT_EQ(second->frameGeometry().topLeft(), QPoint(40, 50));
    EXPECT_EQ(second->size(), QSize(700, 600));
    // At the design's scale the margins are 666 - 650 = 16 and 552 - 458 = 94, which gives a box
    // of 684 x 506.
    EXPECT_EQ(second->ScrollBoxMain->size(), QSize(700, 600) - boxMargins) << "the layout follows";
    // A change made while the window is open has to replace the stored size when the form ends.
    second->resize(720, 610);
  }
  EXPECT_EQ(Stored().value("FormClientWidth").toInt(), 720);
  EXPECT_EQ(Stored().value("FormClientHeight").toInt(), 610);

  // A state of 2 brings the window back maximized.
  Store("FormState", 2);
  const auto maximized = NewForm();
  EXPECT_TRUE(maximized->isMaximized());
}

TEST_F(OrbicastForm, ProcessingWaitsUntilTheWindowHasBeenShown) {
  const auto form = NewForm({BandSet()}, false);
  // Both timers fall due, the new-file one after the start-up one armed it.
  ASSERT_TRUE(WaitUntilIdle(*form));
  // The name is taken over although nothing is processed yet, so the request is kept and not lost.
  // Writing the set again returns the same path.
  EXPECT_EQ(form->FileName(), BandSet());
  EXPECT_FALSE(kel::FileExists(JpegOf()));
  // Showing the window is what releases the waiting run; nothing else is asked of the form.
  form->show();
  ASSERT_TRUE(WaitForRuns(*form, 1));
  EXPECT_TRUE(kel::FileExists(JpegOf()));
}

// The presets message is modal and comes before the window is shown: the
// timers fall due while it is open.
TEST_F(OrbicastForm, AStartHeldUpByThePresetsMessageProcessesOnceShown) {
  // Removed to bring up the presets message, which the fixture's set-up otherwise prevents.
  std::filesystem::remove(program / "Orbicast.ini");
  const QString band = BandSet();
  TFormOrbicast form({band}, ProgramPath(), [this](const QString& text) {
    messages << text;
    // Events go on during this wait. Its 500 ms are well over the 150 + 70 ms of the two timers,
    // so both fall due while the message is up and the window is still hidden.
    QTest::qWait(500);
  });
  // Already there when the constructor returns, which is why the sink has to be passed to it and
  // cannot be set afterwards.
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.first().endsWith(" not found, or has no [Crop] section values."));
  EXPECT_EQ(form.FileName(), band) << "the start-up timer has run";
  EXPECT_FALSE(kel::FileExists(JpegOf()));
  form.show();
  ASSERT_TRUE(WaitForRuns(form, 1));
  ASSERT_TRUE(WaitUntilIdle(form));
  // Exactly one: neither the timer that fell due early nor the showing of the window may add a
  // second run.
  EXPECT_EQ(Runs(form), 1);
  EXPECT_TRUE(kel::FileExists(JpegOf()));
}

TEST_F(OrbicastForm, OpenPreselectsTheCurrentFileAndTakesTheChosenOne) {
  const QString first = BandSet();
  const QString second = BandSet("second");
  const auto form = NewForm();
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {first}));
  ASSERT_TRUE(WaitForRuns(*form, 1));

  QString folder;
  QStringList preselected;
  // Armed before the button is clicked, because the dialog holds the click until it is closed.
  WhenShown(*form->OpenDialog, [&] {
    folder = form->OpenDialog->directory().absolutePath();
    preselected = form->OpenDialog->selectedFiles();
    // What the dialog offered is copied first and checked outside, once it has been closed without
    // a choice.
    form->OpenDialog->reject();
  });
  form->ButtonOpen->click();
  EXPECT_EQ(folder, QFileInfo(first).absolutePath());
  EXPECT_EQ(preselected, QStringList{first});
  EXPECT_FALSE(form->TimerNewFile->isActive()) << "cancelled: nothing to do";
  EXPECT_EQ(form->FileName(), first);

  WhenShown(*form->OpenDialog, [&] {
    // As the user types a name into the dialog's name box.
    auto* name = form->OpenDialog->findChild<QLineEdit*>("fileNameEdit");
    // A failed assertion here leaves only this callback, not the test.
    ASSERT_NE(name, nullptr);
    name->setText(second);
    // QFileDialog keeps its accept protected; being a slot, it can still be called by name.
    QMetaObject::invokeMethod(form->OpenDialog, "accept");
  });
  form->ButtonOpen->click();
  // The chosen name is in place when the click returns, before the run has begun.
  EXPECT_EQ(form->FileName(), second);
  ASSERT_TRUE(WaitForRuns(*form, 2));
  EXPECT_TRUE(kel::FileExists(JpegOf("second")));
}

// A run's message boxes let events through: a drop and a close that arrive
// then are carried out after the run, never inside it.
// A drop during a run (here while its crop message is up) is carried out
// after it, never inside it.
TEST_F(OrbicastForm, ADropDuringARunIsCarriedOutAfterIt) {
  // The file dropped is B02, which exists; its set lacks B03, so the run starts, brings its crop
  // message and ends without a JPEG.
  const QString broken = QString::fromStdString(
      fixtures::WriteBandSet(data.path(), 8, 8, {"B02", "B04"}, "broken")[0]);  // no green: no picture
  const QString whole = BandSet("whole", 8, 8);
  const auto form = NewForm();
  // A region beyond these small bands: each run's red band brings a crop message.
  form->FormSetup->UpDownCropLeft->SetPosition(200);
  form->FormSetup->UpDownCropTop->SetPosition(200);
  bool overlapped = false;
  form->SetMessageSink([&](const QString& text) {
    messages << text;
    // Only the first message makes the drop; later ones, also those of the second run, are just
    // recorded.
    if (messages.size() == 1) {  // inside the first run
      EXPECT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {whole}));
      QTest::qWait(300);  // the new-file timer falls due while this box is open
      // True if a run has ended or another message has come during the wait, both signs that the
      // second file was processed inside the first run. The new-file timer needs 70 of the 300 ms.
      overlapped = Runs(*form) > 0 || messages.size() > 1;
    }
  });
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {broken}));
  // Two runs have to end: the drop was put off, not lost.
  ASSERT_TRUE(WaitForRuns(*form, 2));
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(kel::FileExists(JpegOf("whole")));
  EXPECT_FALSE(kel::FileExists(JpegOf("broken")));
  EXPECT_TRUE(messages.first().startsWith("Selected crop limits"));
}

// Closing the window during a run, also while a message of the run is up,
// cancels the run: nothing is written and the window closes once it has
// stopped, the message closed with it.
TEST_F(OrbicastForm, ClosingDuringARunCancelsItAndCloses) {
  const QString band = BandSet("whole", 8, 8);
  Store("CropLeft", 6400);  // a crop that does not fit: a message holds the run
  const auto form = NewForm();
  // Replaces the recorder with real message boxes, because the test needs one that holds the run
  // until the form closes it.
  form->SetMessageSink(kel::MessageBoxSink(form.get()));
  // Queued, so that the drop happens once the wait below handles events. The closer has been
  // started by then.
  QTimer::singleShot(0, form.get(), [&] { ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {band})); });
  // The form owns the timer, so it goes with the form.
  auto* closer = new QTimer(form.get());
  QObject::connect(closer, &QTimer::timeout, [&] {
    // Looks every 10 ms until a modal window is up, which is the sign that the run is inside its
    // message.
    if (!QApplication::activeModalWidget()) return;  // the crop message is up
    // Stopped first, so that the form is closed once even if closing lets more events through.
    closer->stop();
    form->close();
  });
  closer->start(10);
  // The window does not vanish at the call to close: it stays until the run has stopped, so the
  // test waits for that.
  ASSERT_TRUE(WaitFor([&] { return !form->isVisible(); }));
  EXPECT_FALSE(form->Running());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the message went with the run";
  EXPECT_FALSE(kel::FileExists(JpegOf("whole")));
  EXPECT_EQ(form->LabelInfo->FullText(), "Cancelled");
}

TEST_F(OrbicastForm, AnErrorInARunIsReportedAndLeavesTheWindowUsable) {
  const auto form = NewForm();
  // The log can no longer be replaced: its name now belongs to a folder.
  const std::string logFile = form->EventLog().DebugFileName();
  std::filesystem::remove(logFile);
  // A folder in place of the file makes the next attempt to write the log fail for certain,
  // whatever rights the test runs with.
  std::filesystem::create_directory(logFile);
  ASSERT_TRUE(Drop(*form->ScrollBoxMain->viewport(), {BandSet()}));
  // Waits for the message instead of counting runs, since a run that ends in an error need not log
  // its usual last line.
  ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty() && !form->Running(); }));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages.first().startsWith(QString::fromStdString("Cannot write the event log " + logFile + ": ")))
      << messages.first().toStdString();
  // The system's own text for this error, as Linux words it, follows the path.
  EXPECT_TRUE(messages.first().endsWith("Is a directory")) << messages.first().toStdString();
  // A run that ends in an error must undo its busy state like one that succeeds: buttons usable
  // again and, below, no wait cursor left behind.
  for (QPushButton* button : {form->ButtonOpen, form->ButtonClose, form->ButtonOptions})
    EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(form->windowTitle(), QString("Orbicast  -  ") + kTile + "_B03.jp2");
  std::filesystem::remove(logFile);  // the destructor's last line may go in again
}

}  // namespace
