#include "ui/service/Maintenance2.h"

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
#include "ui/common/texts.h"
#include "ui/common/worker_runner.h"
#include "ui/service/PasswordForm.h"
#include "ui_Maintenance2.h"

namespace ui {

namespace {
// The file keeps each time with its offset; the operator reads it in the
// local time of this machine. A time that does not parse shows as it is.
QString LocalTime(const std::string& recorded) {
  // A recorded 10:00:00+02:00 shows as 17:00:00 on a machine at +09:00.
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
    const printer_link::ReadingRow& row = printer_link::kCounterRows[i];
    const QString name = QString::fromUtf8(row.name);
    boxes_[i] = findChild<QLineEdit*>(name);
    resets_[i] = findChild<QPushButton*>(name + QStringLiteral("_Reset"));
    resets_[i]->setProperty("tag", i + 1);
    const QString label = QString::fromUtf8(platform::Tr(row.label));
    boxes_[i]->setAccessibleName(label);
    resets_[i]->setAccessibleName(Tr("Maintenance2", "%1 リセット").arg(label));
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

// A window can be shown more than once; loaded_ limits the automatic reading to the first time.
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
  // Stays disabled while the code is asked and the reset runs. Each way out enables it again: the
  // refusal below, a job that did not start, and Finish.
  button->setEnabled(false);
  // The code is asked before the printer is contacted; a wrong code or a
  // cancelled entry only reads the counters again.
  if (ask_code(gate_, this)) {
    Transaction(button);
  } else {
    // Has to happen here, because the plain reading that follows passes no button and Finish could
    // not enable it.
    button->setEnabled(true);
    Transaction(nullptr);
  }
}

void Maintenance2::Transaction(QPushButton* button) {
  std::optional<int> reset;
  if (button != nullptr) reset = button->property("tag").toInt();
  printer_link::Link* link = &link_;
  const std::string printer = record_.PrinterName;
  const std::filesystem::path folder = audit_folder_;
  const bool started = runner_->Run<printer_link::CounterResetOutcome>(
      Tr("Maintenance2", "プリンターと通信中です。"),
      [link, printer, reset, folder] {
        if (reset) return printer_link::ResetCounter(*link, printer, *reset, folder);
        printer_link::CounterResetOutcome read;
        read.counters = printer_link::ReadCounters(*link, printer);
        return read;
      },
      [this, button](printer_link::CounterResetOutcome outcome) { Finish(button, outcome); });
  if (!started) {
    if (button != nullptr) button->setEnabled(true);
    prompts_.Show(printer_link::ErrorMessage(printer_link::kLinkBusyCode,
                                             platform::Tr(printer_link::kLinkBusyText)),
                  this);
  }
}

void Maintenance2::Finish(QPushButton* button, const printer_link::CounterResetOutcome& reset) {
  const printer_link::MaintenanceOutcome& outcome = reset.counters;
  if (button != nullptr) button->setEnabled(true);
  for (std::size_t i = 0; i < outcome.readings.size() && i < printer_link::kCounters; ++i) {
    boxes_[i]->setText(QString::fromStdString(outcome.readings[i].text));
  }
  std::vector<Message> messages = outcome.messages;
  // Reset but not read back: the old value no longer holds, the new one is
  // not known.
  if (button != nullptr && outcome.reset_sent && !outcome.ok) {
    boxes_[button->property("tag").toInt() - 1]->clear();
  }
  if (reset.not_recorded) {
    messages.push_back(
        printer_link::ErrorMessage(TrS("Maintenance2", "リセット履歴の記録に失敗しました。\n") +
                                   (audit_folder_ / printer_link::kCounterAuditFile).string()));
  }
  prompts_.ShowAll(messages, this);
  emit transactionDone();
}

void Maintenance2::Button_History_Click() {
  auto resets = printer_link::CounterResets(audit_folder_);
  if (!resets) {
    prompts_.Show(
        printer_link::ErrorMessage(TrS("Maintenance2", "リセット履歴の読み込みに失敗しました。\n") +
                                   (audit_folder_ / printer_link::kCounterAuditFile).string()),
        this);
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ResetHistory"));
  dialog.setWindowTitle(Tr("Maintenance2", "リセット履歴"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* table = new QTableWidget(static_cast<int>(resets->size()), 6, &dialog);
  table->setObjectName(QStringLiteral("Table_History"));
  table->setAccessibleName(Tr("Maintenance2", "リセット履歴"));
  table->setHorizontalHeaderLabels(
      {Tr("Maintenance2", "日時"), Tr("Maintenance2", "プリンター"),
       Tr("Maintenance2", "シリアル番号"), Tr("Maintenance2", "カウンタ"),
       Tr("Maintenance2", "リセット前"), Tr("Maintenance2", "リセット後")});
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
        it->read_back ? QString::fromStdString(it->after) : Tr("Maintenance2", "読み込み失敗")};
    for (int column = 0; column < 6; ++column) {
      table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
  }
  table->resizeColumnsToContents();
  table->setMinimumWidth(std::min(1000, table->horizontalHeader()->length() + 24));
  layout->addWidget(table);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* close =
      buttons->addButton(Tr("Maintenance2", "閉じる"), QDialogButtonBox::RejectRole);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

void Maintenance2::Button_Close_Click() { reject(); }

// The close button, Escape and the close box all pass through here, so none of them closes the
// window during a transaction.
void Maintenance2::reject() {
  if (busy()) return;  // the counters are being read or reset
  QDialog::reject();
}

}  // namespace ui
