// RGBSettingForm offscreen: real widgets, a private program folder with a
// copy of the real libTCX_x64.so, every box answered by ScriptedPrompts.
#include <filesystem>

#include <gtest/gtest.h>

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
#include <QTest>

#include "sample_label.h"
#include "support/qt_app.h"
#include "support/scripted_prompts.h"
#include "tests/support/scratch_folder.h"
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

class ColourForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::EnsureApplication(); }
  void SetUp() override { fs::copy_file(TCX_LIBRARY_FILE, Library()); }

  fs::path Folder() const { return folder_.path(); }
  QString Path(const char* name) const { return QString::fromStdString((folder_ / name).string()); }
  QString File() const { return Path("PrintingCondition.dat"); }
  fs::path Library() const { return Folder() / "libTCX_x64.so"; }
  std::unique_ptr<ui::RGBSettingForm> Open() {
    auto form =
        std::make_unique<ui::RGBSettingForm>(prompts_, fs::path(File().toStdString()), Library());
    form->show();
    return form;
  }
  void Write(const QByteArray& text) {
    QFile f(File());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

  testing_support::ScratchFolder folder_{"colour_form"};
  // Tests set answers and files before the click that needs them, and look into asked, shown and
  // file_dialogs afterwards.
  ui_test::ScriptedPrompts prompts_;
};

TEST_F(ColourForm, LayoutWithoutFile) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("抽出カラー設定"));
  const int expected[] = {100, 255, 0, 150, 0, 150, 0, 99, 0, 255, 0, 255};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(kBoxes[i]);
    ui::NumberBox* box = Box(*form, kBoxes[i]);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->IntValue(), expected[i]);
    EXPECT_DOUBLE_EQ(box->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(box->maximum(), 255.0);
    EXPECT_EQ(box->decimals(), 0);
    EXPECT_TRUE(box->alignment() & Qt::AlignRight);
    EXPECT_FALSE(box->accessibleName().isEmpty());
  }
  EXPECT_EQ(Button(*form, "Button_Save")->text(), QStringLiteral("保存"));
  EXPECT_EQ(Button(*form, "Button_Cancel")->text(), QStringLiteral("閉じる"));
  EXPECT_FALSE(Button(*form, "Button_Save")->isEnabled());
  auto* thinning = form->findChild<QCheckBox*>(QStringLiteral("NoTThinning"));
  auto* swap = form->findChild<QCheckBox*>(QStringLiteral("Swap"));
  ASSERT_TRUE(thinning && swap);
  EXPECT_TRUE(!thinning->isVisible() && !swap->isVisible());
  EXPECT_EQ(swap->text(), QStringLiteral("印字エネルギー       印字ブロック１・２入替"));
  EXPECT_TRUE(thinning->isChecked());
  EXPECT_FALSE(swap->isChecked());
  EXPECT_FALSE(Label(*form, "Label_NotWritable")->isVisible());
  // Closing without a change asks nothing and writes nothing.
  Button(*form, "Button_Cancel")->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_FALSE(QFile::exists(File()));
}

TEST_F(ColourForm, ReadingRules) {
  struct Case {
    const char* name;
    QByteArray file;
    int head1_r_min;
    bool thinning;
  } cases[] = {
      {"300 falls back", "[HEAD1]\r\nR_MIN=300\r\n", 100, true},
      {"-5 falls back", "[HEAD1]\r\nR_MIN=-5\r\n", 100, true},
      {"abc reads 0", "[HEAD1]\r\nR_MIN=abc\r\n", 0, true},
      {"255", "[HEAD1]\r\nR_MIN=255\r\n", 255, true},
      {"THINNING 2", "[COMMON]\r\nTHINNING=2\r\n", 100, true},
      {"THINNING 0", "[COMMON]\r\nTHINNING=0\r\n", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(File());
    prompts_.Clear();
    Write(c.file);
    auto form = Open();
    EXPECT_EQ(Box(*form, "Head1_R_Min")->IntValue(), c.head1_r_min);
    EXPECT_EQ(form->findChild<QCheckBox*>(QStringLiteral("NoTThinning"))->isChecked(), c.thinning);
    EXPECT_FALSE(Button(*form, "Button_Save")->isEnabled());
    // A save writes the option back as it was read (the box is hidden).
    Type(*form, "Head2_G_Max", QStringLiteral("200"));
    EXPECT_TRUE(Button(*form, "Button_Save")->isEnabled());
    Button(*form, "Button_Save")->click();
    EXPECT_TRUE(prompts_.shown.empty());
    EXPECT_FALSE(Button(*form, "Button_Save")->isEnabled());
    const colour::Conditions saved = colour::LoadConditions(File().toStdString());
    EXPECT_EQ(saved.windows[0][0], c.head1_r_min);
    EXPECT_EQ(saved.windows[1][3], 200);
    EXPECT_EQ(saved.thinning, c.thinning);
    EXPECT_TRUE(ReadAll(File()).contains(c.thinning ? QStringLiteral("THINNING=1")
                                                    : QStringLiteral("THINNING=0")));
  }
}

TEST_F(ColourForm, SaveEnablesOnlyWhileValuesDiffer) {
  auto form = Open();
  QPushButton* save = Button(*form, "Button_Save");
  Type(*form, "Head1_G_Max", QStringLiteral("140"));
  EXPECT_TRUE(save->isEnabled());
  Type(*form, "Head1_G_Max", QStringLiteral("150"));  // back to what was read
  EXPECT_FALSE(save->isEnabled());
  // Emptying a box and leaving it gives 0, a change like any other.
  Type(*form, "Head1_B_Max", QString());
  EXPECT_EQ(Box(*form, "Head1_B_Max")->IntValue(), 0);
  EXPECT_TRUE(save->isEnabled());
  save->click();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(colour::LoadConditions(File().toStdString()).windows[0][5], 0);
  EXPECT_TRUE(form->isVisible());  // the window stays open
}

TEST_F(ColourForm, MinimumAboveMaximumAsksFirst) {
  auto form = Open();
  Type(*form, "Head2_R_Min", QStringLiteral("120"));  // above R_MAX 99
  prompts_.answers = {false};
  Button(*form, "Button_Save")->click();
  ASSERT_EQ(prompts_.asked.size(), size_t{1});
  EXPECT_EQ(prompts_.asked[0].title, std::string("警告"));
  EXPECT_NE(prompts_.asked[0].text.find("印字ブロック２の R の最小値 120 が最大値 99"),
            std::string::npos);
  EXPECT_FALSE(QFile::exists(File()));
  EXPECT_TRUE(Button(*form, "Button_Save")->isEnabled());
  prompts_.answers = {true};
  Button(*form, "Button_Save")->click();
  EXPECT_EQ(colour::LoadConditions(File().toStdString()).windows[1][0], 120);
  EXPECT_FALSE(Button(*form, "Button_Save")->isEnabled());
}

TEST_F(ColourForm, ClosingWithUnsavedChangesAsks) {
  Write("[HEAD1]\r\nR_MIN=7\r\n");
  auto form = Open();
  Type(*form, "Head1_R_Min", QStringLiteral("8"));
  prompts_.answers = {false};
  Button(*form, "Button_Cancel")->click();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(prompts_.asked.size(), size_t{1});
  QTest::keyClick(form.get(), Qt::Key_Escape);  // Esc asks the same
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(prompts_.asked.size(), size_t{2});
  prompts_.answers = {true};
  Button(*form, "Button_Cancel")->click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(ReadAll(File()), QStringLiteral("[HEAD1]\r\nR_MIN=7\r\n"));
}

TEST_F(ColourForm, FailedSavesAreReported) {
  // The file's folder is a plain file: nothing can be written there, even
  // by root, and the window says so and names the folder.
  QFile plain(Path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  const fs::path inside = Folder() / "plain" / "PrintingCondition.dat";
  ui::RGBSettingForm form(prompts_, inside, Library());
  form.show();
  QLabel* note = Label(form, "Label_NotWritable");
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(note->text().contains(plain.fileName()));
  Type(form, "Head1_R_Max", QStringLiteral("250"));
  Button(form, "Button_Save")->click();
  ASSERT_EQ(prompts_.shown.size(), size_t{1});
  EXPECT_EQ(prompts_.shown[0].title, std::string("エラー"));
  EXPECT_EQ(prompts_.shown[0].icon, ui::Icon::kError);
  EXPECT_NE(prompts_.shown[0].text.find("フォルダに書き込めない"), std::string::npos);
  EXPECT_NE(prompts_.shown[0].text.find(plain.fileName().toStdString()), std::string::npos);
  EXPECT_TRUE(Button(form, "Button_Save")->isEnabled());

  // A file that exists but cannot be read (a folder) is never replaced.
  prompts_.Clear();
  ASSERT_TRUE(QDir().mkdir(File()));
  auto second = Open();
  Type(*second, "Head1_R_Max", QStringLiteral("250"));
  Button(*second, "Button_Save")->click();
  ASSERT_EQ(prompts_.shown.size(), size_t{1});
  EXPECT_NE(prompts_.shown[0].text.find("抽出カラー設定を保存できませんでした。"),
            std::string::npos);
  EXPECT_TRUE(Button(*second, "Button_Save")->isEnabled());
  EXPECT_TRUE(QDir().rmdir(File()));
}

TEST_F(ColourForm, PreviewFollowsUnsavedValues) {
  const QString sample = Path("label.png");
  ASSERT_TRUE(colour_test::SampleLabel(QSize(480, 750)).save(sample));
  auto form = Open();
  QSignalSpy ready(form.get(), &ui::RGBSettingForm::SampleReady);
  prompts_.files = {sample};
  Button(*form, "Button_OpenSample")->click();
  ASSERT_EQ(ready.size(), 1);
  EXPECT_EQ(ready[0][0].toBool(), true);
  ASSERT_EQ(prompts_.file_dialogs.size(), size_t{1});
  EXPECT_TRUE(prompts_.file_dialogs[0].filter.contains(QStringLiteral("*.pdf")));
  const colour::Separation* separation = form->separation();
  ASSERT_NE(separation, nullptr);
  const converter::SeparationCounts before = separation->counts();
  EXPECT_EQ(before.total, uint64_t{480} * 750);
  EXPECT_TRUE(before.only_block1 > 0 && before.only_block2 > 0);
  EXPECT_TRUE(Label(*form, "Count_Block1")->text().endsWith(QStringLiteral("%）")));
  // Anti-aliased edges on white fall into neither window: the warning says so.
  EXPECT_GT(before.lost, 0U);
  EXPECT_TRUE(Label(*form, "Label_Lost")->isVisible());

  // A change redraws with the unsaved value; the file stays as it was.
  QSignalSpy refreshed(form.get(), &ui::RGBSettingForm::PreviewRefreshed);
  Type(*form, "Head1_R_Min", QStringLiteral("255"));
  EXPECT_TRUE(refreshed.size() >= 1 || refreshed.wait(5000));
  const converter::SeparationCounts after = separation->counts();
  EXPECT_LT(after.only_block1 + after.both, before.only_block1 + before.both);
  EXPECT_FALSE(QFile::exists(File()));
  const QString shown = Label(*form, "Count_Block1")->text();
  EXPECT_TRUE(shown.startsWith(QLocale(QLocale::Japanese).toString(qulonglong(after.only_block1))))
      << shown.toStdString();

  // Every box open to everything: no pixel is lost and the warning goes.
  for (const char* box : {"Head2_R_Max", "Head2_G_Max", "Head2_B_Max"}) {
    Type(*form, box, QStringLiteral("255"));
  }
  ASSERT_TRUE(ui_test::WaitFor([&] { return separation->counts().lost == 0; }));
  EXPECT_FALSE(Label(*form, "Label_Lost")->isVisible());

  // Zoom keeps within its limits and the view pans.
  auto* canvas = form->findChild<colour::PreviewCanvas*>(QStringLiteral("Preview_Canvas"));
  for (int i = 0; i < 20; ++i) Button(*form, "Button_ZoomIn")->click();
  EXPECT_EQ(canvas->zoom(), colour::PreviewCanvas::kMaxZoom);
  EXPECT_EQ(Label(*form, "Label_Zoom")->text(), QStringLiteral("1600%"));
  auto* area = form->findChild<QScrollArea*>(QStringLiteral("Preview_Area"));
  EXPECT_GT(area->horizontalScrollBar()->maximum(), 0);
  const int before_pan = area->horizontalScrollBar()->value();
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(400, 400));
  QTest::mouseMove(canvas, QPoint(300, 400));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(300, 400));
  EXPECT_NE(area->horizontalScrollBar()->value(), before_pan);
  Button(*form, "Button_ZoomFit")->click();
  EXPECT_LT(canvas->zoom(), 1);
  EXPECT_LE(canvas->width(), area->viewport()->width());
}

TEST_F(ColourForm, PdfPageAndUnreadableSample) {
  const QString pdf = Path("labels.pdf");
  {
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
  ASSERT_TRUE(ready.wait(30000));
  EXPECT_EQ(ready[0][0].toBool(), true);
  const colour::Separation* separation = form->separation();
  // 60 x 40 mm at 300 dpi, page 2: the red square is print block 1's.
  EXPECT_LE(qAbs(separation->image_size().width() - 709), 2);
  // (The square's edges may be anti-aliased into neither.)
  EXPECT_GE(separation->counts().only_block1, 198U * 198);
  EXPECT_LE(separation->counts().only_block1, 202U * 202);
  EXPECT_EQ(separation->counts().only_block2, uint64_t{0});
  auto* page = form->findChild<QSpinBox*>(QStringLiteral("Sample_Page"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->maximum(), 2);
  EXPECT_EQ(page->value(), 2);
  page->setValue(1);
  ASSERT_TRUE(ready.wait(30000));
  EXPECT_GE(separation->counts().only_block2, 198U * 198);
  EXPECT_EQ(separation->counts().only_block1, uint64_t{0});

  const QString broken = Path("broken.png");
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  file.close();
  form->OpenSample(broken);
  ASSERT_EQ(prompts_.shown.size(), size_t{1});
  EXPECT_NE(prompts_.shown[0].text.find("見本画像を開けませんでした。"), std::string::npos);
  EXPECT_TRUE(separation->has_image());  // the previous sample stays, with its name and page
  EXPECT_TRUE(Label(*form, "Label_SampleName")->text().startsWith(QStringLiteral("labels.pdf")));
  EXPECT_EQ(page->value(), 1);
  EXPECT_TRUE(page->isEnabled());
}

TEST_F(ColourForm, WithoutTheLibraryThePreviewSaysWhy) {
  ui::RGBSettingForm form(prompts_, File().toStdString(), Folder() / "missing.so");
  EXPECT_EQ(form.separation(), nullptr);
  EXPECT_FALSE(Button(form, "Button_OpenSample")->isEnabled());
  // The windows themselves still work.
  form.show();
  Type(form, "Head1_R_Max", QStringLiteral("254"));
  Button(form, "Button_Save")->click();
  EXPECT_EQ(colour::LoadConditions(File().toStdString()).windows[0][1], 254);
}

}  // namespace
