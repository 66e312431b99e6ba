#include "ui/service/FarmUploadForm.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

#include "link/workflows.h"
#include "ui/common/prompts.h"
#include "ui/common/worker_runner.h"
#include "ui/service/PasswordForm.h"
#include "ui_FarmUploadForm.h"

namespace ui {

namespace {

// What a settings read brought: the two setting commands it stands for.
std::string Commands(const protocol::CSettingData& record) {
  protocol::CSettingData copy = record;
  return copy.CreateSendData() + copy.CreateExtensionSendData();
}

QString ProgressText(std::size_t sent, std::size_t total) {
  return QStringLiteral(
             "プログラムデータを送信しています。\nプリンターの電源を切らないでください。\n%1 / %2 "
             "バイト")
      .arg(sent)
      .arg(total);
}

// The progress window of an image under way: neither Escape nor its close
// box takes it (and its warning) away before the image is out.
class SteadyProgress : public QProgressDialog {
 public:
  using QProgressDialog::QProgressDialog;

 protected:
  void reject() override {}
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

FarmUploadForm::FarmUploadForm(printer_link::Link& link, Prompts& prompts,
                               const protocol::AccessCodes& codes,
                               const protocol::CSettingData& record,
                               const energy::CPrintEnergyTable& table, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::FarmUploadForm>()),
      link_(link),
      prompts_(prompts),
      record_(record),
      table_(table),
      gate_(codes, protocol::AccessCodeKind::kDetail),
      runner_(new WorkerRunner(this)) {
  ui_->setupUi(this);
  ask_code = EnterCode;
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  ui_->FileName->setAcceptDrops(true);
  ui_->FileName->installEventFilter(this);
  ui_->Button_Update->setDefault(true);
  runner_->SetControls(
      {ui_->FileName, ui_->Button_OpenFileSelect, ui_->Button_Update, ui_->Button_Cancel});
  connect(ui_->Button_OpenFileSelect, &QPushButton::clicked, this,
          &FarmUploadForm::Button_OpenFileSelect_Click);
  connect(ui_->Button_Update, &QPushButton::clicked, this, &FarmUploadForm::Button_Update_Click);
  connect(ui_->Button_Cancel, &QPushButton::clicked, this, &FarmUploadForm::Button_Cancel_Click);
  setFixedSize(sizeHint());
}

FarmUploadForm::~FarmUploadForm() = default;

bool FarmUploadForm::busy() const { return runner_->busy(); }

void FarmUploadForm::Button_OpenFileSelect_Click() {
  const QString folder = prompts_.ExistingFolder(
      QString(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), this);
  if (!folder.isEmpty()) ui_->FileName->setText(folder);
}

bool FarmUploadForm::FileName_DragEnter(bool has_urls) { return has_urls; }

void FarmUploadForm::FileName_DragDrop(const QStringList& paths) {
  if (paths.isEmpty()) return;
  QString path = paths.front();
  const QFileInfo info(path);
  if (info.isFile()) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0) path = path.left(slash);
  }
  ui_->FileName->setText(QFileInfo(path).isDir() ? path : QString());
}

bool FarmUploadForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->FileName && event->type() == QEvent::DragEnter) {
    auto* drag = static_cast<QDragEnterEvent*>(event);
    if (FileName_DragEnter(drag->mimeData()->hasUrls())) {
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    return true;
  }
  if (watched == ui_->FileName && event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls()) paths.append(url.toLocalFile());
    FileName_DragDrop(paths);
    drop->acceptProposedAction();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void FarmUploadForm::Button_Update_Click() {
  if (busy()) return;
  const std::string folder = ui_->FileName->text().toStdString();
  // The folder is checked before the printer is contacted.
  if (auto refused = printer_link::CheckFirmwareFolder(folder)) {
    prompts_.Show(*refused, this);
    return;
  }
  const Message kOtherWork{"エラー",
                           "他の処理がプリンターと通信中です。\n終了してから再度実行してください。",
                           Icon::kError};
  if (WorkerRunner::AnyBusy()) {
    prompts_.Show(kOtherWork, this);
    return;
  }
  // Asked before any traffic: a start request without the image after it
  // would leave the printer waiting for one.
  if (!Confirm(printer_link::FirmwareImagesOf(folder))) return;
  if (!ask_code(gate_, this)) return;

  printer_link::Link* link = &link_;
  const protocol::CSettingData current = record_;
  const energy::CPrintEnergyTable* table = &table_;
  printer_link::FirmwareHooks hooks;  // confirmed above
  hooks.progress = [this](std::size_t sent, std::size_t total) {
    QMetaObject::invokeMethod(this, [this, sent, total] { Progress(sent, total); });
  };
  sending_ = true;
  const bool started = runner_->Run<Result>(
      QString(),
      [link, current, table, folder, hooks] {
        Result result;
        // The settings as they were, to compare with those after the update.
        result.before = printer_link::Recv_Proc(*link, current, *table).record;
        result.firmware = printer_link::UpdateFirmware(*link, current.PrinterName, folder, hooks);
        if (result.firmware.updated && result.before) {
          result.after = printer_link::Recv_Proc(*link, current, *table).record;
        }
        return result;
      },
      [this](Result result) { Finish(std::move(result)); });
  if (!started) {
    sending_ = false;
    prompts_.Show(kOtherWork, this);
  }
}

bool FarmUploadForm::Confirm(const printer_link::FirmwareImages& images) {
  auto image = [](const std::filesystem::path& path, std::uintmax_t size) {
    return "「" + path.filename().string() + "」（" + std::to_string(size) + " バイト）";
  };
  return prompts_.Ask(
      Message{"確認",
              "フォルダー「" + images.folder.string() +
                  "」のファームウェアをプリンターに送信します。\n" +
                  image(images.a, images.a_size) + "と" + image(images.b, images.b_size) +
                  "のうち、プリンターが指定する一方を送信します。\n"
                  "送信中はプリンターの電源を切らないでください。\nよろしいですか？",
              Icon::kWarning},
      this, false);
}

void FarmUploadForm::Progress(std::size_t sent, std::size_t total) {
  if (!sending_) return;
  if (progress_ == nullptr) {
    // Shown once the image starts to go out.
    progress_ = new SteadyProgress(this);
    progress_->setObjectName(QStringLiteral("FirmwareProgress"));
    progress_->setWindowTitle(QStringLiteral("ファームウェア更新"));
    progress_->setCancelButton(nullptr);  // an image half sent cannot be taken back
    progress_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    progress_->show();
  }
  progress_->setMaximum(static_cast<int>(total));
  progress_->setValue(static_cast<int>(sent));
  progress_->setLabelText(ProgressText(sent, total));
}

void FarmUploadForm::Finish(Result result) {
  sending_ = false;
  if (progress_ != nullptr) {
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
  prompts_.ShowAll(result.firmware.messages, this);
  if (result.before && result.after && Commands(*result.before) != Commands(*result.after)) {
    const bool send =
        prompts_.Ask(Message{"確認",
                             "ファームウェア更新によりプリンターの設定が変わりました。\n"
                             "更新前の設定をプリンターに送信しますか？",
                             Icon::kWarning},
                     this, true);
    if (send) {
      SendBack(*result.before);
      return;
    }
  }
  emit updateDone();
}

void FarmUploadForm::SendBack(protocol::CSettingData settings) {
  printer_link::Link* link = &link_;
  const energy::CPrintEnergyTable* table = &table_;
  runner_->Run<printer_link::SendOutcome>(
      QString(),
      [link, table, settings]() mutable { return printer_link::Send(*link, settings, *table); },
      [this](printer_link::SendOutcome outcome) {
        prompts_.ShowAll(outcome.messages, this);
        emit updateDone();
      });
}

void FarmUploadForm::Button_Cancel_Click() { reject(); }

void FarmUploadForm::reject() {
  if (busy()) return;  // never while the image goes out
  QDialog::reject();
}

}  // namespace ui
