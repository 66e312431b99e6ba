// RGBSettingForm offscreen: real widgets, a private program folder with a
// copy of the real libTCX_x64.so, every box answered by ScriptedPrompts.
#include <filesystem>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "sample_label.h"
#include "support/scripted_prompts.h"
#include "ui/colour/RGBSettingForm.h"
#include "ui/colour/conditions.h"
#include "ui/colour/preview_canvas.h"
#include "ui/colour/separation.h"
#include "ui/common/number_box.h"

namespace {

namespace fs = std::filesystem;

// The order matters: layoutWithoutFile pairs these names with its default values by index. It is
// also the order inside colour::Conditions::windows, head first and then the minimum and maximum
// of R, G and B, so Head2_G_Max is windows[1][3].
const char* const kBoxes[] = {"Head1_R_Min", "Head1_R_Max", "Head1_G_Min", "Head1_G_Max",
                              "Head1_B_Min", "Head1_B_Max", "Head2_R_Min", "Head2_R_Max",
                              "Head2_G_Min", "Head2_G_Max", "Head2_B_Min", "Head2_B_Max"};

// Gives null when no child has this name and type; layoutWithoutFile checks all twelve boxes for
// that, the other tests use the result directly.
ui::NumberBox* Box(QWidget& form, const char* name) {
  return form.findChild<ui::NumberBox*>(QString::fromLatin1(name));
}
QPushButton* Button(QWidget& form, const char* name) {
  return form.findChild<QPushButton*>(QString::fromLatin1(name));
}
QLabel* Label(QWidget& form, const char* name) {
  return form.findChild<QLabel*>(QString::fromLatin1(name));
}

// Types into a box as an operator does: focus (selects all), text, Tab.
void Type(QWidget& form, const char* box, const QString& text) {
  ui::NumberBox* target = Box(form, box);
  target->setFocus();
  QApplication::processEvents();
  // Selects once more by hand, so the old text goes whatever focusing did. The Backspace is needed
  // for an empty text, for which keyClicks sends no key at all.
  target->selectAll();
  QTest::keyClick(target, Qt::Key_Backspace);
  QTest::keyClicks(target, text);
  // Leaving the box ends the edit, after which the tests expect the new value and the state of the
  // save button.
  QTest::keyClick(target, Qt::Key_Tab);
  QApplication::processEvents();
}

// The marker keeps a file that cannot be opened apart from one that is empty, and it shows up in
// the output of a failed comparison.
QString ReadAll(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("<none>");
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// All tests share one temporary folder and one ScriptedPrompts, while each builds its own form.
// init() takes away the settings file and clears the prompts before every test and data row, so a
// test that wants a file has to write it itself, before it opens the form.
class ColourFormTest : public QObject {
  Q_OBJECT

  QTemporaryDir folder_;
  // Tests set answers and files before the click that needs them, and look into asked, shown and
  // file_dialogs afterwards.
  ui_test::ScriptedPrompts prompts_;

  fs::path Folder() const { return fs::path(folder_.path().toStdString()); }
  QString File() const { return folder_.filePath(QStringLiteral("PrintingCondition.dat")); }
  fs::path Library() const { return Folder() / "libTCX_x64.so"; }
  std::unique_ptr<ui::RGBSettingForm> Open() {
    auto form =
        std::make_unique<ui::RGBSettingForm>(prompts_, fs::path(File().toStdString()), Library());
    // Has to be shown even offscreen: isVisible() of a child is false as long as its window is
    // hidden, which would make the checks of hidden widgets pass for nothing.
    form->show();
    return form;
  }
  void Write(const QByteArray& text) {
    QFile f(File());
    // Opened without the Text flag, so the CRLF line ends reach the disk as given. The file is
    // closed on return, before the form reads it.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // Once for the whole run: copy_file without options throws if the target is already there.
    fs::copy_file(TCX_LIBRARY_FILE, Library());
  }
  void init() {
    QFile::remove(File());
    prompts_.Clear();
  }

  void layoutWithoutFile() {
    auto form = Open();
    QCOMPARE(form->windowTitle(), QStringLiteral("抽出カラー設定"));
    // Head 1 takes R 100-255, G 0-150, B 0-150; head 2 takes R 0-99 with G and B open. So red
    // (220, 20, 30) belongs to block 1 and black to block 2, while white fits neither, its G of
    // 255 being above 150 and its R above 99. The preview tests below build on these defaults.
    const int expected[] = {100, 255, 0, 150, 0, 150, 0, 99, 0, 255, 0, 255};
    for (int i = 0; i < 12; ++i) {
      ui::NumberBox* box = Box(*form, kBoxes[i]);
      QVERIFY2(box != nullptr, kBoxes[i]);
      QCOMPARE(box->IntValue(), expected[i]);
      QCOMPARE(box->minimum(), 0.0);
      QCOMPARE(box->maximum(), 255.0);
      QCOMPARE(box->decimals(), 0);
      QVERIFY(box->alignment() & Qt::AlignRight);
      QVERIFY(!box->accessibleName().isEmpty());
    }
    QCOMPARE(Button(*form, "Button_Save")->text(), QStringLiteral("保存"));
    QCOMPARE(Button(*form, "Button_Cancel")->text(), QStringLiteral("閉じる"));
    QVERIFY(!Button(*form, "Button_Save")->isEnabled());
    auto* thinning = form->findChild<QCheckBox*>(QStringLiteral("NoTThinning"));
    auto* swap = form->findChild<QCheckBox*>(QStringLiteral("Swap"));
    QVERIFY(thinning && swap);
    QVERIFY(!thinning->isVisible() && !swap->isVisible());
    QCOMPARE(swap->text(), QStringLiteral("印字エネルギー       印字ブロック１・２入替"));
    QVERIFY(thinning->isChecked());
    QVERIFY(!swap->isChecked());
    QVERIFY(!Label(*form, "Label_NotWritable")->isVisible());
    // Closing without a change asks nothing and writes nothing.
    Button(*form, "Button_Cancel")->click();
    QVERIFY(!form->isVisible());
    QVERIFY(prompts_.asked.empty());
    QVERIFY(!QFile::exists(File()));
  }

  // A number outside 0-255 gives the default of 100, but text that is no number gives 0.
  // THINNING=2 ends up as on, and the save in readingRules then writes it as 1.
  void readingRules_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("head1RMin");
    QTest::addColumn<bool>("thinning");
    QTest::newRow("300 falls back") << QByteArray("[HEAD1]\r\nR_MIN=300\r\n") << 100 << true;
    QTest::newRow("-5 falls back") << QByteArray("[HEAD1]\r\nR_MIN=-5\r\n") << 100 << true;
    QTest::newRow("abc reads 0") << QByteArray("[HEAD1]\r\nR_MIN=abc\r\n") << 0 << true;
    QTest::newRow("255") << QByteArray("[HEAD1]\r\nR_MIN=255\r\n") << 255 << true;
    QTest::newRow("THINNING 2") << QByteArray("[COMMON]\r\nTHINNING=2\r\n") << 100 << true;
    QTest::newRow("THINNING 0") << QByteArray("[COMMON]\r\nTHINNING=0\r\n") << 100 << false;
  }
  void readingRules() {
    QFETCH(QByteArray, file);
    QFETCH(int, head1RMin);
    QFETCH(bool, thinning);
    Write(file);
    auto form = Open();
    QCOMPARE(Box(*form, "Head1_R_Min")->IntValue(), head1RMin);
    QCOMPARE(form->findChild<QCheckBox*>(QStringLiteral("NoTThinning"))->isChecked(), thinning);
    // Also holds for the rows where 300 or -5 was replaced by 100: the button compares with the
    // values as read, not with the text of the file.
    QVERIFY(!Button(*form, "Button_Save")->isEnabled());
    // A save writes the option back as it was read (the box is hidden).
    Type(*form, "Head2_G_Max", QStringLiteral("200"));
    QVERIFY(Button(*form, "Button_Save")->isEnabled());
    Button(*form, "Button_Save")->click();
    QVERIFY(prompts_.shown.empty());
    QVERIFY(!Button(*form, "Button_Save")->isEnabled());
    // Loads the file afresh, so the checks below are about what reached the disk and not about the
    // boxes.
    const colour::Conditions saved = colour::LoadConditions(File().toStdString());
    QCOMPARE(saved.windows[0][0], head1RMin);
    QCOMPARE(saved.windows[1][3], 200);
    QCOMPARE(saved.thinning, thinning);
    QVERIFY(ReadAll(File()).contains(thinning ? QStringLiteral("THINNING=1")
                                              : QStringLiteral("THINNING=0")));
  }

  // The button follows a comparison with the last values read or saved, not a flag that something
  // was typed: G_MAX goes from 150 to 140 and the button turns on, back to 150 and it turns off. A
  // save makes the current values the new ones to compare with.
  void saveEnablesOnlyWhileValuesDiffer() {
    auto form = Open();
    QPushButton* save = Button(*form, "Button_Save");
    Type(*form, "Head1_G_Max", QStringLiteral("140"));
    QVERIFY(save->isEnabled());
    Type(*form, "Head1_G_Max", QStringLiteral("150"));  // back to what was read
    QVERIFY(!save->isEnabled());
    // Emptying a box and leaving it gives 0, a change like any other.
    Type(*form, "Head1_B_Max", QString());
    QCOMPARE(Box(*form, "Head1_B_Max")->IntValue(), 0);
    QVERIFY(save->isEnabled());
    save->click();
    QVERIFY(!save->isEnabled());
    QCOMPARE(colour::LoadConditions(File().toStdString()).windows[0][5], 0);
    QVERIFY(form->isVisible());  // the window stays open
  }

  // Refusing the question writes no file and leaves the change pending. Agreeing saves the pair as
  // typed, 120 above 99, without swapping or clamping, so a stored minimum may lie above its
  // maximum.
  void minimumAboveMaximumAsksFirst() {
    auto form = Open();
    Type(*form, "Head2_R_Min", QStringLiteral("120"));  // above R_MAX 99
    prompts_.answers = {false};
    Button(*form, "Button_Save")->click();
    QCOMPARE(prompts_.asked.size(), size_t{1});
    QCOMPARE(prompts_.asked[0].title, std::string("警告"));
    QVERIFY(prompts_.asked[0].text.find("印字ブロック２の R の最小値 120 が最大値 99") !=
            std::string::npos);
    QVERIFY(!QFile::exists(File()));
    QVERIFY(Button(*form, "Button_Save")->isEnabled());
    prompts_.answers = {true};
    Button(*form, "Button_Save")->click();
    QCOMPARE(colour::LoadConditions(File().toStdString()).windows[1][0], 120);
    QVERIFY(!Button(*form, "Button_Save")->isEnabled());
  }

  // False keeps the window open with the edit in place; true closes it and drops the edit, which
  // is why the file must still hold R_MIN=7 at the end and not 8.
  void closingWithUnsavedChangesAsks() {
    Write("[HEAD1]\r\nR_MIN=7\r\n");
    auto form = Open();
    Type(*form, "Head1_R_Min", QStringLiteral("8"));
    prompts_.answers = {false};
    Button(*form, "Button_Cancel")->click();
    QVERIFY(form->isVisible());
    QCOMPARE(prompts_.asked.size(), size_t{1});
    QTest::keyClick(form.get(), Qt::Key_Escape);  // Esc asks the same
    QVERIFY(form->isVisible());
    QCOMPARE(prompts_.asked.size(), size_t{2});
    prompts_.answers = {true};
    Button(*form, "Button_Cancel")->click();
    QVERIFY(!form->isVisible());
    QCOMPARE(ReadAll(File()), QStringLiteral("[HEAD1]\r\nR_MIN=7\r\n"));
  }

  void failedSavesAreReported() {
    // The file's folder is a plain file: nothing can be written there, even
    // by root, and the window says so and names the folder.
    QFile plain(folder_.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const fs::path inside = Folder() / "plain" / "PrintingCondition.dat";
    // Built directly, as Open() would use the shared settings path, which is writable.
    ui::RGBSettingForm form(prompts_, inside, Library());
    form.show();
    QLabel* note = Label(form, "Label_NotWritable");
    QVERIFY(note->isVisible());
    QVERIFY(note->text().contains(plain.fileName()));
    Type(form, "Head1_R_Max", QStringLiteral("250"));
    Button(form, "Button_Save")->click();
    QCOMPARE(prompts_.shown.size(), size_t{1});
    QCOMPARE(prompts_.shown[0].title, std::string("エラー"));
    QCOMPARE(prompts_.shown[0].icon, ui::Icon::kError);
    QVERIFY(prompts_.shown[0].text.find("フォルダに書き込めない") != std::string::npos);
    QVERIFY(prompts_.shown[0].text.find(plain.fileName().toStdString()) != std::string::npos);
    // After a failed save the values still count as unsaved, so the operator can try again.
    QVERIFY(Button(form, "Button_Save")->isEnabled());

    // A file that exists but cannot be read (a folder) is never replaced.
    prompts_.Clear();
    QVERIFY(QDir().mkdir(File()));
    auto second = Open();
    Type(*second, "Head1_R_Max", QStringLiteral("250"));
    Button(*second, "Button_Save")->click();
    QCOMPARE(prompts_.shown.size(), size_t{1});
    QVERIFY(prompts_.shown[0].text.find("抽出カラー設定を保存できませんでした。") !=
            std::string::npos);
    QVERIFY(Button(*second, "Button_Save")->isEnabled());
    // Must go before the next test: init() uses QFile::remove, which does not delete a folder, and
    // the settings path would stay blocked.
    QVERIFY(QDir().rmdir(File()));
  }

  void previewFollowsUnsavedValues() {
    const QString sample = folder_.filePath(QStringLiteral("label.png"));
    QVERIFY(colour_test::SampleLabel(QSize(480, 750)).save(sample));
    auto form = Open();
    QSignalSpy ready(form.get(), &ui::RGBSettingForm::SampleReady);
    prompts_.files = {sample};
    Button(*form, "Button_OpenSample")->click();
    // No wait here: a plain image is expected to be ready by the time the click returns, unlike
    // the PDF pages in the next test.
    QCOMPARE(ready.size(), 1);
    QCOMPARE(ready[0][0].toBool(), true);
    QCOMPARE(prompts_.file_dialogs.size(), size_t{1});
    QVERIFY(prompts_.file_dialogs[0].filter.contains(QStringLiteral("*.pdf")));
    const colour::Separation* separation = form->separation();
    QVERIFY(separation != nullptr);
    // A copy of the counts, needed because the same separation object is read again after the
    // change.
    const converter::SeparationCounts before = separation->counts();
    QCOMPARE(before.total, uint64_t{480} * 750);
    QVERIFY(before.only_block1 > 0 && before.only_block2 > 0);
    QVERIFY(Label(*form, "Count_Block1")->text().endsWith(QStringLiteral("%）")));
    // Anti-aliased edges on white fall into neither window: the warning says so.
    QVERIFY(before.lost > 0);
    QVERIFY(Label(*form, "Label_Lost")->isVisible());

    // A change redraws with the unsaved value; the file stays as it was.
    QSignalSpy refreshed(form.get(), &ui::RGBSettingForm::PreviewRefreshed);
    Type(*form, "Head1_R_Min", QStringLiteral("255"));
    // Type() runs the event loop, so the refresh may have come already; wait() sees only signals
    // emitted after it is called and would then time out.
    QVERIFY(refreshed.size() >= 1 || refreshed.wait(5000));
    const converter::SeparationCounts after = separation->counts();
    // Both sums are all the pixels of block 1. only_block1 alone would not do, as a pixel may also
    // move between it and both.
    QVERIFY(after.only_block1 + after.both < before.only_block1 + before.both);
    QVERIFY(!QFile::exists(File()));
    const QString shown = Label(*form, "Count_Block1")->text();
    QVERIFY(shown.startsWith(QLocale(QLocale::Japanese).toString(qulonglong(after.only_block1))));

    // Every box open to everything: no pixel is lost and the warning goes.
    for (const char* box : {"Head2_R_Max", "Head2_G_Max", "Head2_B_Max"}) {
      // Opening head 2 is enough, although head 1 is still narrowed to R 255. Its minimums are 0
      // and its G and B maximums already 255, so raising R_MAX from 99 makes it take every colour.
      Type(*form, box, QStringLiteral("255"));
    }
    // Polls, since the redraw may come after Type() has returned.
    QTRY_VERIFY(separation->counts().lost == 0);
    QVERIFY(!Label(*form, "Label_Lost")->isVisible());

    // Zoom keeps within its limits and the view pans.
    auto* canvas = form->findChild<colour::PreviewCanvas*>(QStringLiteral("Preview_Canvas"));
    // Twenty clicks are meant to run past the limit, so the zoom has to stop at kMaxZoom, the
    // factor 16 that the label shows as 1600%.
    for (int i = 0; i < 20; ++i) Button(*form, "Button_ZoomIn")->click();
    QCOMPARE(canvas->zoom(), colour::PreviewCanvas::kMaxZoom);
    QCOMPARE(Label(*form, "Label_Zoom")->text(), QStringLiteral("1600%"));
    auto* area = form->findChild<QScrollArea*>(QStringLiteral("Preview_Area"));
    QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    const int before_pan = area->horizontalScrollBar()->value();
    // Drags 100 pixels to the left. At full zoom the image is wider than the view, as checked just
    // above, so the scroll bar has room to move.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(400, 400));
    QTest::mouseMove(canvas, QPoint(300, 400));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(300, 400));
    QVERIFY(area->horizontalScrollBar()->value() != before_pan);
    Button(*form, "Button_ZoomFit")->click();
    QVERIFY(canvas->zoom() < 1);
    QVERIFY(canvas->width() <= area->viewport()->width());
  }

  void pdfPageAndUnreadableSample() {
    const QString pdf = folder_.filePath(QStringLiteral("labels.pdf"));
    {
      // Painter and writer live in a block of their own, so that the PDF is complete before
      // OpenSample reads it. A black square on page 1 and a red one on page 2 fall to different
      // blocks, which lets the counts tell the pages apart.
      QPdfWriter writer(pdf);
      writer.setResolution(300);
      writer.setPageSize(QPageSize(QSizeF(60, 40), QPageSize::Millimeter));
      QPainter painter(&writer);
      painter.fillRect(QRect(0, 0, 200, 200), Qt::black);
      writer.newPage();
      painter.fillRect(QRect(0, 0, 200, 200), QColor(220, 20, 30));
    }
    auto form = Open();
    QSignalSpy ready(form.get(), &ui::RGBSettingForm::SampleReady);
    form->OpenSample(pdf, 2);
    QVERIFY(ready.wait(30000));
    QCOMPARE(ready[0][0].toBool(), true);
    const colour::Separation* separation = form->separation();
    // 60 x 40 mm at 300 dpi, page 2: the red square is print block 1's.
    QVERIFY(qAbs(separation->image_size().width() - 709) <= 2);
    // (The square's edges may be anti-aliased into neither.)
    QVERIFY(separation->counts().only_block1 >= 198 * 198);
    QVERIFY(separation->counts().only_block1 <= 202 * 202);
    QCOMPARE(separation->counts().only_block2, uint64_t{0});
    auto* page = form->findChild<QSpinBox*>(QStringLiteral("Sample_Page"));
    QCOMPARE(page->maximum(), 2);
    QCOMPARE(page->value(), 2);
    // Changing the page number alone loads the other page and emits SampleReady again.
    page->setValue(1);
    QVERIFY(ready.wait(30000));
    QVERIFY(separation->counts().only_block2 >= 198 * 198);
    QCOMPARE(separation->counts().only_block1, uint64_t{0});

    const QString broken = folder_.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    form->OpenSample(broken);
    // The error box is there as soon as OpenSample returns, so nothing is waited for. The page
    // number must still be 1, the page chosen above.
    QCOMPARE(prompts_.shown.size(), size_t{1});
    QVERIFY(prompts_.shown[0].text.find("見本画像を開けませんでした。") != std::string::npos);
    QVERIFY(separation->has_image());  // the previous sample stays, with its name and page
    QVERIFY(Label(*form, "Label_SampleName")->text().startsWith(QStringLiteral("labels.pdf")));
    QCOMPARE(page->value(), 1);
    QVERIFY(page->isEnabled());
  }

  // Only the preview depends on the library: without it there is no separation object and no
  // sample can be opened, yet a limit can still be edited and saved.
  void withoutTheLibraryThePreviewSaysWhy() {
    ui::RGBSettingForm form(prompts_, File().toStdString(), Folder() / "missing.so");
    QVERIFY(form.separation() == nullptr);
    QVERIFY(!Button(form, "Button_OpenSample")->isEnabled());
    // The windows themselves still work.
    form.show();
    Type(form, "Head1_R_Max", QStringLiteral("254"));
    Button(form, "Button_Save")->click();
    QCOMPARE(colour::LoadConditions(File().toStdString()).windows[0][1], 254);
  }
};

QTEST_MAIN(ColourFormTest)
#include "form_test.moc"
