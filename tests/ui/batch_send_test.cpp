// The batch send against real printers: three virtual printers on one fake
// bus, each behind a queue of a private cupsd, reached through links of
// their own on the real libWirelet.so, with the real dialog offscreen.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "../link/cups_fixture.h"
#include "emulator/faults.h"
#include "emulator/usb_printer.h"
#include "link/binding.h"
#include "link/selection.h"
#include "protocol/access_codes.h"
#include "support/printer_record.h"
#include "support/qt_app.h"
#include "support/scratch_folder.h"
#include "support/scripted_prompts.h"
#include "ui/common/worker_runner.h"
#include "ui/main/MainForm.h"
#include "ui/main/batch_send_dialog.h"

namespace {

using protocol::CSettingData;
using ui::BatchState;

constexpr int kPrinters = 3;
const char* const kQueues[kPrinters] = {"PLM730K", "PLM730K-NV730K0002", "PLM730K-NV730K0003"};
const char* const kSerials[kPrinters] = {"NV730K0001", "NV730K0002", "NV730K0003"};
constexpr char kSentOk[] = "データの送信が正常に終了しました。";

class BatchSend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui_test::EnsureApplication();
    ASSERT_TRUE(printer_link::loadDLL(WIRELET_LIBRARY));
  }
  static void TearDownTestSuite() { printer_link::unloadDLL(); }

  void SetUp() override {
    program_.emplace();
    testbed_ = std::make_unique<emulator::Testbed>();
    auto& cups = testing_support::CupsSandbox::Get();
    cups.RemoveAll();
    for (int i = 0; i < kPrinters; ++i) {
      emulator::UsbOptions options;
      options.serial = kSerials[i];
      printers_.push_back(std::make_unique<emulator::VirtualUsbPrinter>(*testbed_, options));
      testing_support::MarkSettled(program_->path(),
                                   cups.AddVirtualPrinter(kQueues[i], kSerials[i]));
      factory_.push_back(printers_.back()->model().MainCommand());
    }
    ui_test::FillSampleTable(table_);
    record_.RibbonType_Head1 = 1;
    record_.RibbonType_Head2 = 2;
    record_.CarrierSpeed = 1.25F;  // the factory's is another
  }
  void TearDown() override {
    dialog_.reset();
    printers_.clear();
    testbed_.reset();
    program_.reset();
  }

  emulator::PrinterModel& Model(int i) { return printers_[static_cast<std::size_t>(i)]->model(); }
  void Fault(int i, const std::string& spec) {
    auto fault = emulator::ParseFault(spec);
    ASSERT_TRUE(fault) << spec;
    Model(i).AddFault(fault.value());
  }

  static ui::BatchSendServices::LinkMaker RealLinks() { return ui::OwnWireletLink; }

  ui::BatchSendDialog& Open(const std::string& own = kQueues[0]) {
    ui::BatchSendServices services;
    services.table = &table_;
    services.make_link = RealLinks();
    services.printer_key = [](const std::string& queue) {
      return printer_link::GetContainerID(queue).value_or(queue);
    };
    services.prepare = [this](QWidget*) { return std::optional<CSettingData>(record_); };
    services.sent = [this](const CSettingData& sent, bool taken) {
      sent_ = sent;
      taken_ = taken;
    };
    dialog_ = std::make_unique<ui::BatchSendDialog>(
        std::vector<std::string>(std::begin(kQueues), std::end(kQueues)), own, std::move(services));
    dialog_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    return *dialog_;
  }
  template <class W>
  W* Find(const QString& name) {
    W* widget = dialog_->findChild<W*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
  }
  QCheckBox* Check(int i) { return Find<QCheckBox>(QStringLiteral("Printer_%1").arg(i + 1)); }
  QString Message(int i) { return Find<QLabel>(QStringLiteral("Message_%1").arg(i + 1))->text(); }
  QString State(int i) { return Find<QLabel>(QStringLiteral("State_%1").arg(i + 1))->text(); }
  // Presses 送信 and waits for every row to end.
  void SendAndWait() {
    QTest::mouseClick(Find<QPushButton>(QStringLiteral("Button_BatchSend")), Qt::LeftButton);
    ASSERT_TRUE(dialog_->busy());
    ASSERT_TRUE(ui_test::WaitFor([this] { return !dialog_->busy(); }, std::chrono::seconds(60)));
  }
  bool Written(int i) { return Model(i).MainCommand() != factory_[static_cast<std::size_t>(i)]; }

  std::optional<testing_support::ScratchProgramFolder> program_;
  std::unique_ptr<emulator::Testbed> testbed_;
  std::vector<std::unique_ptr<emulator::VirtualUsbPrinter>> printers_;
  std::vector<std::string> factory_;
  energy::CPrintEnergyTable table_;
  CSettingData record_;
  std::unique_ptr<ui::BatchSendDialog> dialog_;
  std::optional<CSettingData> sent_;
  bool taken_ = false;
};

TEST_F(BatchSend, CheckedPrintersTakeTheSettings) {
  ui::BatchSendDialog& dialog = Open(kQueues[1]);
  // The window's printer is checked at first, the others are not.
  EXPECT_FALSE(Check(0)->isChecked());
  EXPECT_TRUE(Check(1)->isChecked());
  EXPECT_FALSE(Check(2)->isChecked());
  EXPECT_EQ(Check(0)->accessibleName(), QString::fromUtf8(kQueues[0]));
  Check(0)->setChecked(true);

  QTest::mouseClick(Find<QPushButton>(QStringLiteral("Button_BatchSend")), Qt::LeftButton);
  // While it sends: no other printer work, no closing.
  EXPECT_TRUE(ui::WorkerRunner::AnyBusy());
  EXPECT_FALSE(dialog.close());
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(Find<QPushButton>(QStringLiteral("Button_Close"))->isEnabled());
  ASSERT_TRUE(ui_test::WaitFor([&] { return !dialog.busy(); }, std::chrono::seconds(60)));

  EXPECT_EQ(dialog.States(),
            (std::vector{BatchState::kDone, BatchState::kDone, BatchState::kIdle}));
  EXPECT_EQ(State(0), QStringLiteral("完了"));
  EXPECT_EQ(Message(1), QString::fromUtf8(kSentOk));
  EXPECT_EQ(Check(1)->accessibleDescription(),
            QStringLiteral("完了：") + QString::fromUtf8(kSentOk));
  EXPECT_TRUE(Written(0));
  EXPECT_TRUE(Written(1));
  EXPECT_EQ(Model(0).MainCommand(), Model(1).MainCommand());
  EXPECT_FALSE(Written(2));
  EXPECT_TRUE(Model(2).ReceivedCommands().empty());
  ASSERT_TRUE(sent_.has_value());
  EXPECT_TRUE(taken_);
  EXPECT_EQ(sent_->Version, 6);
  EXPECT_FALSE(ui::WorkerRunner::AnyBusy());
  EXPECT_TRUE(dialog.close());
}

TEST_F(BatchSend, EachPrinterShowsItsOwnOutcome) {
  Fault(1, "ignore-writes");
  Fault(2, "silent");
  ui::BatchSendDialog& dialog = Open();
  for (int i = 0; i < kPrinters; ++i) Check(i)->setChecked(true);
  SendAndWait();

  EXPECT_EQ(dialog.States(),
            (std::vector{BatchState::kDone, BatchState::kNotTaken, BatchState::kFailed}));
  EXPECT_EQ(Message(0), QString::fromUtf8(kSentOk));
  EXPECT_EQ(State(1), QStringLiteral("未反映"));
  EXPECT_TRUE(Message(1).startsWith(QStringLiteral("プリンターに反映されなかった設定があります。")))
      << Message(1).toStdString();
  EXPECT_TRUE(Message(1).contains(QStringLiteral("搬送速度"))) << Message(1).toStdString();
  EXPECT_EQ(State(2), QStringLiteral("失敗"));
  EXPECT_TRUE(Message(2).startsWith(
      QStringLiteral("データは送信しましたが、プリンターの設定を読み出して確認できませんでした。")))
      << Message(2).toStdString();
  EXPECT_TRUE(Check(2)->accessibleDescription().startsWith(QStringLiteral("失敗：")));
  EXPECT_TRUE(Written(0));
  EXPECT_FALSE(Written(1));
  EXPECT_TRUE(taken_);  // the first printer holds them
}

TEST_F(BatchSend, UnpluggedPrinterFailsAndTheOthersGoOn) {
  ui::BatchSendDialog& dialog = Open();
  for (int i = 0; i < kPrinters; ++i) Check(i)->setChecked(true);
  printers_[0].reset();
  SendAndWait();
  EXPECT_EQ(dialog.States(),
            (std::vector{BatchState::kFailed, BatchState::kDone, BatchState::kDone}));
  // With why, as the main window says it under a failed open.
  EXPECT_EQ(Message(0),
            QStringLiteral("USBのオープンに失敗しました。 プリンターが接続されていません。"));
}

// The window's button: the printers of its list, the questions of 送信
// owned by the dialog, and the window's record as sent afterwards.
TEST_F(BatchSend, MainWindowAsksWhatSendAsks) {
  ui_test::ScriptedPrompts prompts;
  protocol::AccessCodes codes(program_->path() / "AccessCode.dat");
  ui::MainFormServices services;
  services.prompts = &prompts;
  services.access_codes = &codes;
  services.program_folder = program_->path();
  services.config_folder = program_->path();
  services.link = &printer_link::ProcessLink();  // not used by the batch
  services.list_printers = [] {
    return platform::Result<std::vector<std::string>>(
        std::vector<std::string>(std::begin(kQueues), std::end(kQueues)));
  };
  services.watch_devices = false;
  services.open_detail = [](ui::MainForm&) {};
  services.make_link = RealLinks();
  record_.RibbonType_Head1 = 0;  // 送信 asks before it sends without a record
  ui::MainForm window(table_, record_, std::move(services));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.findChild<QComboBox*>(QStringLiteral("PrinterSelect"))->setCurrentIndex(1);

  std::vector<BatchState> declined;
  std::vector<BatchState> answered;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ui::BatchSendDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* send = dialog->findChild<QPushButton*>(QStringLiteral("Button_BatchSend"));
    dialog->findChild<QCheckBox*>(QStringLiteral("Printer_3"))->setChecked(true);
    prompts.answers = {false};
    QTest::mouseClick(send, Qt::LeftButton);
    declined = dialog->States();
    prompts.answers = {true};
    QTest::mouseClick(send, Qt::LeftButton);
    EXPECT_TRUE(ui_test::WaitFor([&] { return !dialog->busy(); }, std::chrono::seconds(60)));
    answered = dialog->States();
    dialog->reject();
  });
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("Button_Batch")), Qt::LeftButton);

  ASSERT_EQ(prompts.asked.size(), 2U);
  EXPECT_EQ(prompts.asked[0].text,
            "印字ブロック１の印字エネルギーが選択されていません。\n"
            "このまま送信してもよろしいですか？");
  EXPECT_EQ(declined, (std::vector{BatchState::kIdle, BatchState::kIdle, BatchState::kIdle}));
  // The queue the window had chosen is checked at first.
  EXPECT_EQ(answered, (std::vector{BatchState::kDone, BatchState::kIdle, BatchState::kDone}));
  EXPECT_FALSE(Written(1));
  EXPECT_EQ(window.record().Version, 6);
  EXPECT_FALSE(window.HasUnsavedChanges());
}

}  // namespace
