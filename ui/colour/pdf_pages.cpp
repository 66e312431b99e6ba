#include "ui/colour/pdf_pages.h"

#include <algorithm>

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "ui/common/texts.h"

namespace colour {

PdfPages::PdfPages(QObject* parent) : QObject(parent) {
  timeout_.setSingleShot(true);
  timeout_.setInterval(kTimeoutMs);
  connect(&timeout_, &QTimer::timeout, this, [this] {
    Abandon();
    emit Failed(ui::Tr("PdfPages", "時間内に終わりませんでした。"));
  });
}

PdfPages::~PdfPages() { Abandon(); }

void PdfPages::Abandon() {
  timeout_.stop();
  if (process_ == nullptr) return;
  QProcess* process = std::exchange(process_, nullptr);
  // Disconnected before the kill, because the dying process would otherwise signal its end and
  // Finished would report a render that was given up.
  process->disconnect(this);
  process->kill();
  process->waitForFinished(1000);
  delete process;
}

void PdfPages::Render(const QString& file, int page) {
  Abandon();
  // An absolute path never reads as an option of the tools.
  file_ = QFileInfo(file).absoluteFilePath();
  // Only the lower bound can be applied here; the upper one waits for the page count.
  page_ = std::max(1, page);
  step_ = Step::kInfo;
  Start(QStringLiteral("pdfinfo"), {file_});
}

void PdfPages::Start(const QString& program, const QStringList& arguments) {
  const QString executable = QStandardPaths::findExecutable(program);
  if (executable.isEmpty()) {
    // Queued, so that Failed never arrives inside Render.
    QMetaObject::invokeMethod(
        this,
        [this, program] {
          emit Failed(
              ui::Tr("PdfPages", "%1 が見つかりません（poppler-utils が必要です）。").arg(program));
        },
        Qt::QueuedConnection);
    return;
  }
  process_ = new QProcess(this);
  process_->setProgram(executable);
  process_->setArguments(arguments);
  connect(process_, &QProcess::finished, this, &PdfPages::Finished);
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Finished();
  });
  timeout_.start();
  process_->start(QIODevice::ReadOnly);
}

void PdfPages::Finished() {
  if (process_ == nullptr) return;
  timeout_.stop();
  QProcess* process = std::exchange(process_, nullptr);
  process->disconnect(this);
  const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0 &&
                  process->error() != QProcess::FailedToStart;
  const QByteArray out = process->readAllStandardOutput();
  const QString err = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
  process->deleteLater();
  if (!ok) {
    emit Failed(err.isEmpty() ? ui::Tr("PdfPages", "PDF として読めませんでした。")
                              : err.section(u'\n', 0, 0));
    return;
  }
  if (step_ == Step::kInfo) {
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s*(\\d+)"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(out));
    pages_ = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    if (pages_ <= 0) {
      emit Failed(ui::Tr("PdfPages", "ページがありません。"));
      return;
    }
    page_ = std::min(page_, pages_);
    step_ = Step::kPage;
    const QString number = QString::number(page_);
    Start(QStringLiteral("pdftoppm"),
          {QStringLiteral("-f"), number, QStringLiteral("-l"), number, QStringLiteral("-r"),
           QString::number(kDotsPerInch), QStringLiteral("-png"), QStringLiteral("-singlefile"),
           file_});
    return;
  }
  QImage image = QImage::fromData(out, "PNG");
  if (image.isNull()) {
    emit Failed(ui::Tr("PdfPages", "ページを画像にできませんでした。"));
    return;
  }
  emit Rendered(image, page_, pages_);
}

}  // namespace colour
