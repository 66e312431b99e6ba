// Builds print energy table files from a description, byte by byte, without
// the code under test: little-endian numbers, CP932 names given as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_folder.h"

namespace energy_test {

using Set5 = std::array<std::int16_t, 5>;

// "標準ラベル" and "黒リボン" in CP932.
inline const std::string kStdLabel = "\x95\x57\x8F\x80\x83\x89\x83\x78\x83\x8B";
inline const std::string kBlackRibbon = "\x8D\x95\x83\x8A\x83\x7B\x83\x93";

struct Rec {
  std::uint32_t serial = 0;
  std::string paper;   // CP932 bytes, at most 20
  std::string ribbon;  // CP932 bytes, at most 40
  Set5 high{}, medium{}, low{}, reserve{};
};

inline void PutLe(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void PutField(std::string& out, const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  out += field;
}

inline void PutSet(std::string& out, const Set5& set) {
  for (std::int16_t v : set) PutLe(out, static_cast<std::uint16_t>(v), 2);
}

// Version 3 record (114 bytes) or, with v2, the 104-byte version 2 record.
inline std::string RecordBytes(const Rec& r, bool v2 = false) {
  std::string out;
  PutLe(out, r.serial, 4);
  PutField(out, r.paper, 20);
  PutField(out, r.ribbon, 40);
  out.append(10, '\0');
  PutSet(out, r.high);
  PutSet(out, r.medium);
  PutSet(out, r.low);
  if (!v2) PutSet(out, r.reserve);
  return out;
}

inline std::uint32_t ByteSum(std::string_view bytes) {
  std::uint32_t sum = 0;
  for (char c : bytes) sum += static_cast<unsigned char>(c);
  return sum;
}

struct FileSpec {
  std::string signature = "eng";
  std::int16_t version = 3;
  std::uint32_t revision = 0;
  std::uint32_t serial_max = 0;
  std::vector<Rec> records;
  std::uint32_t checksum_delta = 0;  // added to the right checksum
};

// A whole file: header (114 or 104 bytes), records, correct checksum + delta.
inline std::string FileBytes(const FileSpec& spec) {
  const bool v2 = spec.version == 2;
  std::string out;
  PutField(out, spec.signature, 3);
  PutLe(out, static_cast<std::uint16_t>(spec.version), 2);
  PutLe(out, spec.revision, 4);
  PutLe(out, spec.serial_max, 4);
  PutLe(out, 0, 4);
  out.append(v2 ? 87 : 97, '\0');
  for (const Rec& r : spec.records) out += RecordBytes(r, v2);
  std::uint32_t sum = ByteSum(out) + spec.checksum_delta;
  for (std::size_t i = 0; i < 4; ++i) out[13 + i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
  return out;
}

// Record of the headerless generation (100 bytes); sets per print block.
struct OldRec {
  std::string paper;
  std::array<Set5, 2> high{}, low{}, medium{};
};

inline std::string OldRecordBytes(const OldRec& r) {
  std::string out;
  PutField(out, r.paper, 20);
  out.append(20, 'x');  // not read
  for (const auto* sets : {&r.high, &r.low, &r.medium}) {
    PutSet(out, (*sets)[0]);
    PutSet(out, (*sets)[1]);
  }
  return out;
}

inline void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::string();
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A fresh folder under the test temp dir, removed with the object.
using TempDir = testing_support::ScratchFolder;

}  // namespace energy_test
