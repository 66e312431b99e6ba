#include "ui/service/Maintenance1.h"

#include <algorithm>

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/atomic_file.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui/common/worker_runner.h"
#include "ui/service/trend_chart.h"
#include "ui_Maintenance1.h"

namespace ui {

Maintenance1::Maintenance1(printer_link::Link& link, Prompts& prompts,
                           const protocol::CSettingData& record, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::Maintenance1>()),
      link_(link),
      prompts_(prompts),
      record_(record),
      Timer_Watch(new QTimer(this)),
      slow_(new QTimer(this)),
      // A window closed during its reading leaves it running, holding the
      // printer until it ends: the next window waits for it rather than
      // failing on a busy link.
      runner_(new WorkerRunner(this, RunnerMode::kDetachable)) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  for (int i = 0; i < printer_link::kSensorFields; ++i) {
    const printer_link::ReadingRow& row = printer_link::kSensorRows[i];
    boxes_[i] = findChild<QLineEdit*>(QString::fromUtf8(row.name));
    // Labels repeat between groups ("印字ブロック１"): the group goes into the name.
    const QString label = QString::fromUtf8(platform::Tr(row.label));
    boxes_[i]->setAccessibleName(label);
    auto* item = new QListWidgetItem(label, ui_->List_TrendSensors);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // The temperatures are plotted at first.
    item->setCheckState(row.kind == printer_link::ReadingKind::kTemperature ? Qt::Checked
                                                                            : Qt::Unchecked);
  }
  ui_->List_TrendSensors->setAccessibleName(ui_->Label_TrendSensors->text());
  // Wide enough for the longest label, so that none is cut or scrolled.
  QListWidget* list = ui_->List_TrendSensors;
  list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                        list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) + 4);
  ui_->Button_Close->setDefault(true);
  ui_->Group_Trend->setVisible(false);

  // Says so when the printer is slow to answer; the boxes keep the last values.
  auto* status = new QLabel(this);
  status->setObjectName(QStringLiteral("Label_Status"));
  ui_->Layout_Buttons->insertWidget(1, status);
  slow_->setSingleShot(true);
  slow_->setInterval(1000);
  connect(slow_, &QTimer::timeout, status,
          [status] { status->setText(Tr("Maintenance1", "プリンターの応答を待っています。")); });

  chart_ = new TrendChart(ui_->Trend_Chart);
  auto* chart_layout = new QVBoxLayout(ui_->Trend_Chart);
  chart_layout->setContentsMargins(0, 0, 0, 0);
  chart_layout->addWidget(chart_);

  Timer_Watch->setSingleShot(true);  // the interval is the pause between readings
  Timer_Watch->setInterval(500);
  connect(Timer_Watch, &QTimer::timeout, this, &Maintenance1::Timer_Watch_Tick);
  connect(ui_->Button_Close, &QPushButton::clicked, this, &Maintenance1::Button_Close_Click);
  connect(ui_->Button_SaveTrend, &QPushButton::clicked, this,
          &Maintenance1::Button_SaveTrend_Click);
  connect(ui_->List_TrendSensors, &QListWidget::itemChanged, this, &Maintenance1::UpdateChart);
  connect(ui_->Button_Trend, &QPushButton::toggled, this, [this](bool on) {
    ui_->Group_Trend->setVisible(on);
    if (on) UpdateChart();
    setFixedSize(sizeHint());
    KeepOnScreen();
  });
  setFixedSize(sizeHint());
}

Maintenance1::~Maintenance1() {
  delete runner_;  // before the members its result would go to
}

void Maintenance1::SetInterval(std::chrono::milliseconds interval) {
  Timer_Watch->setInterval(static_cast<int>(interval.count()));
}

bool Maintenance1::reading() const { return runner_->busy(); }

void Maintenance1::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!loaded_) {
    loaded_ = true;
    Maintenance1_Load();
  }
}

void Maintenance1::Maintenance1_Load() {
  polling_ = true;
  Timer_Watch_Tick();  // the first reading at once
}

void Maintenance1::Timer_Watch_Tick() {
  if (!polling_ || reading()) return;
  // The worker gets copies only: the window may close before it ends.
  printer_link::Link* link = &link_;
  const std::string printer = record_.PrinterName;
  const bool started = runner_->Run<printer_link::MaintenanceOutcome>(
      QString(), [link, printer] { return printer_link::ReadSensors(*link, printer); },
      [this](printer_link::MaintenanceOutcome outcome) {
        slow_->stop();
        findChild<QLabel*>(QStringLiteral("Label_Status"))->clear();
        if (polling_) Show(outcome);
      });
  if (!started) {
    // Other printer work (a reading left by a closed window) runs.
    findChild<QLabel*>(QStringLiteral("Label_Status"))
        ->setText(Tr("Maintenance1", "プリンターの応答を待っています。"));
    Timer_Watch->start();
    return;
  }
  slow_->start();
}

void Maintenance1::Show(const printer_link::MaintenanceOutcome& outcome) {
  // Boxes filled before a bad field keep their new values.
  for (std::size_t i = 0; i < outcome.readings.size() && i < printer_link::kSensorFields; ++i) {
    boxes_[i]->setText(QString::fromStdString(outcome.readings[i].text));
  }
  if (outcome.ok) {
    trend_.Add(SensorSample{std::chrono::system_clock::now(), outcome.readings});
    if (ui_->Group_Trend->isVisible()) UpdateChart();
    Timer_Watch->start();
  } else {
    Stop();  // before any message box
    prompts_.ShowAll(outcome.messages, this);
  }
  emit polled();
}

void Maintenance1::Stop() {
  polling_ = false;
  Timer_Watch->stop();
}

void Maintenance1::Button_Close_Click() {
  Stop();
  accept();
}

void Maintenance1::done(int result) {
  Stop();  // the close box and Escape too
  QDialog::done(result);
}

void Maintenance1::KeepOnScreen() {
  // The trend panel makes the window taller: it moves up (or left) rather
  // than leaving its buttons below the edge of the screen.
  const QScreen* screen = this->screen();
  if (screen == nullptr || !isVisible()) return;
  const QRect room = screen->availableGeometry();
  const QRect frame = frameGeometry();
  const int x = std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width()));
  const int y = std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height()));
  if (x != frame.left() || y != frame.top()) move(x, y);
}

void Maintenance1::UpdateChart() {
  std::vector<int> chosen;
  for (int i = 0; i < ui_->List_TrendSensors->count(); ++i) {
    if (ui_->List_TrendSensors->item(i)->checkState() == Qt::Checked) chosen.push_back(i);
  }
  chart_->Plot(trend_, chosen);
}

void Maintenance1::Button_SaveTrend_Click() {
  const QString start =
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/") +
      QDateTime::currentDateTime().toString(QStringLiteral("'sensors-'yyyyMMdd-HHmmss'.csv'"));
  const QString file = prompts_.SaveFileName(
      FileDialogSpec{Tr("Maintenance1", "トレンド保存"), Tr("Maintenance1", "CSVファイル (*.csv)"),
                     QStringLiteral("csv"), start},
      this);
  if (file.isEmpty()) return;
  auto written = platform::WriteFileAtomically(file.toStdString(), trend_.Csv());
  if (!written) {
    prompts_.Show(
        Message{TrS("Maintenance1", "エラー"),
                TrS("Maintenance1", "CSVファイルの保存に失敗しました。\n") + file.toStdString(),
                Icon::kError},
        this);
  }
}

}  // namespace ui
