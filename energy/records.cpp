#include "energy/records.h"

#include <algorithm>

namespace energy {
namespace {

// Bytes 0x34 0x12 give 0x1234.
std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetU16(p)); }
std::uint32_t GetU32(const std::uint8_t* p) {
  // Widened before shifting, because a top byte of 0x80 or more shifted by 24 would not fit in a
  // signed int.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Takes five 16-bit values, so consecutive sets lie 10 bytes apart.
EnergySet GetSet(const std::uint8_t* p) {
  EnergySet set{};
  for (std::size_t i = 0; i < set.size(); ++i) set[i] = GetI16(p + 2 * i);
  return set;
}
void PutSet(std::uint8_t* p, const EnergySet& set) {
  for (std::size_t i = 0; i < set.size(); ++i)
    PutU16(p + 2 * i, static_cast<std::uint16_t>(set[i]));
}

template <std::size_t N>
std::array<char, N> GetText(const std::uint8_t* p) {
  std::array<char, N> text{};
  // Copies all N bytes, including those after a zero, so the text may have no terminator.
  std::copy_n(p, N, reinterpret_cast<std::uint8_t*>(text.data()));
  return text;
}
template <std::size_t N>
void PutText(std::uint8_t* p, const std::array<char, N>& text) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), N, p);
}

}  // namespace

PrintEnergyHead ReadHead(const std::uint8_t* bytes) {
  PrintEnergyHead head;
  head.VersionStr = GetText<3>(bytes);
  head.VersionNum = GetI16(bytes + 3);
  head.Revision = GetU32(bytes + 5);
  head.SerialNumberMax = GetU32(bytes + 9);
  head.CheckSum = GetU32(bytes + kCheckSumOffset);
  return head;
}

void WriteHead(const PrintEnergyHead& head, std::uint8_t* out) {
  // Clears the bytes that no field covers; it has to run before the fields are written.
  std::fill_n(out, kHeadSize, std::uint8_t{0});
  PutText(out, head.VersionStr);
  PutU16(out + 3, static_cast<std::uint16_t>(head.VersionNum));
  PutU32(out + 5, head.Revision);
  PutU32(out + 9, head.SerialNumberMax);
  PutU32(out + kCheckSumOffset, head.CheckSum);
}

namespace {

// Where the fields of a record lie; version 2 is bytes 0 to 103 of version 3.
constexpr std::size_t kSerialNumberAt = 0;
constexpr std::size_t kPaperNameAt = 4;
constexpr std::size_t kRibbonNameAt = 24;
constexpr std::size_t kHighContAt = 74;
constexpr std::size_t kMediumContAt = 84;
constexpr std::size_t kLowContAt = 94;
constexpr std::size_t kReserveContAt = 104;

// The fields both versions share.
template <typename Record>
void ReadSharedFields(const std::uint8_t* bytes, Record& record) {
  record.SerialNumber = GetU32(bytes + kSerialNumberAt);
  record.PaperName = GetText<kPaperNameBytes>(bytes + kPaperNameAt);
  record.RibbonName = GetText<kRibbonNameBytes>(bytes + kRibbonNameAt);
  record.HighCont = GetSet(bytes + kHighContAt);
  record.MediumCont = GetSet(bytes + kMediumContAt);
  record.LowCont = GetSet(bytes + kLowContAt);
}

}  // namespace

PrintEnergyData ReadRecord(const std::uint8_t* bytes) {
  PrintEnergyData record;
  ReadSharedFields(bytes, record);
  record.ReserveCont = GetSet(bytes + kReserveContAt);
  return record;
}

void WriteRecord(const PrintEnergyData& record, std::uint8_t* out) {
  std::fill_n(out, kRecordSize, std::uint8_t{0});
  PutU32(out + kSerialNumberAt, record.SerialNumber);
  PutText(out + kPaperNameAt, record.PaperName);
  PutText(out + kRibbonNameAt, record.RibbonName);
  PutSet(out + kHighContAt, record.HighCont);
  PutSet(out + kMediumContAt, record.MediumCont);
  PutSet(out + kLowContAt, record.LowCont);
  PutSet(out + kReserveContAt, record.ReserveCont);
}

PrintEnergyDataByOldFormat ReadRecordV2(const std::uint8_t* bytes) {
  PrintEnergyDataByOldFormat record;
  ReadSharedFields(bytes, record);
  return record;
}

PrintEnergyDataByOld ReadOldRecord(const std::uint8_t* bytes) {
  PrintEnergyDataByOld record;
  record.PaperName = GetText<kPaperNameBytes>(bytes);
  for (std::size_t head = 0; head < 2; ++head) {
    record.HighCont[head] = GetSet(bytes + 40 + 10 * head);
    // This layout stores the low energies before the medium ones, unlike the newer records. Both
    // print blocks of a set lie side by side: MediumCont for block index 1 starts at 80 + 10 = 90.
    record.LowCont[head] = GetSet(bytes + 60 + 10 * head);
    record.MediumCont[head] = GetSet(bytes + 80 + 10 * head);
  }
  return record;
}

PrintEnergyData ToVersion3(const PrintEnergyDataByOldFormat& record) {
  PrintEnergyData out;
  out.SerialNumber = record.SerialNumber;
  out.PaperName = record.PaperName;
  out.RibbonName = record.RibbonName;
  out.HighCont = record.HighCont;
  out.MediumCont = record.MediumCont;
  out.LowCont = record.LowCont;
  // The source record has no reserve energies, so they are set to zero.
  out.ReserveCont = EnergySet{};
  return out;
}

}  // namespace energy
