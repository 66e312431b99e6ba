// Fuzzes the print energy table reader in all generations (Load for versions
// 3 and 2, LoadByOldFormat for the headerless one), and checks that what
// loads cleanly saves to an image that loads back to the same image. Each
// input is also loaded with its checksum set right, so that the record paths
// are reached and not only the checksum refusal.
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

// The checksum Load expects of `bytes`, if it looks like a version 2 or 3 file.
bool FixCheckSum(std::string& bytes) {
  if (bytes.size() < energy::kHeadSize || bytes.compare(0, 3, "eng") != 0) return false;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const int version = data[3] | (data[4] << 8);
  if (version != 2 && version != 3) return false;
  const std::size_t head = version == 2 ? energy::kHeadSizeV2 : energy::kHeadSize;
  const std::size_t record = version == 2 ? energy::kRecordSizeV2 : energy::kRecordSize;
  std::memset(bytes.data() + energy::kCheckSumOffset, 0, 4);
  const std::size_t whole = head + (bytes.size() - head) / record * record;
  std::uint32_t sum = CPrintEnergyTable::Get_CheckSum(data, whole);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[energy::kCheckSumOffset + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
  }
  return true;
}

// Load -> save -> load -> save: the second image equals the first. (The first
// save may differ from the input: names are trimmed and equal names merge.)
void CheckRoundTrip(CPrintEnergyTable& table) {
  auto image = table.MakeImage();
  if (!image) return;
  CPrintEnergyTable again;
  if (again.LoadImage(image.value()) != CPrintEnergyTable::LOAD_OK) std::abort();
  auto image2 = again.MakeImage();
  if (!image2) std::abort();
  CPrintEnergyTable third;
  if (third.LoadImage(image2.value()) != CPrintEnergyTable::LOAD_OK) std::abort();
  auto image3 = third.MakeImage();
  if (!image3 || image3.value() != image2.value()) std::abort();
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
  if (result == CPrintEnergyTable::LOAD_OK) CheckRoundTrip(table);

  std::string fixed(bytes);
  if (FixCheckSum(fixed)) {
    std::unique_ptr<char[]> exact(new char[fixed.size()]);
    std::memcpy(exact.get(), fixed.data(), fixed.size());
    CPrintEnergyTable checked;
    if (checked.LoadImage(std::string_view(exact.get(), fixed.size())) !=
        CPrintEnergyTable::LOAD_OK) {
      std::abort();
    }
    Exercise(checked);
    CheckRoundTrip(checked);
  }

  CPrintEnergyTable old;
  result = old.LoadByOldFormatImage(bytes);
  if (result != CPrintEnergyTable::LOAD_OK && result != CPrintEnergyTable::ESIZE) std::abort();
  Exercise(old);
  return 0;
}
