// Fuzzes the print energy table reader in all generations (Load for versions
// 3 and 2, LoadByOldFormat for the headerless one), and checks that what
// loads cleanly saves to an image that loads back to the same image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "energy/print_energy_table.h"

namespace {

using energy::CPrintEnergyTable;

void Exercise(CPrintEnergyTable& table) {
  // Lookups and the grid on whatever was loaded.
  for (int p = 0; p < table.GetPaperNameListCount() && p < 4; ++p) {
    auto list = table.Get(p);
    if (list->empty()) continue;
    const auto& first = *list->front();
    table.FindTable({first.HighCont, first.HighCont}, {first.MediumCont, first.MediumCont},
                    {first.LowCont, first.LowCont}, {first.ReserveCont, first.ReserveCont});
    table.GetPrintEnergyData(first.SerialNumber);
    for (int column = 0; column < 25; ++column) table.GetValue(p, 0, column);
    energy::Grid rows;
    table.Get(rows, *table.GetPaperName(p));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that ASan sees any read past the end.
  std::unique_ptr<char[]> copy(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(copy.get(), data, size);
  std::string_view bytes(copy.get(), size);

  CPrintEnergyTable table;
  std::int32_t result = table.LoadImage(bytes);
  if (result < CPrintEnergyTable::LOAD_OK || result > CPrintEnergyTable::ECHECKSUM) std::abort();
  Exercise(table);
  if (result == CPrintEnergyTable::LOAD_OK) {
    auto image = table.MakeImage();
    if (image) {
      CPrintEnergyTable again;
      if (again.LoadImage(image.value()) != CPrintEnergyTable::LOAD_OK) std::abort();
      auto image2 = again.MakeImage();
      if (!image2 || image2.value() != image.value()) std::abort();
    }
  }

  CPrintEnergyTable old;
  result = old.LoadByOldFormatImage(bytes);
  if (result != CPrintEnergyTable::LOAD_OK && result != CPrintEnergyTable::ESIZE) std::abort();
  Exercise(old);
  return 0;
}
