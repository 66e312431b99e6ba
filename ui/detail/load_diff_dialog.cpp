#include "ui/detail/load_diff_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/common/texts.h"

namespace ui {

LoadDiffDialog::LoadDiffDialog(const std::vector<protocol::SettingDiff>& rows, const QString& file,
                               QWidget* parent)
    : QDialog(parent), table_(new QTableWidget(static_cast<int>(rows.size()), 3, this)) {
  setObjectName(QStringLiteral("LoadDiffDialog"));
  setWindowTitle(Tr("LoadDiffDialog", "読込内容の確認"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(Tr("LoadDiffDialog",
                             "「%1」の値は、次の設定で現在の値と異なります。\n"
                             "ファイルの値を読み込みますか？")
                              .arg(QFileInfo(file).fileName()),
                          this);
  layout->addWidget(text);

  table_->setObjectName(QStringLiteral("DiffTable"));
  table_->setAccessibleName(Tr("LoadDiffDialog", "異なる設定"));
  table_->setHorizontalHeaderLabels({Tr("LoadDiffDialog", "設定項目"),
                                     Tr("LoadDiffDialog", "現在の値"),
                                     Tr("LoadDiffDialog", "ファイルの値")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const protocol::SettingDiff& diff = rows[static_cast<std::size_t>(row)];
    int column = 0;
    for (const std::string* cell : {&diff.label, &diff.first, &diff.second}) {
      auto* item = new QTableWidgetItem(QString::fromStdString(*cell));
      if (column > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(row, column++, item);
    }
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setMinimumWidth(table_->horizontalHeader()->length() + 40);
  layout->addWidget(table_);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* take =
      buttons->addButton(Tr("LoadDiffDialog", "読み込む"), QDialogButtonBox::AcceptRole);
  take->setObjectName(QStringLiteral("Button_Take"));
  QPushButton* keep =
      buttons->addButton(Tr("LoadDiffDialog", "キャンセル"), QDialogButtonBox::RejectRole);
  keep->setObjectName(QStringLiteral("Button_Keep"));
  keep->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool ConfirmLoad(const std::vector<protocol::SettingDiff>& rows, const QString& file,
                 QWidget* owner) {
  if (rows.empty()) return true;
  LoadDiffDialog dialog(rows, file, owner);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace ui
