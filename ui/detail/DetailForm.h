// The detail window, "詳細設定": the settings the main window does not show
// (speed, mode, labeler, ribbon width and torques, tension, continuous start
// positions, label, back-feed, peeling, liner take-up, transport speed, the
// sixteen reserved values) and the choice of paper and ribbons that names the
// print energy records. It works on the main window's record and writes into
// it only on "更新"; it never talks to the printer for settings.
//
// Modal over the window that opens it. Window thread only. Every box goes
// through the Prompts given to it.
#pragma once

#include <functional>
#include <memory>

#include <QDialog>

#include "energy/print_energy_table.h"
#include "protocol/setting_data.h"

namespace Ui {
class DetailForm;
}
class QComboBox;

namespace ui {

class FieldBinding;
class Prompts;

// The service windows opened from the tools group (required where the
// window is shown to an operator). Each is shown modally over `owner` on the
// record it is given.
struct DetailTools {
  using Tool = std::function<void(protocol::CSettingData&, QWidget* owner)>;
  Tool counters;  // "カウンタ"
  Tool log;       // "ログ取得"
  Tool firmware;  // "ファームウェア更新"
  // "　抽出カラー　設定"; none: RGBSettingForm on the program folder's files.
  std::function<void(QWidget* owner)> colour;
};

class DetailForm : public QDialog {
  Q_OBJECT

 public:
  DetailForm(protocol::CSettingData& cSettingData,
             const energy::CPrintEnergyTable& cPrintEnergyTable, Prompts& prompts,
             DetailTools tools = {}, QWidget* parent = nullptr);
  ~DetailForm() override;

  // Shows the record: limits, values, the energy selection with its
  // messages. Runs once; showing the window runs it if it has not run.
  void DetailForm_Load();
  // The window into `val` (the energy selection only while each list has a
  // selection).
  void InputValueGet(protocol::CSettingData& val) const;
  // Bounds, decimals and enabled state of the boxes from the field table
  // and val's limits.
  void SetLimitRange(const protocol::CSettingData& val);

  void PrintEnergy_Label_SelectedIndexChanged(int index);
  void Button_OK_Click();
  void Button_Cancel_Click();
  void Button_RGB_Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 public slots:
  // Escape, "閉じる" and the close box: asks first while changes of the
  // operator's wait.
  void reject() override;

 private:
  void ShowValues(const protocol::CSettingData& val);
  void SelectEnergy();
  void FillRibbons(int paper_index);
  void DefaultRibbons();
  void Changed();
  void UpdateOkButton();
  bool SelectionComplete() const;
  void ConnectChanges();

  std::unique_ptr<Ui::DetailForm> ui_;
  std::unique_ptr<FieldBinding> binding_;
  protocol::CSettingData& cSettingData;
  const energy::CPrintEnergyTable& cPrintEnergyTable;
  Prompts& prompts_;
  DetailTools tools_;
  bool loaded_ = false;
  bool loading_ = false;  // values being shown: no change is pending
  bool pending_ = false;
  bool edited_ = false;  // the operator changed something since the last "更新"
};

}  // namespace ui
