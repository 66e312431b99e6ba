#include "ui/service/FarmUploadForm.h"

#include <QApplication>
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
#include "ui/common/texts.h"
#include "ui/common/worker_runner.h"
#include "ui/service/PasswordForm.h"
#include "ui_FarmUploadForm.h"

namespace ui {

namespace {

QString ProgressText(std::size_t sent, std::size_t total) {
  return Tr("FarmUploadForm",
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
  // hide() passes through neither of these overrides, so Finish can still take the window down.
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

// Defined here because unique_ptr needs the complete Ui::FarmUploadForm to delete it, and the
// header only declares that type.
FarmUploadForm::~FarmUploadForm() = default;

bool FarmUploadForm::busy() const { return runner_->busy(); }

void FarmUploadForm::Button_OpenFileSelect_Click() {
  const QString folder = prompts_.ExistingFolder(
      QString(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), this);
  // An empty answer leaves the folder already entered in place.
  if (!folder.isEmpty()) ui_->FileName->setText(folder);
}

// Accepts whatever carries URLs; whether the path is usable is decided at the drop.
bool FarmUploadForm::FileName_DragEnter(bool has_urls) { return has_urls; }

// Only the first path counts. A dropped file stands for its folder, so D:/fw/image.bin enters
// D:/fw; a path that turns out not to be a folder clears the field.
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

// Returning true keeps the event from the field, which would otherwise apply its own drop
// handling; everything else goes on to QDialog.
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
    // toLocalFile() is empty for a URL that is not a local file; if that one comes first,
    // FileName_DragDrop clears the field.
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
  const Message kOtherWork = printer_link::ErrorMessage(printer_link::kLinkBusyCode,
                                                        platform::Tr(printer_link::kLinkBusyText));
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
  // Asked on the window thread; the worker waits for the answer.
  hooks.send_back = [this](const printer_link::FirmwareOutcome& update) {
    bool yes = false;
    QMetaObject::invokeMethod(
        this, [this, &update, &yes] { yes = OfferSendBack(update); }, Qt::BlockingQueuedConnection);
    return yes;
  };
  sending_ = true;
  shown_ = false;
  const bool started = runner_->Run<printer_link::FirmwareOutcome>(
      QString(),
      [link, current, table, folder, hooks] {
        return printer_link::UpdateFirmwareKeepingSettings(*link, current, *table, folder, hooks);
      },
      [this](printer_link::FirmwareOutcome outcome) { Finish(std::move(outcome)); });
  if (!started) {
    sending_ = false;
    prompts_.Show(kOtherWork, this);
  }
}

bool FarmUploadForm::Confirm(const printer_link::FirmwareImages& images) {
  auto image = [](const std::filesystem::path& path, std::uintmax_t size) {
    return Tr("FarmUploadForm", "「%1」（%2 バイト）")
        .arg(QString::fromStdString(path.filename().string()))
        .arg(size);
  };
  return prompts_.Ask(
      Message{TrS("FarmUploadForm", "確認"),
              S(Tr("FarmUploadForm",
                   "フォルダー「%1」のファームウェアをプリンターに送信します。\n"
                   "%2と%3のうち、プリンターが指定する一方を送信します。\n"
                   "送信中はプリンターの電源を切らないでください。\nよろしいですか？")
                    .arg(QString::fromStdString(images.folder.string()),
                         image(images.a, images.a_size), image(images.b, images.b_size))),
              Icon::kWarning},
      this, false);
}

void FarmUploadForm::Progress(std::size_t sent, std::size_t total) {
  if (!sending_) return;
  if (progress_ == nullptr) {
    // Shown once the image starts to go out.
    progress_ = new SteadyProgress(this);
    progress_->setObjectName(QStringLiteral("FirmwareProgress"));
    progress_->setWindowTitle(Tr("FarmUploadForm", "ファームウェア更新"));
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

void FarmUploadForm::CloseProgress() {
  sending_ = false;
  if (progress_ != nullptr) {
    progress_->hide();
    progress_->deleteLater();
    progress_ = nullptr;
  }
}

bool FarmUploadForm::OfferSendBack(const printer_link::FirmwareOutcome& update) {
  CloseProgress();
  prompts_.ShowAll(update.messages, this);
  shown_ = true;
  // The worker waits for this answer: no busy cursor over the question.
  QApplication::restoreOverrideCursor();
  const bool send =
      prompts_.Ask(Message{TrS("FarmUploadForm", "確認"),
                           TrS("FarmUploadForm",
                               "ファームウェア更新によりプリンターの設定が変わりました。\n"
                               "更新前の設定をプリンターに送信しますか？"),
                           Icon::kWarning},
                   this, true);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  return send;
}

void FarmUploadForm::Finish(const printer_link::FirmwareOutcome& outcome) {
  CloseProgress();
  if (!shown_) prompts_.ShowAll(outcome.messages, this);
  if (outcome.sent_back) prompts_.ShowAll(outcome.sent_back->messages, this);
  emit updateDone();
}

// Goes through reject() so that the busy check there applies.
void FarmUploadForm::Button_Cancel_Click() { reject(); }

// The Cancel button, Escape and the close box all end up here, so one check covers them.
void FarmUploadForm::reject() {
  if (busy()) return;  // never while the image goes out
  QDialog::reject();
}

}  // namespace ui
