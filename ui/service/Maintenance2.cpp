#include "ui/service/Maintenance2.h"

#include <chrono>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "link/counter_audit.h"
#include "platform/paths.h"
#include "ui/common/prompts.h"
#include "ui/common/worker_runner.h"
#include "ui/service/PasswordForm.h"
#include "ui_Maintenance2.h"

namespace ui {

namespace {
constexpr const char* kNames[printer_link::kCounters] = {"Odometer",        "Head_1_Odometer",
                                                         "Head_2_Odometer", "Head_1_UpDown",
                                                         "Head_2_UpDown",   "Cut_Counter"};

// The file keeps each time with its offset; the operator reads it in the
// local time of this machine. A time that does not parse shows as it is.
QString LocalTime(const std::string& recorded) {
  const QDateTime time = QDateTime::fromString(QString::fromStdString(recorded), Qt::ISODate);
  if (!time.isValid()) return QString::fromStdString(recorded);
  return time.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}
}  // namespace

Maintenance2::Maintenance2(printer_link::Link& link, Prompts& prompts,
                           const protocol::AccessCodes& codes, const protocol::CSettingData& record,
                           QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::Maintenance2>()),
      link_(link),
      prompts_(prompts),
      record_(record),
      gate_(codes, protocol::AccessCodeKind::kCounter),
      runner_(new WorkerRunner(this)),
      audit_folder_(platform::UserStateFolder()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  ask_code = EnterCode;
  QList<QWidget*> controls;
  for (int i = 0; i < printer_link::kCounters; ++i) {
    const QString name = QString::fromUtf8(kNames[i]);
    boxes_[i] = findChild<QLineEdit*>(name);
    resets_[i] = findChild<QPushButton*>(name + QStringLiteral("_Reset"));
    resets_[i]->setProperty("tag", i + 1);
    const QString label = QString::fromStdString(printer_link::CounterLabel(i + 1));
    boxes_[i]->setAccessibleName(label);
    resets_[i]->setAccessibleName(label + QStringLiteral(" リセット"));
    controls.append(resets_[i]);
    QPushButton* button = resets_[i];
    connect(button, &QPushButton::clicked, this, [this, button] { Reset_Click(button); });
  }
  controls.append(ui_->Button_Close);
  runner_->SetControls(controls);
  auto* status = new QLabel(this);
  status->setObjectName(QStringLiteral("Label_Status"));
  ui_->Layout_Buttons->insertWidget(1, status);
  runner_->SetStatusLine([status](const QString& text) { status->setText(text); });
  ui_->Button_Close->setDefault(true);
  connect(ui_->Button_Close, &QPushButton::clicked, this, &Maintenance2::Button_Close_Click);
  connect(ui_->Button_History, &QPushButton::clicked, this, &Maintenance2::Button_History_Click);
  setFixedSize(sizeHint());
}

Maintenance2::~Maintenance2() = default;

bool Maintenance2::busy() const { return runner_->busy(); }

void Maintenance2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!loaded_) {
    loaded_ = true;
    Maintenance2_Load();
  }
}

void Maintenance2::Maintenance2_Load() { Transaction(nullptr); }

void Maintenance2::Reset_Click(QPushButton* button) {
  if (busy()) return;
  button->setEnabled(false);
  // The code is asked before the printer is contacted; a wrong code or a
  // cancelled entry only reads the counters again.
  if (ask_code(gate_, this)) {
    Transaction(button);
  } else {
    button->setEnabled(true);
    Transaction(nullptr);
  }
}

void Maintenance2::Transaction(QPushButton* button) {
  std::optional<int> reset;
  std::optional<std::string> before;
  if (button != nullptr) {
    reset = button->property("tag").toInt();
    if (known_) before = boxes_[*reset - 1]->text().toStdString();
  }
  printer_link::Link* link = &link_;
  const std::string printer = record_.PrinterName;
  const bool started = runner_->Run<printer_link::MaintenanceOutcome>(
      QStringLiteral("プリンターと通信中です。"),
      [link, printer, reset] { return printer_link::ReadCounters(*link, printer, reset); },
      [this, button, before](printer_link::MaintenanceOutcome outcome) {
        Finish(button, outcome, before);
      });
  if (!started) {
    if (button != nullptr) button->setEnabled(true);
    prompts_.Show(
        Message{"エラー", "他の処理がプリンターと通信中です。\n終了してから再度実行してください。",
                Icon::kError},
        this);
  }
}

void Maintenance2::Finish(QPushButton* button, const printer_link::MaintenanceOutcome& outcome,
                          std::optional<std::string> before) {
  if (button != nullptr) button->setEnabled(true);
  for (std::size_t i = 0; i < outcome.readings.size() && i < printer_link::kCounters; ++i) {
    boxes_[i]->setText(QString::fromStdString(outcome.readings[i].text));
  }
  known_ = known_ || outcome.ok;
  std::vector<Message> messages = outcome.messages;
  if (button != nullptr && outcome.reset_sent) {
    const int counter = button->property("tag").toInt();
    // Reset but not read back: the old value no longer holds, the new one
    // is not known.
    if (!outcome.ok) boxes_[counter - 1]->clear();
    printer_link::CounterReset entry;
    entry.time = printer_link::AuditTime(std::chrono::system_clock::now());
    entry.printer = record_.PrinterName;
    entry.serial = printer_link::PrinterSerial(record_.PrinterName);
    entry.counter = counter;
    entry.before = before.value_or("");
    if (outcome.ok) entry.after = outcome.readings[static_cast<std::size_t>(counter - 1)].text;
    entry.read_back = outcome.ok;
    auto recorded = printer_link::RecordCounterReset(audit_folder_, entry);
    if (!recorded) {
      messages.push_back(Message{"エラー",
                                 "リセット履歴の記録に失敗しました。\n" +
                                     (audit_folder_ / printer_link::kCounterAuditFile).string(),
                                 Icon::kError});
    }
  }
  prompts_.ShowAll(messages, this);
  emit transactionDone();
}

void Maintenance2::Button_History_Click() {
  auto resets = printer_link::CounterResets(audit_folder_);
  if (!resets) {
    prompts_.Show(Message{"エラー",
                          "リセット履歴の読み込みに失敗しました。\n" +
                              (audit_folder_ / printer_link::kCounterAuditFile).string(),
                          Icon::kError},
                  this);
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ResetHistory"));
  dialog.setWindowTitle(QStringLiteral("リセット履歴"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* table = new QTableWidget(static_cast<int>(resets->size()), 6, &dialog);
  table->setObjectName(QStringLiteral("Table_History"));
  table->setAccessibleName(QStringLiteral("リセット履歴"));
  table->setHorizontalHeaderLabels({QStringLiteral("日時"), QStringLiteral("プリンター"),
                                    QStringLiteral("シリアル番号"), QStringLiteral("カウンタ"),
                                    QStringLiteral("リセット前"), QStringLiteral("リセット後")});
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  // Newest first.
  int row = 0;
  for (auto it = resets->rbegin(); it != resets->rend(); ++it, ++row) {
    const QString cells[] = {
        LocalTime(it->time),
        QString::fromStdString(it->printer),
        QString::fromStdString(it->serial),
        QString::fromStdString(printer_link::CounterLabel(it->counter)),
        QString::fromStdString(it->before),
        it->read_back ? QString::fromStdString(it->after) : QStringLiteral("読み込み失敗")};
    for (int column = 0; column < 6; ++column) {
      table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
  }
  table->resizeColumnsToContents();
  table->setMinimumWidth(std::min(1000, table->horizontalHeader()->length() + 24));
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* close = buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

void Maintenance2::Button_Close_Click() { reject(); }

void Maintenance2::reject() {
  if (busy()) return;  // the counters are being read or reset
  QDialog::reject();
}

}  // namespace ui
