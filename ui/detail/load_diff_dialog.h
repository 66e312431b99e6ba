// Before a loaded setting file replaces the window's settings: a list of
// the settings that differ (label, the window's value, the file's value)
// and the choice to take the file's values over or to keep the window's.
#pragma once

#include <vector>

#include <QDialog>

#include "protocol/setting_diff.h"

class QTableWidget;

namespace ui {

class LoadDiffDialog : public QDialog {
  Q_OBJECT

 public:
  LoadDiffDialog(const std::vector<protocol::SettingDiff>& rows, const QString& file,
                 QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }

 private:
  QTableWidget* table_;
};

// Shows the dialog modally; true when the operator takes the file's values.
// No rows: true without a dialog.
bool ConfirmLoad(const std::vector<protocol::SettingDiff>& rows, const QString& file,
                 QWidget* owner);

}  // namespace ui
