// The paper and ribbons the detail window offers for a record: the papers of
// the print energy table, the paper the record's two ribbon serial numbers
// name, the ribbons listed under it, and why the choice had to be made up
// where the numbers do not fit the table. The window shows it at opening;
// the test print names the same paper and ribbons.
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "energy/print_energy_table.h"
#include "link/messages.h"
#include "protocol/print_lines.h"
#include "protocol/setting_data.h"

namespace ui {

struct EnergyChoice {
  QStringList papers;                 // the table's paper names, trimmed
  int paper = -1;                     // the paper chosen, -1 none
  QStringList ribbons;                // the chosen paper's ribbons, trimmed (both blocks)
  int ribbon[2] = {-1, -1};           // the ribbon chosen for each print block, -1 none
  std::vector<const char*> problems;  // first lines of the messages, in order
};

// No paper in the table: nothing listed, nothing chosen, no problem.
EnergyChoice ChooseEnergy(const protocol::CSettingData& record,
                          const energy::CPrintEnergyTable& table);

// The messages the window shows for the choice's problems.
std::vector<printer_link::Message> EnergyMessages(const EnergyChoice& choice);

// The chosen names ("" where nothing is chosen).
protocol::EnergyNames ChosenNames(const EnergyChoice& choice);

// The ribbons listed under paper `paper`, trimmed.
QStringList RibbonsOf(const energy::CPrintEnergyTable& table, int paper);

// The ribbon a print block takes when none is named, among `count` listed:
// the first for block 1, the second (else the first) for block 2.
int DefaultRibbon(int block, qsizetype count);

// The matching of a stored name against listed names: the first entry equal
// to it without regard to case, else the first that begins with it; -1 when
// none. Both sides are taken without surrounding blanks.
int MatchListedName(const QStringList& listed, const QString& stored);

}  // namespace ui
