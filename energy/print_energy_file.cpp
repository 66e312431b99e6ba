// CPrintEnergyTable's file operations: Load (versions 3 and 2), LoadByOldFormat
// (the headerless generation), Save (always version 3) and the checksum.
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "energy/names.h"
#include "energy/print_energy_table.h"
#include "platform/atomic_file.h"
#include "platform/debug.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "platform/read_file.h"

namespace energy {
namespace {

const std::uint8_t* Bytes(std::string_view bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// Decoding dominates a large load, and most tables repeat their paper and
// ribbon names: a small direct-mapped cache of raw field -> decoded name
// serves the repeats without allocating, and costs little when names differ.
class NameCache {
 public:
  NameCache() : slots_(kSlots) {}

  const std::string& Decode(const char* field, std::size_t width) {
    std::size_t length = 0;
    std::uint32_t hash = 2166136261u;  // FNV-1a
    while (length < width && field[length] != '\0') {
      hash = (hash ^ static_cast<unsigned char>(field[length])) * 16777619u;
      ++length;
    }
    Slot& slot = slots_[hash % kSlots];
    if (!slot.used || slot.length != length || std::memcmp(slot.raw.data(), field, length) != 0) {
      slot.name = DecodeName(field, width);
      std::memcpy(slot.raw.data(), field, length);
      slot.length = length;
      slot.used = true;
    }
    return slot.name;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    std::array<char, kRibbonNameBytes> raw{};
    std::size_t length = 0;
    bool used = false;
    std::string name;
  };
  std::vector<Slot> slots_;
};

// Merges file records as CPaperList::Set(PrintEnergyData*) does (first paper of
// equal name, else a new paper at the end), with the papers indexed by name.
class Merger {
 public:
  explicit Merger(CPaperList& list) : list_(list) {
    for (const PaperPtr& paper : list.c_Paper) papers_.emplace(paper->PaperName, paper.get());
  }

  void Merge(const PrintEnergyData& data) {
    if (data.PaperName[0] == '\0') return;
    auto record = std::make_shared<CPrintEnergyData>();
    record->SerialNumber = data.SerialNumber;
    record->PaperName = names_.Decode(data.PaperName.data(), data.PaperName.size());
    record->RibbonName = names_.Decode(data.RibbonName.data(), data.RibbonName.size());
    record->HighCont = data.HighCont;
    record->MediumCont = data.MediumCont;
    record->LowCont = data.LowCont;
    record->ReserveCont = data.ReserveCont;
    auto found = papers_.find(record->PaperName);
    if (found != papers_.end()) {
      found->second->c_PrintEnergyDataList->push_back(std::move(record));
      return;
    }
    std::string name = record->PaperName;
    list_.c_Paper.push_back(std::make_shared<CPaper>(std::move(record)));
    papers_.emplace(std::move(name), list_.c_Paper.back().get());
  }

 private:
  CPaperList& list_;
  std::unordered_map<std::string, CPaper*> papers_;
  NameCache names_;
};

// The bytes of a table file, or the load result that stands for the reason
// there are none. What is not a regular file (a FIFO, a device, a folder)
// counts as no file, and is never opened for a blocking read.
std::variant<std::string, std::int32_t> ReadTableFile(const std::filesystem::path& file,
                                                      std::size_t max_bytes) {
  auto bytes = platform::ReadRegularFile(file, max_bytes);
  if (bytes) return std::move(bytes).value();
  platform::Debug("PrintEnergyTable: " + bytes.error().detail);
  switch (bytes.error().code) {
    case platform::Errc::kNotFound:
    case platform::Errc::kInvalidInput:
      return CPrintEnergyTable::EACCESS;
    case platform::Errc::kTooLong:
      return CPrintEnergyTable::ESIZE;
    default:
      return CPrintEnergyTable::EBAD;
  }
}

}  // namespace

std::filesystem::path CPrintEnergyTable::DefaultPath() {
  return platform::ProgramFolder() / kFileName;
}

std::uint32_t CPrintEnergyTable::Get_CheckSum(const void* src, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(src);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum += bytes[i];
  return sum;
}

std::int32_t CPrintEnergyTable::Load() { return Load(DefaultPath()); }

std::int32_t CPrintEnergyTable::Load(const std::filesystem::path& file) {
  auto bytes = ReadTableFile(file, kMaxFileBytes);
  if (const auto* code = std::get_if<std::int32_t>(&bytes)) return *code;
  return LoadImage(std::get<std::string>(bytes));
}

std::int32_t CPrintEnergyTable::LoadImage(std::string_view bytes) {
  if (bytes.size() < kHeadSize) return ESIZE;
  const std::uint8_t* data = Bytes(bytes);
  PrintEnergyHead head = ReadHead(data);
  platform::Debug(platform::Tr("通し番号最大値：") + std::to_string(head.SerialNumberMax));
  if (std::memcmp(head.VersionStr.data(), "eng", 3) != 0) return EVERSION;
  if (head.VersionNum != 3 && head.VersionNum != 2) return EVERSION;

  // The header's own checksum field counts as four zero bytes. A version 2
  // header is only 104 bytes long; its records start right after it.
  const bool v2 = head.VersionNum == 2;
  const std::size_t head_size = v2 ? kHeadSizeV2 : kHeadSize;
  const std::size_t record_size = v2 ? kRecordSizeV2 : kRecordSize;
  std::uint32_t sum = Get_CheckSum(data, head_size) - Get_CheckSum(data + kCheckSumOffset, 4);

  try {
    c_PrintEnergyHead = std::make_shared<CPrintEnergyHead>(head);
    Merger merger(*c_PaperList);
    // A trailing part-record is neither summed nor loaded.
    for (std::size_t offset = head_size; bytes.size() - offset >= record_size;
         offset += record_size) {
      sum += Get_CheckSum(data + offset, record_size);
      PrintEnergyData record =
          v2 ? ToVersion3(ReadRecordV2(data + offset)) : ReadRecord(data + offset);
      merger.Merge(record);
      // Also for records skipped for an empty paper name.
      if (record.SerialNumber > c_PrintEnergyHead->SerialNumberMax) {
        c_PrintEnergyHead->SerialNumberMax = record.SerialNumber;
      }
    }
  } catch (const std::exception& e) {
    platform::Debug(std::string("PrintEnergyTable: ") + e.what());
    return EBAD;
  }

  if (sum != head.CheckSum) {
    c_PrintEnergyHead = std::make_shared<CPrintEnergyHead>();
    c_PaperList = std::make_shared<CPaperList>();
    return ECHECKSUM;
  }
  return LOAD_OK;
}

std::int32_t CPrintEnergyTable::LoadByOldFormat() { return LoadByOldFormat(DefaultPath()); }

std::int32_t CPrintEnergyTable::LoadByOldFormat(const std::filesystem::path& file) {
  auto bytes = ReadTableFile(file, kOldFileSize);
  if (const auto* code = std::get_if<std::int32_t>(&bytes)) return *code;
  return LoadByOldFormatImage(std::get<std::string>(bytes));
}

std::int32_t CPrintEnergyTable::LoadByOldFormatImage(std::string_view bytes) {
  if (bytes.size() != kOldFileSize) return ESIZE;
  try {
    for (std::size_t i = 0; i < kOldRecordCount; ++i) {
      PrintEnergyDataByOld record = ReadOldRecord(Bytes(bytes) + i * kOldRecordSize);
      c_PaperList->Set(&record);
    }
  } catch (const std::exception& e) {
    platform::Debug(std::string("PrintEnergyTable: ") + e.what());
    return EBAD;
  }
  return LOAD_OK;
}

platform::Result<std::string> CPrintEnergyTable::MakeImage() {
  // Convert every record first: a name that cannot be written refuses the
  // save before anything in the table changes.
  std::vector<std::pair<CPrintEnergyData*, PrintEnergyData>> records;
  std::uint64_t unnumbered = 0;
  for (const PaperPtr& paper : c_PaperList->c_Paper) {
    for (const PrintEnergyDataPtr& record : *paper->c_PrintEnergyDataList) {
      auto image = record->GetWriteData();
      if (!image) {
        return platform::Prefix("record " + std::to_string(record->SerialNumber) + " of paper '" +
                                    paper->PaperName + "': ",
                                image.error());
      }
      if (record->SerialNumber == 0) ++unnumbered;
      records.emplace_back(record.get(), image.value());
    }
  }
  if (unnumbered > UINT32_MAX - std::uint64_t{c_PrintEnergyHead->SerialNumberMax}) {
    return platform::Error{
        platform::Errc::kOutOfRange,
        "no serial numbers left for " + std::to_string(unnumbered) + " new records"};
  }

  c_PrintEnergyHead->VersionNum = 3;
  std::string image(kHeadSize + records.size() * kRecordSize, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(image.data());
  std::uint32_t sum = 0;
  std::size_t offset = kHeadSize;
  for (auto& [record, data] : records) {
    if (record->SerialNumber == 0) record->SerialNumber = ++c_PrintEnergyHead->SerialNumberMax;
    data.SerialNumber = record->SerialNumber;
    WriteRecord(data, out + offset);
    sum += Get_CheckSum(out + offset, kRecordSize);
    offset += kRecordSize;
  }
  // The header last: it carries the final SerialNumberMax and the checksum.
  PrintEnergyHead head = c_PrintEnergyHead->GetWriteData();
  WriteHead(head, out);
  head.CheckSum = sum + Get_CheckSum(out, kHeadSize);
  WriteHead(head, out);
  return image;
}

platform::Result<void> CPrintEnergyTable::SaveFile(const std::filesystem::path& file) {
  auto image = MakeImage();
  if (!image) return platform::Prefix("cannot save '" + file.string() + "': ", image.error());
  // Written to a temporary file beside the target and renamed over it when
  // complete, so no half-written table is ever left.
  return platform::WriteFileAtomically(file, image.value());
}

std::int32_t CPrintEnergyTable::Save() { return Save(DefaultPath()); }

std::int32_t CPrintEnergyTable::Save(const std::filesystem::path& file) {
  auto saved = SaveFile(file);
  if (!saved) {
    platform::Debug("PrintEnergyTable: " + saved.error().detail);
    return 0;
  }
  return 1;
}

}  // namespace energy
