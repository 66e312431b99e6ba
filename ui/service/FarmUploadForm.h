// The firmware update window. The operator names the folder of the two
// images (typed, dropped or browsed). Before any traffic with the printer
// the folder is checked, the operator confirms a question that names the
// folder and both images, and enters the detail access code (asked for
// every update, however the detail window was opened). Then, on a worker:
// the printer's settings are read, the printer names the image it takes,
// and that image goes out with a progress window (the printer must not be
// switched off; nothing can be cancelled or closed meanwhile). After the
// update the settings are read again; when they changed, the window offers
// to send the saved ones back.
#pragma once

#include <functional>
#include <memory>

#include <QDialog>
#include <QStringList>

#include "energy/print_energy_table.h"
#include "link/link.h"
#include "link/service.h"
#include "protocol/access_codes.h"
#include "protocol/setting_data.h"
#include "ui/service/access_gate.h"

namespace Ui {
class FarmUploadForm;
}

class QProgressDialog;

namespace ui {

class Prompts;
class WorkerRunner;

class FarmUploadForm : public QDialog {
  Q_OBJECT

 public:
  // `record` is the detail window's (its PrinterName, and the start of the
  // settings read); `table` identifies the energy records of a read;
  // `codes` holds the detail access code an update asks.
  FarmUploadForm(printer_link::Link& link, Prompts& prompts, const protocol::AccessCodes& codes,
                 const protocol::CSettingData& record, const energy::CPrintEnergyTable& table,
                 QWidget* parent);
  ~FarmUploadForm() override;

  void Button_OpenFileSelect_Click();
  bool FileName_DragEnter(bool has_urls);
  void FileName_DragDrop(const QStringList& paths);
  void Button_Update_Click();
  void Button_Cancel_Click();

  bool busy() const;
  // The progress window while the image goes out (null otherwise).
  QProgressDialog* progress() const { return progress_; }
  AccessGate& gate() { return gate_; }
  // Replaces the access code dialog (tests); returns whether the code was right.
  std::function<bool(AccessGate&, QWidget*)> ask_code;

 signals:
  void updateDone();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  bool Confirm(const printer_link::FirmwareImages& images);
  void Progress(std::size_t sent, std::size_t total);
  void CloseProgress();
  // Shows the update's messages and asks whether to send the settings from
  // before it back.
  bool OfferSendBack(const printer_link::FirmwareOutcome& update);
  void Finish(const printer_link::FirmwareOutcome& outcome);

  std::unique_ptr<Ui::FarmUploadForm> ui_;
  printer_link::Link& link_;
  Prompts& prompts_;
  const protocol::CSettingData& record_;
  const energy::CPrintEnergyTable& table_;
  AccessGate gate_;
  WorkerRunner* runner_;
  QProgressDialog* progress_ = nullptr;
  bool sending_ = false;  // an update runs: its progress may show
  bool shown_ = false;    // the update's messages were shown with the question
};

}  // namespace ui
