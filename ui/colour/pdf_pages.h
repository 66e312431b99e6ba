// One page of a PDF as an image, for the separation preview: rendered by
// poppler's pdfinfo and pdftoppm (poppler-utils) as child processes, so a
// damaged PDF can crash or hang only them, never the window. Asynchronous:
// the window keeps working while a page renders.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

namespace colour {

class PdfPages : public QObject {
  Q_OBJECT

 public:
  // Resolution of the rendered page: the printer's 300 dots per inch, so a
  // label's page comes out in the printer's pixels.
  static constexpr int kDotsPerInch = 300;
  // A page that takes longer is given up.
  static constexpr int kTimeoutMs = 60000;

  explicit PdfPages(QObject* parent = nullptr);
  ~PdfPages() override;

  // Starts rendering page `page` (from 1) of `file`; ends in Rendered or
  // Failed. A render still running is abandoned first.
  void Render(const QString& file, int page);
  bool busy() const { return process_ != nullptr; }

 signals:
  // `page` clamped to 1..pages.
  void Rendered(const QImage& image, int page, int pages);
  // `detail`: what failed, for the operator's message.
  void Failed(const QString& detail);

 private:
  void Start(const QString& program, const QStringList& arguments);
  void Finished();
  void Abandon();

  enum class Step { kInfo, kPage };
  Step step_ = Step::kInfo;
  QString file_;
  int page_ = 1;
  int pages_ = 0;
  QProcess* process_ = nullptr;
  QTimer timeout_;
};

}  // namespace colour
