#include "ui/main/MainForm.h"

#include <utility>

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

#include "link/selection.h"
#include "link/unsaved.h"
#include "platform/debug.h"
#include "platform/device_monitor.h"
#include "platform/paths.h"
#include "platform/version.h"
#include "protocol/access_codes.h"
#include "protocol/tool_settings.h"
#include "ui/common/field_binding.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui/common/worker_runner.h"
#include "ui/main/batch_send_dialog.h"
#include "ui/main/printer_list_watcher.h"
#include "ui/service/Maintenance1.h"
#include "ui/service/access_gate.h"
#include "ui_MainForm.h"

namespace ui {

using protocol::CSettingData;

namespace {

constexpr char kQuestionTitle[] = QT_TRANSLATE_NOOP("MainForm", "確認");

using WhyUnusable = std::function<std::string(const std::string&)>;

// An open that failed without saying why gets the reason as a second line,
// found while nothing is open (on the worker, as it asks the devices).
template <class Outcome>
void ExplainOpenFailure(Outcome& outcome, const std::string& queue, const WhyUnusable& why) {
  if (outcome.opened || !why || outcome.messages.empty()) return;
  printer_link::Message& first = outcome.messages.front();
  if (first.code != printer_link::kOpenFailedCode) return;
  const std::string reason = why(queue);
  if (!reason.empty()) first.text += "\n" + reason;
}

}  // namespace

QString MainTitle(std::uint32_t revision, const std::string& limit_name) {
  return QString::fromUtf8(platform::Tr(platform::kToolVersion)) + QLatin1Char('.') +
         QString::number(revision) + Q(limit_name);
}

MainForm::MainForm(const energy::CPrintEnergyTable& table, CSettingData& record,
                   MainFormServices services, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::MainForm>()),
      cPrintEnergyTable(table),
      cSettingData(record),
      services_(std::move(services)),
      runner_(new WorkerRunner(this)),
      printers_(std::make_unique<PrinterListWatcher>(
          this, services_.list_printers, services_.refresh_watch,
          [this] { return ShownPrinters(); },
          [this](const platform::Result<PrinterNames>& names) { RefreshDone(names); })),
      detail_gate_(std::make_unique<AccessGate>(*services_.access_codes,
                                                protocol::AccessCodeKind::kDetail)) {
  ui_->setupUi(this);
  BindFields();
  // A fixed dialog-like window: a close box, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
  statusBar()->setSizeGripEnabled(false);

  runner_->SetControls({ui_->Button_Send, ui_->Button_Batch, ui_->Button_Recv, ui_->Button_Test,
                        ui_->Button_Save, ui_->Button_Load, ui_->Button_Maintenance,
                        ui_->Button_Detail});
  ui_->Button_Batch->setVisible(static_cast<bool>(services_.make_link));
  connect(runner_, &WorkerRunner::finished, this, [this] {
    if (close_after_work_) {
      close_after_work_ = false;
      QTimer::singleShot(0, this, &QWidget::close);
    }
  });

  connect(ui_->PrinterSelect, &QComboBox::currentIndexChanged, this,
          &MainForm::PrinterSelect_SelectedIndexChanged);
  connect(ui_->Button_Send, &QPushButton::clicked, this, &MainForm::Button_Send_Click);
  connect(ui_->Button_Recv, &QPushButton::clicked, this, &MainForm::Button_Recv_Click);
  connect(ui_->Button_Batch, &QPushButton::clicked, this, &MainForm::Button_Batch_Click);
  connect(ui_->Button_Save, &QPushButton::clicked, this, &MainForm::Button_Save_Click);
  connect(ui_->Button_Load, &QPushButton::clicked, this, &MainForm::Button_Load_Click);
  connect(ui_->Button_Test, &QPushButton::clicked, this, &MainForm::Button_Test_Click);
  connect(ui_->Button_Maintenance, &QPushButton::clicked, this,
          &MainForm::Button_Maintenance_Click);
  connect(ui_->Button_Detail, &QPushButton::clicked, this, &MainForm::Button_Detail_Click);
  connect(ui_->button5, &QPushButton::clicked, this, &MainForm::button5_Click);
  setFixedSize(sizeHint());
}

MainForm::~MainForm() {
  // Let running work end before the window it reports to goes away (and
  // the program, before the printer library is unloaded).
  delete runner_;
  printers_.reset();
  WorkerRunner::WaitForDetached();
}

// --- Opening -----------------------------------------------------------------

void MainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window gets a show event each time it is shown again; loading a second time would reset the
  // baseline and lose track of unsaved changes.
  if (loaded_) return;
  loaded_ = true;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  MainForm_Load();
  // For the start-up measurement: the first turn of the event loop after
  // the window was shown with its printer list.
  QTimer::singleShot(0, this, [this] {
    platform::Debug("main window shown, " + std::to_string(ui_->PrinterSelect->count()) +
                    " printer list entries");
  });
}

void MainForm::MainForm_Load() {
  ToolIniFileName_ = services_.config_folder / protocol::kToolSettingsFile;
  data_folder_ = StartDataFolder();
  // PasswordSkip opens the detail window without a code, so it counts only
  // from a file that no other user can change; its limits apply anyway.
  const std::filesystem::path limits = services_.program_folder / "Limit.ini";
  const auto protected_limits = platform::ProtectedFile(limits);
  (void)cSettingData.LoadLimitRange(protected_limits ? *protected_limits : limits);
  if (!protected_limits) {
    if (cSettingData.PasswordSkip != 0) {
      platform::Debug("PasswordSkip ignored: " + protected_limits.error().detail);
    }
    cSettingData.PasswordSkip = 0;
  }
  SetLimitRange(cSettingData);
  ShowPrinters(services_.list_printers());
  setWindowTitle(MainTitle(cPrintEnergyTable.Get_Revision(), cSettingData.LimitRange_Name));
  SetValue(cSettingData);
  baseline_ = cSettingData;

  if (services_.watch_devices && monitor_ == nullptr) {
    auto monitor = platform::DeviceMonitor::Start();
    if (monitor) {
      monitor_ = std::move(monitor).value();
      notifier_ = new QSocketNotifier(monitor_->fd(), QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (monitor_->Drain()) DeviceChanged();
      });
    } else {
      // Without udev the list stays as built at opening.
      platform::Debug("device monitor: " + monitor.error().detail);
    }
  }
}

// --- Printer list ------------------------------------------------------------

void MainForm::ShowPrinters(const platform::Result<PrinterNames>& names) {
  if (!names.ok()) platform::Debug("printer list: " + names.error().detail);
  const PrinterChoice choice = ChoosePrinter(names, SelectedPrinterName_);
  QComboBox* list = ui_->PrinterSelect;
  const QSignalBlocker quiet(list);
  list->clear();
  for (const std::string& entry : choice.entries) list->addItem(Q(entry));
  list->setCurrentIndex(choice.chosen);
  list->setEnabled(choice.usable);
  cSettingData.PrinterName = choice.usable ? S(list->currentText()) : std::string();
}

// The queues as last listed, without the placeholder at index 0; StartRefresh gives them to the
// watch as the state to compare with.
PrinterNames MainForm::ShownPrinters() const {
  PrinterNames names;
  if (!ui_->PrinterSelect->isEnabled()) return names;  // "***未登録***"
  for (int i = 1; i < ui_->PrinterSelect->count(); ++i) {
    names.push_back(S(ui_->PrinterSelect->itemText(i)));
  }
  return names;
}

void MainForm::PrinterSelect_SelectedIndexChanged(int index) {
  // The index is -1 when the box has no current entry.
  if (index < 0) return;
  cSettingData.PrinterName = S(ui_->PrinterSelect->itemText(index));
  SelectedPrinterName_ = cSettingData.PrinterName;
}

void MainForm::DeviceChanged() { printers_->DeviceChanged(); }

bool MainForm::refreshing() const { return printers_->refreshing(); }

void MainForm::RefreshDone(const platform::Result<PrinterNames>& names) {
  if (!names.ok()) {
    services_.prompts->Show(
        {TrS("MainForm", "エラー"),
         TrS("MainForm", "エラーが発生しました。\n\n") + names.error().detail, Icon::kError},
        this);
    return;
  }
  ShowPrinters(names);
}

// --- Send and receive --------------------------------------------------------

bool MainForm::busy() const { return runner_->busy(); }

bool MainForm::AskBeforeSend(QWidget* owner) {
  GetValue(cSettingData);
  return AskSendWithoutEnergy(owner);
}

bool MainForm::AskSendWithoutEnergy(QWidget* owner) {
  const std::uint32_t serials[2] = {cSettingData.RibbonType_Head1, cSettingData.RibbonType_Head2};
  QStringList blocks;
  for (int block = 0; block < 2; ++block) {
    if (serials[block] == 0 || cPrintEnergyTable.GetPrintEnergyData(serials[block]) == nullptr) {
      blocks << (block == 0 ? Tr("MainForm", "印字ブロック１") : Tr("MainForm", "印字ブロック２"));
    }
  }
  if (blocks.isEmpty()) return true;
  const QString text = Tr("MainForm",
                          "%1の印字エネルギーが選択されていません。\n"
                          "このまま送信してもよろしいですか？")
                           .arg(blocks.join(Tr("MainForm", "と")));
  return services_.prompts->Ask({TrS("MainForm", kQuestionTitle), S(text), Icon::kWarning}, owner,
                                false);
}

void MainForm::Button_Send_Click() {
  if (busy()) return;
  if (!AskBeforeSend(this)) {
    ui_->Button_Send->setFocus();
    return;
  }
  using Sent = std::pair<printer_link::SendOutcome, CSettingData>;
  runner_->Run<Sent>(
      Tr("MainForm", "データを送信しています…"),
      [&link = *services_.link, record = cSettingData, &table = cPrintEnergyTable,
       why = services_.why_unusable]() mutable {
        auto outcome = printer_link::Send(link, record, table);
        ExplainOpenFailure(outcome, record.PrinterName, why);
        return Sent(std::move(outcome), std::move(record));
      },
      [this](Sent sent) {
        // The send's own changes (Version, the energies) stay in the record;
        // the printer chosen meanwhile stays chosen.
        std::string printer = cSettingData.PrinterName;
        // The queue the link opened, even if the list changed meanwhile.
        if (sent.first.opened) SelectedPrinterName_ = sent.second.PrinterName;
        cSettingData = std::move(sent.second);
        cSettingData.PrinterName = printer;
        // The shown settings are the printer's only when it took them (or
        // when they went out whole and could not be checked).
        if (sent.first.sent && sent.first.check != printer_link::SendCheck::kNotTaken) {
          baseline_ = cSettingData;
        }
        services_.prompts->ShowAll(sent.first.messages, this);
        ui_->Button_Send->setFocus();
      });
}

void MainForm::Button_Recv_Click() {
  Recv_Proc_Wrap([this](std::int32_t) { ui_->Button_Recv->setFocus(); });
}

bool MainForm::Recv_Proc_Wrap(std::function<void(std::int32_t)> then) {
  if (!ui_->Button_Recv->isEnabled() || busy()) return false;
  return runner_->Run<printer_link::ReceiveOutcome>(
      Tr("MainForm", "データを受信しています…"),
      [&link = *services_.link, current = cSettingData, &table = cPrintEnergyTable,
       why = services_.why_unusable] {
        auto outcome = printer_link::Recv_Proc(link, current, table);
        ExplainOpenFailure(outcome, current.PrinterName, why);
        return outcome;
      },
      [this, opened = cSettingData.PrinterName,
       then = std::move(then)](printer_link::ReceiveOutcome outcome) {
        // The queue the link opened, even if the list changed meanwhile.
        if (outcome.opened) SelectedPrinterName_ = opened;
        if (outcome.record) {
          std::string printer = cSettingData.PrinterName;
          cSettingData = std::move(*outcome.record);
          cSettingData.PrinterName = printer;
          SetValue(cSettingData);
          baseline_ = cSettingData;
        }
        services_.prompts->ShowAll(outcome.messages, this);
        if (then) then(outcome.result);
      });
}

void MainForm::Button_Batch_Click() {
  if (busy() || !services_.make_link) return;
  const platform::Result<PrinterNames> names = services_.list_printers();
  if (!names.ok()) {
    RefreshDone(names);
    return;
  }
  if (names.value().empty()) {
    services_.prompts->Show({TrS("MainForm", "エラー"),
                             TrS("MainForm", "送信できるプリンターがありません。"), Icon::kError},
                            this);
    return;
  }
  BatchSendServices batch;
  batch.table = &cPrintEnergyTable;
  batch.make_link = services_.make_link;
  batch.printer_key = services_.printer_key;
  batch.prepare = [this](QWidget* owner) -> std::optional<CSettingData> {
    if (!AskBeforeSend(owner)) return std::nullopt;
    return cSettingData;
  };
  batch.sent = [this](const CSettingData& sent, bool taken) {
    // As after 送信: the send's own changes stay, the chosen printer too.
    const std::string printer = cSettingData.PrinterName;
    cSettingData = sent;
    cSettingData.PrinterName = printer;
    if (taken) baseline_ = cSettingData;
  };
  BatchSendDialog dialog(names.value(), cSettingData.PrinterName, std::move(batch), this);
  dialog.exec();
  ui_->Button_Batch->setFocus();
}

// --- Other windows and the end -----------------------------------------------

void MainForm::Button_Maintenance_Click() {
  // A queue that was selected automatically is fixed as the choice here, so later rebuilds of the
  // list look for it.
  SelectedPrinterName_ = S(ui_->PrinterSelect->currentText());
  GetValue(cSettingData);
  Maintenance1 window(*services_.link, *services_.prompts, cSettingData, this);
  window.exec();
}

void MainForm::Button_Detail_Click() {
  if (busy()) return;
  if (cSettingData.PasswordSkip == 0 && !services_.ask_code(*detail_gate_, this)) return;
  GetValue(cSettingData);
  services_.open_detail(*this);
}

void MainForm::button5_Click() { close(); }

bool MainForm::HasUnsavedChanges() const {
  CSettingData now = cSettingData;
  GetValue(now);
  return printer_link::HasUnsavedChanges(now, baseline_, cPrintEnergyTable);
}

// The controls are read first, so the new baseline is what the window shows now and only later
// edits count as changes.
void MainForm::MarkSaved() {
  GetValue(cSettingData);
  baseline_ = cSettingData;
}

void MainForm::closeEvent(QCloseEvent* event) {
  if (busy()) {
    // The printer is being talked to: close once that has ended.
    close_after_work_ = true;
    event->ignore();
    return;
  }
  if (HasUnsavedChanges() &&
      !services_.prompts->Ask({TrS("MainForm", kQuestionTitle),
                               TrS("MainForm",
                                   "変更した設定は送信も保存もされていません。\n"
                                   "終了してもよろしいですか？"),
                               Icon::kWarning},
                              this, false)) {
    event->ignore();
    return;
  }
  printers_->Cancel();
  event->accept();
}

}  // namespace ui
