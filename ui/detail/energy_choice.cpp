#include "ui/detail/energy_choice.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "energy/choice.h"
#include "platform/text.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"

namespace ui {
namespace {

constexpr char kSecondLine[] =
    QT_TRANSLATE_NOOP("DetailForm", "\n使用ラベルと使用リボンを設定してください。");
constexpr char kNotSet[] = QT_TRANSLATE_NOOP("DetailForm", "使用ラベル／リボンが未設定です。");
constexpr char kNoRecord[] =
    QT_TRANSLATE_NOOP("DetailForm", "一致する使用ラベル／リボンがありません。");
constexpr char kNoRibbon[] = QT_TRANSLATE_NOOP("DetailForm", "一致するリボンがありません。");
constexpr char kNoLabel[] = QT_TRANSLATE_NOOP("DetailForm", "一致する使用ラベルがありません。");

QString Trimmed(const std::string& text) { return Q(std::string(platform::TrimWhiteSpace(text))); }

}  // namespace

int MatchListedName(const QStringList& listed, const QString& stored) {
  std::vector<std::string> names;
  for (const QString& name : listed) names.push_back(S(name));
  return energy::MatchListedName(names, S(stored));
}

QStringList RibbonsOf(const energy::CPrintEnergyTable& table, int paper) {
  QStringList ribbons;
  const energy::PrintEnergyDataListPtr records = table.Get(paper);
  for (std::size_t i = 0; records && i < records->size(); ++i) {
    ribbons << Trimmed((*records)[i]->RibbonName);
  }
  return ribbons;
}

int DefaultRibbon(int block, qsizetype count) {
  if (count <= 0) return -1;
  return block == 1 && count >= 2 ? 1 : 0;
}

EnergyChoice ChooseEnergy(const protocol::CSettingData& record,
                          const energy::CPrintEnergyTable& table) {
  EnergyChoice choice;
  for (int i = 0; i < table.GetPaperNameListCount(); ++i) {
    choice.papers << Trimmed(table.GetPaperName(i).value_or(""));
  }
  if (choice.papers.isEmpty()) return choice;

  // The rule is energy/'s; this only puts it into the lists' terms.
  const energy::EnergyChoice rule =
      energy::ChooseEnergy(table, {record.RibbonType_Head1, record.RibbonType_Head2});
  choice.paper = rule.paper;
  if (rule.paper >= 0) choice.ribbons = RibbonsOf(table, rule.paper);
  for (int block = 0; block < 2; ++block) {
    choice.ribbon[block] =
        rule.ribbons_found ? rule.ribbons[block] : DefaultRibbon(block, choice.ribbons.size());
  }
  for (const energy::ChoiceProblem problem : rule.problems) {
    switch (problem) {
      case energy::ChoiceProblem::kNotSet:
        choice.problems.push_back(kNotSet);
        break;
      case energy::ChoiceProblem::kNoRecord:
        choice.problems.push_back(kNoRecord);
        break;
      case energy::ChoiceProblem::kNoRibbon:
        choice.problems.push_back(kNoRibbon);
        break;
      case energy::ChoiceProblem::kNoLabel:
        choice.problems.push_back(kNoLabel);
        break;
    }
  }
  return choice;
}

std::vector<printer_link::Message> EnergyMessages(const EnergyChoice& choice) {
  std::vector<printer_link::Message> messages;
  for (const char* first : choice.problems) {
    messages.push_back({TrS("DetailForm", "エラー"),
                        TrS("DetailForm", first) + TrS("DetailForm", kSecondLine), Icon::kError});
  }
  return messages;
}

protocol::EnergyNames ChosenNames(const EnergyChoice& choice) {
  auto at = [](const QStringList& list, int index) {
    return index >= 0 && index < list.size() ? S(list[index]) : std::string();
  };
  protocol::EnergyNames names;
  names.paper = at(choice.papers, choice.paper);
  names.ribbons[0] = at(choice.ribbons, choice.ribbon[0]);
  names.ribbons[1] = at(choice.ribbons, choice.ribbon[1]);
  return names;
}

}  // namespace ui
