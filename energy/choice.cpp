#include "energy/choice.h"

#include "platform/text.h"

namespace energy {

namespace {

// The lower-case form of the letters the table's code page has in two
// cases; every other character stays.
char32_t Lower(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'\u0391' && c <= U'\u03A9' && c != U'\u03A2') ||
      (c >= U'\u0410' && c <= U'\u042F')) {
    return c + 0x20;
  }
  if (c >= U'\uFF21' && c <= U'\uFF3A') return c + 0x20;  // full-width Latin
  if (c >= U'\u2160' && c <= U'\u216F') return c + 0x10;  // Roman numerals
  if (c == U'\u0401') return U'\u0451';                   // Ё
  return c;
}

// `utf8` without surrounding blanks, its letters lowered; bytes that are
// not UTF-8 stay as they are.
std::string Folded(std::string_view utf8) {
  const std::string_view text = platform::TrimWhiteSpace(utf8);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80          ? 1
                               : (byte >> 5) == 0x6 ? 2
                               : (byte >> 4) == 0xE ? 3
                                                    : 0;
    if (length == 0 || i + length > text.size()) {
      out += text[i++];
      continue;
    }
    char32_t c = length == 1 ? byte : length == 2 ? (byte & 0x1F) : (byte & 0x0F);
    bool valid = true;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = valid && (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t lower = valid ? Lower(c) : c;
    if (!valid || lower == c) {
      out.append(text.substr(i, length));
    } else if (lower < 0x80) {
      out += static_cast<char>(lower);
    } else if (lower < 0x800) {
      out += static_cast<char>(0xC0 | (lower >> 6));
      out += static_cast<char>(0x80 | (lower & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (lower >> 12));
      out += static_cast<char>(0x80 | ((lower >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (lower & 0x3F));
    }
    i += length;
  }
  return out;
}

std::vector<std::string> RibbonNames(const PrintEnergyDataListPtr& records) {
  std::vector<std::string> names;
  for (std::size_t i = 0; records && i < records->size(); ++i) {
    names.push_back((*records)[i]->RibbonName);
  }
  return names;
}

}  // namespace

int MatchListedName(const std::vector<std::string>& listed, std::string_view stored) {
  const std::string name = Folded(stored);
  std::vector<std::string> folded;
  for (const std::string& entry : listed) folded.push_back(Folded(entry));
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (folded[i] == name) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (folded[i].starts_with(name)) return static_cast<int>(i);
  }
  return -1;
}

EnergyChoice ChooseEnergy(const CPrintEnergyTable& table, const std::uint32_t (&serials)[2]) {
  EnergyChoice choice;
  PrintEnergyDataPtr records[2];
  for (int block = 0; block < 2; ++block) {
    if (serials[block] != 0) records[block] = table.GetPrintEnergyData(serials[block]);
  }
  const bool found = records[0] != nullptr && records[1] != nullptr;
  if (serials[0] == 0 || serials[1] == 0) {
    choice.problems.push_back(ChoiceProblem::kNotSet);
  } else if (!found) {
    choice.problems.push_back(ChoiceProblem::kNoRecord);
  } else if (platform::TrimWhiteSpace(records[0]->PaperName) !=
             platform::TrimWhiteSpace(records[1]->PaperName)) {
    choice.problems.push_back(ChoiceProblem::kNoRibbon);
  } else {
    std::vector<std::string> papers;
    for (int i = 0; i < table.GetPaperNameListCount(); ++i) {
      papers.push_back(table.GetPaperName(i).value_or(""));
    }
    choice.paper = MatchListedName(papers, records[0]->PaperName);
    if (choice.paper < 0) choice.problems.push_back(ChoiceProblem::kNoLabel);
  }
  if (!found) return choice;

  const PrintEnergyDataListPtr in_paper = choice.paper >= 0 ? table.Get(choice.paper) : nullptr;
  const std::vector<std::string> listed = RibbonNames(in_paper);
  for (int block = 0; block < 2; ++block) {
    // The very record, where the paper lists it under its own name, before
    // another record whose ribbon has the same name.
    const std::string ribbon = Folded(records[block]->RibbonName);
    int& chosen = choice.ribbons[block];
    for (std::size_t i = 0; in_paper && i < in_paper->size(); ++i) {
      const auto& record = (*in_paper)[i];
      if (record->SerialNumber == records[block]->SerialNumber &&
          Folded(record->RibbonName) == ribbon) {
        chosen = static_cast<int>(i);
        break;
      }
    }
    if (chosen < 0) chosen = MatchListedName(listed, records[block]->RibbonName);
  }
  choice.ribbons_found = choice.ribbons[0] >= 0 && choice.ribbons[1] >= 0;
  if (!choice.ribbons_found) choice.problems.push_back(ChoiceProblem::kNoRibbon);
  return choice;
}

}  // namespace energy
