// tessera-cli encode / decode / check / show: setting files and printer
// replies from the command line, the same code paths the windows use.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "energy/print_energy_table.h"
#include "link/setting_files.h"
#include "platform/profile.h"
#include "protocol/setting_data.h"
#include "protocol/setting_file.h"

namespace {

using protocol::CSettingData;

// Parsed command line: positionals and the values of known options.
struct Args {
  std::vector<std::string> positional;
  std::optional<std::string> output;  // -o
  std::optional<std::string> limits;  // --limits
  std::optional<std::string> table;   // --table
  bool hex = false;
  bool help = false;
};

struct OptionSet {
  bool output = false;
  bool limits = false;
  bool hex = false;
  bool table = false;
};

// Returns an error text for a usage error, empty when the line is fine.
std::string Parse(const std::vector<std::string>& args, OptionSet allowed, Args& out) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::optional<std::string>& slot) -> std::string {
      if (i + 1 >= args.size()) return arg + " needs a value";
      slot = args[++i];
      return "";
    };
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (allowed.output && arg == "-o") {
      if (auto error = value(out.output); !error.empty()) return error;
    } else if (allowed.limits && arg == "--limits") {
      if (auto error = value(out.limits); !error.empty()) return error;
    } else if (allowed.table && arg == "--table") {
      if (auto error = value(out.table); !error.empty()) return error;
    } else if (allowed.hex && arg == "--hex") {
      out.hex = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option '" + arg + "'";
    } else {
      out.positional.push_back(arg);
    }
  }
  return "";
}

int Usage(const std::string& name, const char* usage, const std::string& error) {
  if (!error.empty()) {
    std::fprintf(stderr, "tessera-cli %s: %s\n", name.c_str(), error.c_str());
  }
  std::fprintf(stderr, "%s", usage);
  return cli::kExitUsage;
}

// The bytes of a file, or of standard input for "-".
platform::Result<std::string> ReadInput(const std::string& path) {
  if (path == "-") {
    // Through a string stream: GCC 12 misreads istreambuf_iterator as a null
    // dereference when optimising.
    std::ostringstream bytes;
    bytes << std::cin.rdbuf();
    if (std::cin.bad()) return platform::Error{platform::Errc::kIo, "cannot read standard input"};
    return std::move(bytes).str();
  }
  return platform::ReadFile(path);
}

// A setting file as a profile. Load itself never fails; the tool does refuse
// a file it cannot read, and one that holds none of the setting keys.
platform::Result<platform::Profile> ReadSettingFile(const std::string& path) {
  auto bytes = platform::ReadFile(path);
  if (!bytes) return bytes.error();
  platform::Profile profile = platform::Profile::Parse(*bytes);
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (profile.Find(key.section, key.key) != nullptr) return profile;
  }
  if (protocol::StoredFingerprint(profile) != nullptr) return profile;
  return platform::Error{platform::Errc::kInvalidInput,
                         "'" + path + "' holds no setting keys (not a setting file?)"};
}

// A record carrying the limits of `path` (built-in limits when empty).
platform::Result<CSettingData> ReadLimits(const std::optional<std::string>& path) {
  CSettingData limits;
  if (!path) return limits;
  // LoadLimitRange takes a missing file as "no limits"; named on the command
  // line, a missing file is a typing error.
  auto bytes = platform::ReadFile(*path);
  if (!bytes) return platform::Prefix("limits: ", bytes.error());
  limits.LoadLimitRange(*path);
  return limits;
}

// The print energy table the energies come from, as the main window takes
// them after a load and before a send: --table, else the program folder's
// table when there is one (else none: the energies stay as they are). Fails
// only for a table named on the command line that cannot be used.
platform::Result<void> ReadTable(const std::optional<std::string>& path,
                                 energy::CPrintEnergyTable& table) {
  std::filesystem::path file =
      path ? std::filesystem::path(*path) : energy::CPrintEnergyTable::DefaultPath();
  std::error_code ec;
  if (!path && !std::filesystem::exists(file, ec)) return {};
  energy::CPrintEnergyTable loaded_table;
  std::int32_t loaded = loaded_table.Load(file);
  if (loaded != energy::CPrintEnergyTable::LOAD_OK) {
    if (!path) return {};
    return platform::Error{platform::Errc::kInvalidInput,
                           "print energy table '" + file.string() +
                               "': " + energy::CPrintEnergyTable::ResultName(loaded)};
  }
  table = std::move(loaded_table);
  return {};
}

void PrintLimitChanges(const std::string& changes) {
  std::size_t start = 0;
  while (start < changes.size()) {
    std::size_t end = changes.find('\n', start);
    if (end == std::string::npos) end = changes.size();
    if (end > start) std::printf("limit: %s\n", changes.substr(start, end - start).c_str());
    start = end + 1;
  }
}

void PrintLimitChanges(CSettingData& record) {
  std::string changes;
  record.CheckLimitRange(changes);
  PrintLimitChanges(changes);
}

const char* StatusName(CSettingData::ESTATUS status) {
  switch (status) {
    case CSettingData::OK:
      return "OK";
    case CSettingData::WARNING:
      return "WARNING";
    case CSettingData::NG:
      break;
  }
  return "NG";
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// --- encode -------------------------------------------------------------------

constexpr const char kEncodeUsage[] =
    "usage: tessera-cli encode FILE.ini [--hex] [--table FILE]\n"
    "Loads a setting file and writes the main (ESC F) and extension (ESC G)\n"
    "setting commands, the bytes the printer would receive (a send sets\n"
    "Version 6), to standard output.\n"
    "  --hex          write them as hexadecimal text, one command a line\n"
    "  --table FILE   the print energy table the energies come from (default: the\n"
    "                 program folder's PrintEnergyTable.bin when present)\n";

int Encode(const std::vector<std::string>& args) {
  Args a;
  if (auto error = Parse(args, {.hex = true, .table = true}, a); !error.empty()) {
    return Usage(args[0], kEncodeUsage, error);
  }
  if (a.help) return std::printf("%s", kEncodeUsage), cli::kExitOk;
  if (a.positional.size() != 1) return Usage(args[0], kEncodeUsage, "expected one FILE.ini");
  auto profile = ReadSettingFile(a.positional[0]);
  if (!profile) return cli::Fail(args[0], profile.error().detail, cli::kExitRefused);
  energy::CPrintEnergyTable table;
  if (auto read = ReadTable(a.table, table); !read) {
    return cli::Fail(args[0], read.error().detail, cli::kExitRefused);
  }
  // A send always speaks layout version 6, whatever the file's version.
  CSettingData record = CSettingData::Load(*profile);
  const printer_link::SettingCommands commands = printer_link::SendCommands(record, table);
  const std::string& main_command = commands.main;
  const std::string& extension_command = commands.extension;
  if (a.hex) {
    std::printf("%s\n%s\n", Hex(main_command).c_str(), Hex(extension_command).c_str());
  } else {
    std::fwrite(main_command.data(), 1, main_command.size(), stdout);
    std::fwrite(extension_command.data(), 1, extension_command.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? cli::kExitOk
                                  : cli::Fail(args[0], "cannot write output", cli::kExitRefused);
}

// --- decode -------------------------------------------------------------------

constexpr const char kDecodeUsage[] =
    "usage: tessera-cli decode REPLY [-o FILE.ini] [--limits Limit.ini]\n"
    "Decodes a printer settings reply (a file of raw bytes, - for standard input)\n"
    "and prints 'status: OK|WARNING|NG' and 'out-of-range: N'. NG exits 1.\n"
    "  -o FILE.ini          save the decoded record as a setting file (Version 6)\n"
    "  --limits Limit.ini   pull the values into these limits first and print\n"
    "                       each changed value as 'limit: LABEL'\n";

int Decode(const std::vector<std::string>& args) {
  Args a;
  if (auto error = Parse(args, {.output = true, .limits = true}, a); !error.empty()) {
    return Usage(args[0], kDecodeUsage, error);
  }
  if (a.help) return std::printf("%s", kDecodeUsage), cli::kExitOk;
  if (a.positional.size() != 1) return Usage(args[0], kDecodeUsage, "expected one REPLY");
  auto limits = ReadLimits(a.limits);
  if (!limits) return cli::Fail(args[0], limits.error().detail, cli::kExitRefused);
  auto reply = ReadInput(a.positional[0]);
  if (!reply) return cli::Fail(args[0], reply.error().detail, cli::kExitRefused);

  CSettingData record;
  const CSettingData::ESTATUS status = record.SetRecvData(*reply);
  std::printf("status: %s\nout-of-range: %d\n", StatusName(status), record.OutOfRange);
  if (status == CSettingData::NG) {
    std::fflush(stdout);
    return cli::Fail(args[0], "the reply cannot be used (data format invalid)", cli::kExitRefused);
  }
  if (a.limits) {
    record.CopyLimitRange(*limits);
    PrintLimitChanges(record);
  }
  if (a.output) {
    // No energy table: the energies are the printer's own.
    auto saved =
        printer_link::SaveSettingFile(*a.output, record, energy::CPrintEnergyTable(), std::nullopt);
    if (!saved.saved) return cli::Fail(args[0], saved.error->detail, cli::kExitRefused);
  }
  return cli::kExitOk;
}

// --- check --------------------------------------------------------------------

constexpr const char kCheckUsage[] =
    "usage: tessera-cli check FILE.ini [--limits Limit.ini] [--table FILE]\n"
    "Loads a setting file, rebuilds its setting commands and compares them with\n"
    "the stored fingerprint: prints 'file: whole' or 'file: damaged' (exit 1).\n"
    "Then lists each value the limit check changes as 'limit: LABEL' (built-in\n"
    "limits unless --limits names a limit range file).\n"
    "Energies are not stored in the file: they come from the print energy table\n"
    "(--table, else the program folder's PrintEnergyTable.bin when present).\n";

int Check(const std::vector<std::string>& args) {
  Args a;
  if (auto error = Parse(args, {.limits = true, .table = true}, a); !error.empty()) {
    return Usage(args[0], kCheckUsage, error);
  }
  if (a.help) return std::printf("%s", kCheckUsage), cli::kExitOk;
  if (a.positional.size() != 1) return Usage(args[0], kCheckUsage, "expected one FILE.ini");
  auto limits = ReadLimits(a.limits);
  if (!limits) return cli::Fail(args[0], limits.error().detail, cli::kExitRefused);
  auto profile = ReadSettingFile(a.positional[0]);
  if (!profile) return cli::Fail(args[0], profile.error().detail, cli::kExitRefused);

  energy::CPrintEnergyTable table;
  if (auto read = ReadTable(a.table, table); !read) {
    return cli::Fail(args[0], read.error().detail, cli::kExitRefused);
  }
  const printer_link::LoadOutcome loaded = printer_link::LoadSettingFile(*profile, *limits, table);
  std::printf("file: %s\n", loaded.whole ? "whole" : "damaged");
  PrintLimitChanges(loaded.limit_changes);
  return loaded.whole ? cli::kExitOk : cli::kExitRefused;
}

// --- show ---------------------------------------------------------------------

constexpr const char kShowUsage[] =
    "usage: tessera-cli show FILE.ini\n"
    "Prints every stored setting of a setting file as 'Key = value', in the\n"
    "file's key order, values in their units (mm, s, %).\n";

int Show(const std::vector<std::string>& args) {
  Args a;
  if (auto error = Parse(args, {}, a); !error.empty()) return Usage(args[0], kShowUsage, error);
  if (a.help) return std::printf("%s", kShowUsage), cli::kExitOk;
  if (a.positional.size() != 1) return Usage(args[0], kShowUsage, "expected one FILE.ini");
  auto profile = ReadSettingFile(a.positional[0]);
  if (!profile) return cli::Fail(args[0], profile.error().detail, cli::kExitRefused);

  const CSettingData record = CSettingData::Load(*profile);
  // Files before version 5 keep their label settings under "Reserve".
  const bool from5 = record.Version >= 5;
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (key.layout == protocol::Layout::kFrom5 && !from5) {
      if (std::string_view(key.key) != "Reserve1") continue;
      for (const protocol::SettingKey& old_key : protocol::SettingKeysBefore5()) {
        std::printf("%s = %s\n", old_key.key, protocol::DisplayValue(old_key, record).c_str());
      }
      continue;
    }
    std::printf("%s = %s\n", key.key, protocol::DisplayValue(key, record).c_str());
  }
  return cli::kExitOk;
}

}  // namespace

TESSERA_CLI_COMMAND("encode", "setting file -> setting commands (raw or --hex)", Encode);
TESSERA_CLI_COMMAND("decode", "printer settings reply -> status, setting file (-o)", Decode);
TESSERA_CLI_COMMAND("check", "setting file fingerprint and limit check", Check);
TESSERA_CLI_COMMAND("show", "every stored setting of a setting file, with units", Show);
