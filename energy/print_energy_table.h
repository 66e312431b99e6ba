// The print energy table: for every paper (label stock) the ribbons that may
// be combined with it, and for every paper and ribbon pair four sets of five
// print energies. One header object and an ordered list of papers, each paper
// an ordered list of records.
//
// Ownership: papers, record lists and records are held by shared_ptr. The
// lookups hand out the stored objects themselves, so a caller's change shows
// in the table, and what a caller holds stays alive (and keeps its values)
// even when the table drops or replaces it. Used from one thread; no locking.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "energy/records.h"
#include "platform/result.h"

namespace energy {

// The setting record's two-row energy arrays: [0] print block 1, [1] print block 2.
using EnergyRows = std::array<EnergySet, 2>;

class CPrintEnergyHead {
 public:
  CPrintEnergyHead() = default;
  // From a file header; the checksum and the reserved bytes are not kept.
  explicit CPrintEnergyHead(const PrintEnergyHead& head);

  // The header image: VersionStr trimmed and converted to CP932, its first
  // three bytes (zero where shorter); checksum 0.
  PrintEnergyHead GetWriteData() const;

  std::string VersionStr = "eng";     // file signature
  std::int16_t VersionNum = 3;        // file format version
  std::uint32_t Revision = 0;         // revision of the table's contents
  std::uint32_t SerialNumberMax = 0;  // highest serial number handed out
};

class CPrintEnergyData {
 public:
  CPrintEnergyData() = default;
  // From a version 3 record: names up to the first zero byte, decoded from CP932.
  explicit CPrintEnergyData(const PrintEnergyData& data);
  // From a headerless record for print block `head` (1 or 2): serial number 0,
  // ribbon "HEAD 2" for block 2 and "HEAD 1" for any other number.
  CPrintEnergyData(const PrintEnergyDataByOld& data, int head);

  // The record image: names trimmed (U+3000 included) and converted to CP932.
  // Fails, naming the field, when a name cannot be written whole in its field,
  // or when the paper name is empty after trimming (Load would skip the record).
  platform::Result<PrintEnergyData> GetWriteData() const;

  // Ordering of PaperName against `obj`'s (negative, zero, positive).
  std::int32_t Compare(const CPrintEnergyData& obj) const;

  std::uint32_t SerialNumber = 0;  // identity across the table; 0 = not yet numbered
  std::string PaperName;           // UTF-8; at most 20 bytes when stored
  std::string RibbonName;          // UTF-8; at most 40 bytes when stored
  EnergySet HighCont{};
  EnergySet MediumCont{};
  EnergySet LowCont{};
  EnergySet ReserveCont{};
};

using PrintEnergyDataPtr = std::shared_ptr<CPrintEnergyData>;
using PrintEnergyDataList = std::vector<PrintEnergyDataPtr>;
using PrintEnergyDataListPtr = std::shared_ptr<PrintEnergyDataList>;

class CPaper {
 public:
  CPaper();
  explicit CPaper(std::string name);
  // Named after data->PaperName, holding `data` itself.
  explicit CPaper(PrintEnergyDataPtr data);
  explicit CPaper(const PrintEnergyData& data);
  // Two records: print block 1's, then print block 2's.
  explicit CPaper(const PrintEnergyDataByOld& data);

  std::string PaperName;
  // Never null; the paper keeps this one list for its whole life.
  const PrintEnergyDataListPtr c_PrintEnergyDataList;
};

using PaperPtr = std::shared_ptr<CPaper>;

class CPaperList {
 public:
  // An edited record: merged into the first paper whose trimmed name equals
  // its trimmed PaperName, replacing that paper's first record with the same
  // SerialNumber, else appended; a new paper when none matches. Stores `data`
  // itself. 0 (nothing changed) for a null record or an empty trimmed name.
  std::int32_t Set(PrintEnergyDataPtr data);
  // File records: appended to the first paper whose name equals the record's
  // paper name (no trimming), or to a new paper at the end. 0 for an empty name.
  std::int32_t Set(const PrintEnergyData* data);
  std::int32_t Set(const PrintEnergyDataByOld* data);

  // Empties the record list of the first paper whose trimmed name equals the
  // trimmed `paperName`; the paper stays. Nothing for an empty name.
  void Clear(std::string_view paperName);
  // The live record list of the first paper named exactly `paperName`.
  PrintEnergyDataListPtr GetPrintEnergyDataList(std::string_view paperName) const;
  // Moves the paper at `index` to `index + offset` (by the full amount either
  // way). Nothing when either position is outside the list.
  void Swap_PaperList(std::int32_t index, std::int32_t offset);
  std::int32_t Count() const;

  std::vector<PaperPtr> c_Paper;
};

// The editing grid: 24 columns per row.
//   0 running number within the paper, from 1   1 SerialNumber   2 PaperName
//   3 RibbonName   4-8 HighCont   9-13 MediumCont   14-18 LowCont   19-23 ReserveCont
// A cell holds text or no value. A grid keeps one empty entry row for typing a
// new record; Set(rows) stops before it.
inline constexpr std::size_t kGridColumns = 24;
using GridCell = std::optional<std::string>;
struct GridRow {
  std::vector<GridCell> cells;
  bool is_new_row = false;  // the grid's empty entry row
};
using Grid = std::vector<GridRow>;

class CPrintEnergyTable {
 public:
  // Result codes of Load and LoadByOldFormat.
  static constexpr std::int32_t LOAD_OK = 0;    // read whole, checksum matched
  static constexpr std::int32_t EACCESS = 1;    // the file does not exist
  static constexpr std::int32_t ESIZE = 2;      // too short (or not 2000 bytes, headerless)
  static constexpr std::int32_t EBAD = 3;       // could not be opened or read
  static constexpr std::int32_t EVERSION = 4;   // not "eng", or version neither 3 nor 2
  static constexpr std::int32_t ECHECKSUM = 5;  // checksum differs; the table is emptied

  static constexpr const char* kFileName = "PrintEnergyTable.bin";
  // The program folder's "PrintEnergyTable.bin".
  static std::filesystem::path DefaultPath();
  // "LOAD_OK" ... "ECHECKSUM"; "?" for other values.
  static const char* ResultName(std::int32_t code);

  CPrintEnergyTable();
  // Copies would share the contents by accident; Clone() says so in its name.
  // A moved-from table must not be used again.
  CPrintEnergyTable(const CPrintEnergyTable&) = delete;
  CPrintEnergyTable& operator=(const CPrintEnergyTable&) = delete;
  CPrintEnergyTable(CPrintEnergyTable&&) = default;
  CPrintEnergyTable& operator=(CPrintEnergyTable&&) = default;

  // Reads a version 3 or version 2 file and adds its records to the table
  // (start-up calls it on an empty table). Never writes the file. See the
  // result codes above; after ECHECKSUM the table is empty with a default
  // header, after EBAD while reading records what was merged so far stays.
  std::int32_t Load();
  std::int32_t Load(const std::filesystem::path& file);
  // The same on a file's bytes already in memory (EACCESS is not possible).
  std::int32_t LoadImage(std::string_view bytes);

  // Reads the headerless 2000-byte generation: LOAD_OK, EACCESS, ESIZE
  // (length not exactly 2000) or EBAD. No checksum; the header stays.
  std::int32_t LoadByOldFormat();
  std::int32_t LoadByOldFormat(const std::filesystem::path& file);
  std::int32_t LoadByOldFormatImage(std::string_view bytes);

  // Writes the table as version 3: 1 written, 0 failed (the reason goes to
  // the debug output). The target is replaced atomically, so a failure leaves
  // the old file as it was. Sets VersionNum to 3 and numbers unnumbered
  // records (SerialNumberMax + 1, in list order) even when writing then fails.
  std::int32_t Save();
  std::int32_t Save(const std::filesystem::path& file);
  // Save with the reason of a failure. A name that cannot be written whole in
  // CP932 within its field refuses the save before anything is changed.
  platform::Result<void> SaveFile(const std::filesystem::path& file);
  // The version 3 file image that Save writes (with the same model changes).
  platform::Result<std::string> MakeImage();

  // Plain byte sum of `length` bytes at `src`, wrapping at 2^32.
  static std::uint32_t Get_CheckSum(const void* src, std::size_t length);

  // Lookups: nothing (nullptr, nullopt) when nothing is found.
  std::int32_t GetPaperNameListCount() const;
  std::optional<std::string> GetPaperName(std::int32_t index) const;
  void SetPaperName(std::int32_t index, std::string paperName);
  PrintEnergyDataListPtr Get(std::int32_t paperNameIndex) const;
  PrintEnergyDataListPtr Get(std::string_view paperName) const;
  // The first record (papers, then records, in list order) with this serial
  // number; nothing above SerialNumberMax.
  PrintEnergyDataPtr GetPrintEnergyData(std::uint32_t serialNumber) const;
  std::uint32_t Get_Revision() const;
  void Set_Revision(std::uint32_t value);
  std::uint32_t Get_SerialNumberMax() const;
  // For tools that build a table from text with serial numbers of their own,
  // so that numbers handed out later never repeat theirs.
  void Set_SerialNumberMax(std::uint32_t value);
  // A copy of the header object (Load and ECHECKSUM replace the object itself).
  CPrintEnergyHead GetHead() const { return *c_PrintEnergyHead; }

  // The serial numbers (each cut to its low 16 bits, as a signed int16) of the
  // pair of records of one paper whose 20 values equal row 0 (print block 1)
  // and row 1 (print block 2) of the arguments: earliest paper, then earliest
  // block 1 record, then earliest block 2 record. (0, 0) when none.
  std::array<std::int16_t, 2> FindTable(const EnergyRows& HighCont, const EnergyRows& MediumCont,
                                        const EnergyRows& LowCont,
                                        const EnergyRows& ReserveCont) const;

  // Editing.
  void Add(std::string paperName);                         // a new empty paper at the end
  void Insert(std::int32_t index, std::string paperName);  // 0..count; nothing otherwise
  void RemoveAt(std::int32_t index);                       // 0..count-1; nothing otherwise
  void Swap(std::int32_t index, std::int32_t offset);      // CPaperList::Swap_PaperList
  // A new table sharing this table's header object and paper list.
  CPrintEnergyTable Clone() const;

  // The editing grid (layout above).
  // One cell as text; nothing for columns 0 to 2 and above 23, or indices
  // outside the papers or the paper's records.
  std::optional<std::string> GetValue(std::int32_t paperIndex, std::int32_t rowIndex,
                                      std::int32_t columnIndex) const;
  // Fills `rows` with the records of the paper named exactly `paperName`:
  // 1, or 0 (rows left empty) when there is no such paper.
  std::int32_t Get(Grid& rows, std::string_view paperName) const;
  // A whole grid of one paper back into the table: empties the paper named
  // in column 2 of the first row, then takes the rows with Set(row) up to the
  // entry row. 0 at the first refused row (rows before it stay), else 1.
  std::int32_t Set(const Grid& rows);
  // One grid row back as one record (see CPaperList::Set); an empty serial
  // number cell numbers the record SerialNumberMax + 1, and a typed number
  // above SerialNumberMax raises it to that number. 0 for a row of fewer
  // than 24 cells, a cell that is not a number of its kind, or no paper name.
  std::int32_t Set(const GridRow& row);

  // Cell readers: no value or blank text reads as 0. 1 on success, 0 when the
  // trimmed text is not a decimal number of the type (dst unchanged).
  static std::int32_t Get_Number(const GridCell& val, std::uint32_t& dst);
  static std::int32_t Get_Cont(const GridCell& val, std::int16_t& dst);
  // A cell as trimmed text; empty for no value.
  static std::string Get_Name(const GridCell& val);

 private:
  std::shared_ptr<CPrintEnergyHead> c_PrintEnergyHead;
  std::shared_ptr<CPaperList> c_PaperList;
};

}  // namespace energy
