/*
 * Turns a printer model into JSON text and back, and moves that text to and from a file. Saving
 * goes from the model through StateJson to an atomic file write; loading reads the whole file and
 * hands it to ApplyStateJson. That method fills local copies, starting from the model's present
 * values, and touches the model only once every section has been checked. Errors travel back as
 * results, and LoadState puts the path in front of them.
 */
#include "emulator/state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace emulator {
namespace {

using nlohmann::json;

constexpr const char* kFormat = "plm730k-emulator-state";

platform::Error Invalid(std::string detail) {
  return {platform::Errc::kInvalidInput, std::move(detail)};
}

// Pads to eight lower-case digits, so 0x1f becomes "0000001f"; ReadSlot accepts at most that many.
std::string Crc(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

json Slot(const FirmwareSlot& slot) { return {{"size", slot.size}, {"crc32", Crc(slot.crc32)}}; }

platform::Result<FirmwareSlot> ReadSlot(const json& node) {
  if (!node.is_object() || !node.contains("size") || !node["size"].is_number_unsigned() ||
      !node.contains("crc32") || !node["crc32"].is_string()) {
    return Invalid("firmware slot: needs \"size\" and \"crc32\"");
  }
  const std::string crc = node["crc32"].get<std::string>();
  char* end = nullptr;
  const unsigned long value = std::strtoul(crc.c_str(), &end, 16);
  // strtoul stops at the first character that is no hex digit, so "12xz" is refused because end
  // points at the "x". An empty text would leave end on the terminator and pass as 0, hence its
  // own test. Eight digits are as many as 32 bits can hold.
  if (crc.empty() || crc.size() > 8 || *end != '\0') return Invalid("firmware slot: bad crc32");
  const auto size = node["size"].get<std::uint64_t>();
  // The range is checked while the number is still 64 bits wide; 4294967296 would otherwise be
  // narrowed to 0.
  if (size > 0xffffffffu) return Invalid("firmware slot: size too large");
  return FirmwareSlot{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(value)};
}

// Removes one escape character at most. Loading uses it too, so a file may hold a command with or
// without the escape, and ApplyStateJson then puts exactly one back.
std::string WithoutEscape(const std::string& command) {
  return !command.empty() && command[0] == '\x1b' ? command.substr(1) : command;
}

}  // namespace

std::string StateJson(const PrinterModel& model) {
  const auto counters = model.Counters();
  json state = {
      {"format", kFormat},
      {"version", 1},
      {"settings",
       {{"main", WithoutEscape(model.MainCommand())},
        {"extension", WithoutEscape(model.ExtensionCommand())}}},
      {"counters", json(counters)},
      {"firmware",
       {{"active", std::string(1, model.ActiveSlot())},
        {"A", Slot(model.Slot('A'))},
        {"B", Slot(model.Slot('B'))}}},
  };
  return state.dump();
}

// The sections "settings", "counters" and "firmware" may each be absent, which leaves that part of
// the model as it is. A section that is present must be complete.
platform::Result<void> ApplyStateJson(PrinterModel& model, const std::string& text) {
  const json state = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (state.is_discarded() || !state.is_object()) return Invalid("not a JSON object");
  if (state.value("format", std::string()) != kFormat) {
    return Invalid(std::string("\"format\" is not \"") + kFormat + "\"");
  }
  if (state.value("version", 0) != 1) return Invalid("unknown \"version\"");

  // Everything is checked before anything is applied.
  std::string main = WithoutEscape(model.MainCommand());
  std::string extension = WithoutEscape(model.ExtensionCommand());
  if (state.contains("settings")) {
    const json& settings = state["settings"];
    if (!settings.is_object() || !settings.contains("main") || !settings["main"].is_string() ||
        !settings.contains("extension") || !settings["extension"].is_string()) {
      return Invalid("\"settings\" needs the texts \"main\" and \"extension\"");
    }
    main = WithoutEscape(settings["main"].get<std::string>());
    extension = WithoutEscape(settings["extension"].get<std::string>());
  }
  auto counters = model.Counters();
  if (state.contains("counters")) {
    const json& list = state["counters"];
    if (!list.is_array() || list.size() != counters.size()) {
      return Invalid("\"counters\" needs " + std::to_string(counters.size()) + " numbers");
    }
    for (std::size_t i = 0; i < counters.size(); ++i) {
      if (!list[i].is_number_integer()) return Invalid("\"counters\" needs whole numbers");
      counters[i] = list[i].get<long long>();
    }
  }
  char active = model.ActiveSlot();
  FirmwareSlot a = model.Slot('A');
  FirmwareSlot b = model.Slot('B');
  if (state.contains("firmware")) {
    const json& firmware = state["firmware"];
    if (!firmware.is_object()) return Invalid("\"firmware\" is not an object");
    // An absent "active" becomes an empty text and an absent slot becomes a JSON null, so the
    // checks for bad values catch missing ones as well.
    const std::string slot = firmware.value("active", std::string());
    if (slot != "A" && slot != "B") return Invalid("firmware \"active\" is not \"A\" or \"B\"");
    active = slot[0];
    auto read_a = ReadSlot(firmware.value("A", json()));
    if (!read_a) return read_a.error();
    auto read_b = ReadSlot(firmware.value("B", json()));
    if (!read_b) return read_b.error();
    a = read_a.value();
    b = read_b.value();
  }
  // The model can still refuse the commands, so this step comes first: on failure the counters and
  // the firmware have not been changed.
  if (auto set = model.SetSettings("\x1b" + main, "\x1b" + extension); !set) return set.error();
  for (std::size_t i = 0; i < counters.size(); ++i) {
    // The model numbers its counters from 1, so element 0 of the list goes to counter 1.
    model.SetCounter(static_cast<int>(i) + 1, counters[i]);
  }
  model.SetFirmware(active, a, b);
  return {};
}

platform::Result<void> LoadState(PrinterModel& model, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {};
    return platform::Error{platform::Errc::kIo, "reading '" + path + "': " + std::strerror(errno)};
  }
  std::ostringstream text;
  // An empty file gives an empty text, which ApplyStateJson refuses; only a missing file counts as
  // success.
  text << in.rdbuf();
  if (auto applied = ApplyStateJson(model, text.str()); !applied) {
    return platform::Prefix("reading '" + path + "': ", applied.error());
  }
  return {};
}

platform::Result<void> SaveState(const PrinterModel& model, const std::string& path) {
  return platform::WriteFileAtomically(path, StateJson(model) + "\n");
}

}  // namespace emulator
