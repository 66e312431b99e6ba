#include "ui/main/batch_send_dialog.h"

#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include "link/binding.h"
#include "link/printers.h"
#include "platform/debug.h"
#include "platform/device_monitor.h"
#include "platform/spooler.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui/common/worker_runner.h"
#include "ui_batch_send_dialog.h"

namespace ui {

using printer_link::SendCheck;
using printer_link::SendOutcome;
using protocol::CSettingData;

namespace {

// What one printer's job hands back to the window thread.
struct Job {
  SendOutcome outcome;
  CSettingData record;  // as sent (Version, energies filled)
  QString failure;      // no link could be made for it
  QString why;          // why a printer that could not be opened cannot be used
};

}  // namespace

std::string SpoolerReason(const std::string& queue) {
  auto queues = platform::ListPrintQueues();
  if (!queues) return {};
  return printer_link::FaultText(
      printer_link::DiagnoseQueue(queue, queues.value(), platform::PresentUsbSerials(), {}).fault);
}

BatchState StateOf(const SendOutcome& outcome) {
  if (!outcome.sent) return BatchState::kFailed;
  switch (outcome.check) {
    case SendCheck::kNotTaken:
      return BatchState::kNotTaken;
    case SendCheck::kUnchecked:  // nothing says the printer holds them
      return BatchState::kFailed;
    case SendCheck::kTaken:
    case SendCheck::kSkipped:
      break;
  }
  return BatchState::kDone;
}

platform::Result<std::shared_ptr<printer_link::Link>> OwnWireletLink() {
  std::shared_ptr<printer_link::Link> link = printer_link::NewWireletLink();
  if (link == nullptr) {
    return platform::Error{platform::Errc::kUnsupported, "the transport library has no own links"};
  }
  return link;
}

QString StateText(BatchState state) {
  switch (state) {
    case BatchState::kIdle:
      return QString();
    case BatchState::kWaiting:
      return Tr("BatchSendDialog", "待機中");
    case BatchState::kSending:
      return Tr("BatchSendDialog", "送信中");
    case BatchState::kDone:
      return Tr("BatchSendDialog", "完了");
    case BatchState::kNotTaken:
      return Tr("BatchSendDialog", "未反映");
    case BatchState::kFailed:
      return Tr("BatchSendDialog", "失敗");
  }
  return QString();
}

QString RowMessage(const std::vector<printer_link::Message>& messages) {
  QStringList parts;
  for (const printer_link::Message& message : messages) {
    for (const QString& line : Q(message.text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      parts << line.trimmed();
    }
  }
  return parts.join(QLatin1Char(' '));
}

BatchSendDialog::BatchSendDialog(std::vector<std::string> printers, const std::string& own,
                                 BatchSendServices services, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::BatchSendDialog>()),
      services_(std::move(services)),
      runner_(new WorkerRunner(this)) {
  ui_->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* grid = qobject_cast<QGridLayout*>(ui_->RowWidget->layout());
  QList<QWidget*> controls;
  QWidget* previous = nullptr;
  int line = 1;
  for (std::string& queue : printers) {
    Row row;
    row.queue = std::move(queue);
    row.check = new QCheckBox(Q(row.queue), ui_->RowWidget);
    row.check->setObjectName(QStringLiteral("Printer_%1").arg(line));
    row.check->setAccessibleName(Q(row.queue));
    row.check->setChecked(row.queue == own);
    // The labels' names are their texts; what they belong to is their
    // description.
    row.state = new QLabel(ui_->RowWidget);
    row.state->setObjectName(QStringLiteral("State_%1").arg(line));
    row.state->setAccessibleDescription(Tr("BatchSendDialog", "%1の状態").arg(Q(row.queue)));
    row.message = new QLabel(ui_->RowWidget);
    row.message->setObjectName(QStringLiteral("Message_%1").arg(line));
    row.message->setAccessibleDescription(
        Tr("BatchSendDialog", "%1のメッセージ").arg(Q(row.queue)));
    row.message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row.message->setWordWrap(true);  // a not-taken row lists the settings
    grid->addWidget(row.check, line, 0);
    grid->addWidget(row.state, line, 1);
    grid->addWidget(row.message, line, 2);
    connect(row.check, &QCheckBox::toggled, this, &BatchSendDialog::UpdateSendButton);
    if (previous != nullptr) setTabOrder(previous, row.check);
    previous = row.check;
    controls << row.check;
    rows_.push_back(std::move(row));
    ++line;
  }
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(line, 1);
  if (previous != nullptr) setTabOrder(previous, ui_->Button_BatchSend);
  setTabOrder(ui_->Button_BatchSend, ui_->Button_Close);

  controls << ui_->Button_BatchSend << ui_->Button_Close;
  runner_->SetControls(controls);
  runner_->SetStatusLine([label = ui_->StatusLine](const QString& text) { label->setText(text); });
  connect(ui_->Button_BatchSend, &QPushButton::clicked, this, &BatchSendDialog::Send);
  connect(ui_->Button_Close, &QPushButton::clicked, this, &BatchSendDialog::reject);
  UpdateSendButton();
  if (!rows_.empty()) rows_.front().check->setFocus();
}

BatchSendDialog::~BatchSendDialog() { delete runner_; }

bool BatchSendDialog::busy() const { return runner_->busy(); }

std::vector<BatchState> BatchSendDialog::States() const {
  std::vector<BatchState> states;
  for (const Row& row : rows_) states.push_back(row.shown);
  return states;
}

void BatchSendDialog::UpdateSendButton() {
  if (busy()) return;
  bool any = false;
  for (const Row& row : rows_) any = any || row.check->isChecked();
  ui_->Button_BatchSend->setEnabled(any && !WorkerRunner::AnyBusy());
}

void BatchSendDialog::ShowState(Row& row, BatchState state, const QString& message,
                                const QString& whole) {
  row.shown = state;
  const QString text = StateText(state);
  row.state->setText(text);
  row.message->setText(message);
  row.message->setToolTip(whole);
  // What a screen reader says at the row's check box.
  row.check->setAccessibleDescription(
      message.isEmpty() ? text : Tr("BatchSendDialog", "%1：%2").arg(text, message));
}

void BatchSendDialog::Send() {
  if (busy()) return;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].check->isChecked()) chosen.push_back(i);
  }
  if (chosen.empty()) return;
  std::optional<CSettingData> record = services_.prepare(this);
  if (!record) {
    ui_->Button_BatchSend->setFocus();
    return;
  }
  std::vector<std::string> queues;
  std::vector<std::string> keys;
  for (std::size_t i : chosen) {
    queues.push_back(rows_[i].queue);
    keys.push_back(services_.printer_key ? services_.printer_key(rows_[i].queue) : rows_[i].queue);
  }
  for (Row& row : rows_) ShowState(row, BatchState::kIdle, QString(), QString());
  for (std::size_t i : chosen) ShowState(rows_[i], BatchState::kWaiting, QString(), QString());

  auto taken = std::make_shared<bool>(false);
  auto as_sent = std::make_shared<CSettingData>(*record);
  const bool started = runner_->RunEach<Job>(
      Tr("BatchSendDialog", "データを送信しています…"), keys,
      [queues, record = *record, make_link = services_.make_link, table = services_.table,
       why = services_.why_unusable](std::size_t i) {
        Job job;
        job.record = record;
        job.record.PrinterName = queues[i];
        auto link = make_link();
        if (!link) {
          platform::Debug("batch send to " + queues[i] + ": " + link.error().detail);
          job.failure = Tr("BatchSendDialog", "プリンターとの接続を準備できませんでした。");
          return job;
        }
        job.outcome = printer_link::Send(*link.value(), job.record, *table);
        if (!job.outcome.opened && job.outcome.fault == printer_link::Fault::kUnreachable && why) {
          job.why = Q(why(queues[i]));
        }
        return job;
      },
      [this, chosen](std::size_t i) {
        ShowState(rows_[chosen[i]], BatchState::kSending, QString(), QString());
      },
      [this, chosen, taken, as_sent](std::size_t i, Job job) {
        Row& row = rows_[chosen[i]];
        if (!job.failure.isEmpty()) {
          ShowState(row, BatchState::kFailed, job.failure, job.failure);
          return;
        }
        QStringList whole;
        for (const auto& message : job.outcome.messages) whole << Q(message.text);
        QString line = RowMessage(job.outcome.messages);
        if (!job.why.isEmpty()) {
          line += QLatin1Char(' ') + job.why;
          whole << job.why;
        }
        ShowState(row, StateOf(job.outcome), line, whole.join(QLatin1Char('\n')));
        if (job.outcome.sent) {
          const std::string printer = as_sent->PrinterName;
          *as_sent = job.record;
          as_sent->PrinterName = printer;
        }
        if (job.outcome.sent && job.outcome.check != SendCheck::kNotTaken) *taken = true;
      },
      [this, taken, as_sent] {
        if (services_.sent) services_.sent(*as_sent, *taken);
        UpdateSendButton();
        ui_->Button_BatchSend->setFocus();
      });
  if (!started) {
    // Other printer work began meanwhile: nothing was sent.
    for (std::size_t i : chosen) ShowState(rows_[i], BatchState::kIdle, QString(), QString());
    UpdateSendButton();
  }
}

void BatchSendDialog::closeEvent(QCloseEvent* event) {
  if (busy()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void BatchSendDialog::reject() {
  if (busy()) return;  // the sends run to their end
  QDialog::reject();
}

}  // namespace ui
