#include "ui/detail/energy_choice.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text.h"
#include "ui/common/prompts.h"

namespace ui {
namespace {

constexpr char kSecondLine[] = "\n使用ラベルと使用リボンを設定してください。";
constexpr char kNotSet[] = "使用ラベル／リボンが未設定です。";
constexpr char kNoRecord[] = "一致する使用ラベル／リボンがありません。";
constexpr char kNoRibbon[] = "一致するリボンがありません。";
constexpr char kNoLabel[] = "一致する使用ラベルがありません。";

QString Trimmed(const std::string& text) { return Q(std::string(platform::TrimWhiteSpace(text))); }

}  // namespace

int MatchListedName(const QStringList& listed, const QString& stored) {
  const QString name = Trimmed(S(stored));
  for (int i = 0; i < listed.size(); ++i) {
    if (Trimmed(S(listed[i])).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  for (int i = 0; i < listed.size(); ++i) {
    if (Trimmed(S(listed[i])).startsWith(name, Qt::CaseInsensitive)) return i;
  }
  return -1;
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

  const std::uint32_t serials[2] = {record.RibbonType_Head1, record.RibbonType_Head2};
  energy::PrintEnergyDataPtr records[2];
  for (int block = 0; block < 2; ++block) {
    if (serials[block] != 0) records[block] = table.GetPrintEnergyData(serials[block]);
  }
  const bool found = records[0] != nullptr && records[1] != nullptr;
  int position = 0;
  if (serials[0] == 0 || serials[1] == 0) {
    choice.problems.push_back(kNotSet);
  } else if (!found) {
    choice.problems.push_back(kNoRecord);
  } else if (platform::TrimWhiteSpace(records[0]->PaperName) !=
             platform::TrimWhiteSpace(records[1]->PaperName)) {
    choice.problems.push_back(kNoRibbon);
  } else {
    position = MatchListedName(choice.papers, Q(records[0]->PaperName));
    if (position < 0) choice.problems.push_back(kNoLabel);
  }
  choice.paper = position;
  if (position >= 0) choice.ribbons = RibbonsOf(table, position);

  const auto defaults = [&choice] {
    for (int block = 0; block < 2; ++block) {
      choice.ribbon[block] = DefaultRibbon(block, choice.ribbons.size());
    }
  };
  if (!found) {
    defaults();
    return choice;
  }
  const energy::PrintEnergyDataListPtr in_paper = position >= 0 ? table.Get(position) : nullptr;
  int chosen[2] = {-1, -1};
  for (int block = 0; block < 2; ++block) {
    // The very record, where the paper lists it under its own name, before
    // another record whose ribbon has the same name.
    const QString ribbon = Trimmed(records[block]->RibbonName);
    for (std::size_t i = 0; in_paper && i < in_paper->size(); ++i) {
      const auto& listed = (*in_paper)[i];
      if (listed->SerialNumber == records[block]->SerialNumber &&
          Trimmed(listed->RibbonName).compare(ribbon, Qt::CaseInsensitive) == 0) {
        chosen[block] = static_cast<int>(i);
        break;
      }
    }
    if (chosen[block] < 0) chosen[block] = MatchListedName(choice.ribbons, ribbon);
  }
  if (chosen[0] < 0 || chosen[1] < 0) {
    defaults();
    choice.problems.push_back(kNoRibbon);
  } else {
    choice.ribbon[0] = chosen[0];
    choice.ribbon[1] = chosen[1];
  }
  return choice;
}

std::vector<printer_link::Message> EnergyMessages(const EnergyChoice& choice) {
  std::vector<printer_link::Message> messages;
  for (const char* first : choice.problems) {
    messages.push_back({"エラー", std::string(first) + kSecondLine, Icon::kError});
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
