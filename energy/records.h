// Byte images of the print energy table file in its three generations, and
// their little-endian encoding. Every multi-byte number is little-endian on
// every host; names are code page 932 bytes padded with zero bytes (a name
// that fills its field has no terminating zero).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace energy {

using EnergySet = std::array<std::int16_t, 5>;  // one energy set, elements 0 to 4

inline constexpr std::size_t kPaperNameBytes = 20;   // PaperName field
inline constexpr std::size_t kRibbonNameBytes = 40;  // RibbonName field

inline constexpr std::size_t kHeadSize = 114;       // header, version 3
inline constexpr std::size_t kHeadSizeV2 = 104;     // header, version 2
inline constexpr std::size_t kRecordSize = 114;     // record, version 3
inline constexpr std::size_t kRecordSizeV2 = 104;   // record, version 2
inline constexpr std::size_t kOldRecordSize = 100;  // record of the headerless generation
inline constexpr std::size_t kOldRecordCount = 20;
inline constexpr std::size_t kOldFileSize = kOldRecordSize * kOldRecordCount;  // 2000
inline constexpr std::size_t kCheckSumOffset = 13;
// The largest table Load accepts: 2^20 records (about 120 MB). The format has
// no record count; the setting commands name records by numbers up to 9999,
// so a larger file is no table a printer can use, and refusing it keeps a
// device or a runaway file from filling the memory.
inline constexpr std::size_t kMaxRecords = std::size_t{1} << 20;
inline constexpr std::size_t kMaxFileBytes = kHeadSize + kMaxRecords * kRecordSize;

// File header (version 3: 114 bytes; version 2: the same first 17 bytes, 104 in all).
//   0   3  VersionStr       "eng", no terminator
//   3   2  VersionNum       int16: 3 (version 2 files hold 2)
//   5   4  Revision         uint32: revision of the table's contents
//   9   4  SerialNumberMax  uint32: highest serial number handed out
//  13   4  checksum         uint32: byte sum of header (this field as zeros) and records
//  17  97  reserved         zero (87 bytes in version 2)
struct PrintEnergyHead {
  std::array<char, 3> VersionStr{};
  std::int16_t VersionNum = 0;
  std::uint32_t Revision = 0;
  std::uint32_t SerialNumberMax = 0;
  std::uint32_t CheckSum = 0;
};

// Record, version 3 (114 bytes), one per paper and ribbon pair.
//   0   4  SerialNumber  uint32, unique within the file; 0 = not yet numbered
//   4  20  PaperName     CP932 text
//  24  40  RibbonName    CP932 text
//  64  10  reserved      zero
//  74  10  HighCont      int16[5]
//  84  10  MediumCont    int16[5]
//  94  10  LowCont       int16[5]
// 104  10  ReserveCont   int16[5]
struct PrintEnergyData {
  std::uint32_t SerialNumber = 0;
  std::array<char, kPaperNameBytes> PaperName{};
  std::array<char, kRibbonNameBytes> RibbonName{};
  EnergySet HighCont{};
  EnergySet MediumCont{};
  EnergySet LowCont{};
  EnergySet ReserveCont{};
};

// Record, version 2 (104 bytes): bytes 0 to 103 of the version 3 record, no ReserveCont.
struct PrintEnergyDataByOldFormat {
  std::uint32_t SerialNumber = 0;
  std::array<char, kPaperNameBytes> PaperName{};
  std::array<char, kRibbonNameBytes> RibbonName{};
  EnergySet HighCont{};
  EnergySet MediumCont{};
  EnergySet LowCont{};
};

// Record of the headerless generation (100 bytes), one paper with both print
// blocks. Note the order High, Low, Medium.
//   0  20  paper name (CP932 text)
//  20  20  not read
//  40  20  HighCont    int16[5] print block 1, int16[5] print block 2
//  60  20  LowCont     likewise
//  80  20  MediumCont  likewise
struct PrintEnergyDataByOld {
  std::array<char, kPaperNameBytes> PaperName{};
  std::array<EnergySet, 2> HighCont{};  // [0] print block 1, [1] print block 2
  std::array<EnergySet, 2> LowCont{};
  std::array<EnergySet, 2> MediumCont{};
};

// Decoders read exactly the size of their image from `bytes`; encoders write
// exactly that many bytes (reserved bytes zero).
PrintEnergyHead ReadHead(const std::uint8_t* bytes);             // 17 bytes read of either header
void WriteHead(const PrintEnergyHead& head, std::uint8_t* out);  // 114 bytes
PrintEnergyData ReadRecord(const std::uint8_t* bytes);           // 114 bytes
void WriteRecord(const PrintEnergyData& record, std::uint8_t* out);  // 114 bytes
PrintEnergyDataByOldFormat ReadRecordV2(const std::uint8_t* bytes);  // 104 bytes
PrintEnergyDataByOld ReadOldRecord(const std::uint8_t* bytes);       // 100 bytes

// Version 2 to version 3: fields copied unchanged, ReserveCont five zeros.
PrintEnergyData ToVersion3(const PrintEnergyDataByOldFormat& record);

}  // namespace energy
