// tessera-cli encode / decode / check / show / diff: setting files and
// printer replies from the command line, the same code paths the windows use.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/output.h"
#include "cli/setting_file.h"
#include "energy/print_energy_table.h"
#include "link/setting_files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/read_file.h"
#include "protocol/setting_data.h"
#include "protocol/setting_diff.h"
#include "protocol/setting_file.h"

namespace {

using protocol::CSettingData;

// A settings reply comes in at most five reads of 1024 bytes; a file larger
// than that is no reply.
constexpr std::size_t kMaxReplyBytes = 5 * 1024;

// The bytes of a reply file, or of standard input for "-".
platform::Result<std::string> ReadInput(const std::string& path) {
  if (path == "-") {
    // The buffer is one byte larger than the limit so that an oversized stream can be told from
    // one that just fits: 5120 bytes give a count of 5120 and pass, while a longer stream fills
    // all 5121 and is refused below.
    std::string bytes(kMaxReplyBytes + 1, '\0');
    std::cin.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reaching the end before the buffer is full sets the eof and fail bits, which is the normal
    // case here. Only the bad bit means a real read error, so testing the stream itself would
    // refuse nearly every reply.
    if (std::cin.bad()) return platform::Error{platform::Errc::kIo, "cannot read standard input"};
    // Cuts off the zero padding that was not read into. Empty input therefore gives an empty
    // string, not an error, and judging it is left to the decoder.
    bytes.resize(static_cast<std::size_t>(std::cin.gcount()));
    if (bytes.size() > kMaxReplyBytes) {
      return platform::Error{platform::Errc::kTooLong, "standard input holds more than " +
                                                           std::to_string(kMaxReplyBytes) +
                                                           " bytes, more than any reply"};
    }
    return bytes;
  }
  return platform::ReadRegularFile(path, kMaxReplyBytes);
}

// A record carrying the limits of `path` (built-in limits when empty).
platform::Result<CSettingData> ReadLimits(const std::optional<std::string>& path) {
  CSettingData limits;
  if (!path) return limits;
  // LoadLimitRange takes a missing file as "no limits"; named on the command
  // line, a missing file is a typing error.
  auto bytes = platform::ReadFile(*path);
  // The bytes serve only to prove that the file can be read; LoadLimitRange below opens it again
  // by its path. Without this step a mistyped name would quietly mean the limits already in the
  // record.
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
  // The overload with an error code does not throw, and a failed lookup counts as no file. Success
  // is then returned with the caller's table untouched, so callers must pass in a table that is
  // usable as it stands.
  if (!path && !std::filesystem::exists(file, ec)) return {};
  // Loads into a local table and moves it out only after LOAD_OK, so a table that fails halfway
  // never reaches the caller.
  energy::CPrintEnergyTable loaded_table;
  std::int32_t loaded = loaded_table.Load(file);
  if (loaded != energy::CPrintEnergyTable::LOAD_OK) {
    // A default table that exists but does not load is treated like an absent one. Only a path the
    // user typed is worth stopping the command for.
    if (!path) return {};
    return platform::Error{platform::Errc::kInvalidInput,
                           "print energy table '" + file.string() +
                               "': " + energy::CPrintEnergyTable::ResultName(loaded)};
  }
  table = std::move(loaded_table);
  return {};
}

// The labels of the values the limit check pulls into their limits, in order.
std::vector<std::string> LimitChanges(CSettingData& record) {
  // CheckLimitRange writes the corrected values into the record itself and puts the labels into
  // this text, which is then split into lines. The caller's record is changed on return, so
  // anything that should show or save the limited values must come after this call.
  std::string changes;
  record.CheckLimitRange(changes);
  return cli::Lines(changes);
}

void PrintLimitChanges(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) std::printf("limit: %s\n", label.c_str());
}

// NG leaves the switch and shares the final return, so a value outside the enumeration also reads
// as NG and not as a usable reply. The words are part of the text and JSON output of decode.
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
    // Plain char may be signed, and a byte such as 0xF0 would then shift to a negative index. As
    // unsigned it is 240: 240 >> 4 is 15, giving 'f', and 240 & 15 is 0, giving '0', so the text
    // is "f0".
    const auto c = static_cast<unsigned char>(byte);
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// --- encode -------------------------------------------------------------------

struct EncodeArgs {
  std::string file;
  // Stays empty unless --table is given, which is how ReadTable tells a named table, whose failure
  // is an error, from the default one, whose failure is not.
  std::optional<std::string> table;
  bool hex = false;
};

// Both inputs are read and checked before the first byte is written, so a refused file or table
// leaves standard output empty and a redirected command file never holds half a result.
int Encode(const EncodeArgs& a) {
  auto profile = cli::ReadSettingFile(a.file);
  if (!profile) return cli::Fail("encode", profile.error().detail, cli::kExitRefused);
  energy::CPrintEnergyTable table;
  if (auto read = ReadTable(a.table, table); !read) {
    return cli::Fail("encode", read.error().detail, cli::kExitRefused);
  }
  // A send always speaks layout version 6, whatever the file's version.
  CSettingData record = CSettingData::Load(*profile);
  // Builds both commands in one call from the record and the table. The table may be the empty one
  // ReadTable left in place, in which case the energies already in the record are used.
  const printer_link::SettingCommands commands = printer_link::SendCommands(record, table);
  const std::string& main_command = commands.main;
  const std::string& extension_command = commands.extension;
  if (a.hex) {
    std::printf("%s\n%s\n", Hex(main_command).c_str(), Hex(extension_command).c_str());
  } else {
    // The commands are binary, so they are written by length; a printf with %s would stop at the
    // first zero byte. The extension follows the main command with no separator, since any added
    // byte would become part of what the printer receives.
    std::fwrite(main_command.data(), 1, main_command.size(), stdout);
    std::fwrite(extension_command.data(), 1, extension_command.size(), stdout);
  }
  return cli::kExitOk;
}

constexpr char kTableHelp[] =
    "the print energy table the energies come from (default: the program folder's "
    "PrintEnergyTable.bin when present)";

cli::Action SetupEncode(CLI::App& command) {
  // The options store references to these fields and fill them during parsing, after this function
  // has returned. The shared pointer captured by the returned action keeps the fields alive until
  // then; a local struct would leave the references dangling. The other setup functions rely on
  // the same arrangement.
  auto a = std::make_shared<EncodeArgs>();
  cli::Describe(command,
                "Loads a setting file and writes the main (ESC F) and extension (ESC G)\n"
                "setting commands, the bytes the printer would receive (a send sets\n"
                "Version 6), to standard output.");
  command.add_option("FILE.ini", a->file, "the setting file")->required();
  command.add_flag("--hex", a->hex, "write them as hexadecimal text, one command a line");
  command.add_option("--table", a->table, kTableHelp)->type_name("FILE");
  command.footer("Exit status: 0 written, 1 file refused, 2 wrong arguments.");
  return [a] { return Encode(*a); };
}

// --- decode -------------------------------------------------------------------

struct DecodeArgs {
  std::string reply;
  std::optional<std::string> output;
  // Empty means that no limit check is made at all, unlike in check and diff, which fall back to
  // default limits. A plain decode thus reports what the printer sent.
  std::optional<std::string> limits;
  bool json = false;
};

int Decode(const DecodeArgs& a) {
  // Limits come before the reply, so a bad --limits file is refused without first waiting for or
  // consuming standard input.
  auto limits = ReadLimits(a.limits);
  if (!limits) return cli::Fail("decode", limits.error().detail, cli::kExitRefused);
  auto reply = ReadInput(a.reply);
  if (!reply) return cli::Fail("decode", reply.error().detail, cli::kExitRefused);

  CSettingData record;
  // The status steers the rest: on NG neither the limit check nor the save runs, while WARNING is
  // handled like OK and differs only in the word printed.
  const CSettingData::ESTATUS status = record.SetRecvData(*reply);
  std::vector<std::string> changes;
  if (status != CSettingData::NG && a.limits) {
    // The record was filled from the reply and does not hold the user's limits yet. They must be
    // copied in before LimitChanges, or the check would measure against the wrong range.
    record.CopyLimitRange(*limits);
    changes = LimitChanges(record);
  }
  bool saved = false;
  std::string save_error;
  // Saving comes after the limit check, so with --limits the file holds the corrected values. A
  // failure is only noted here and reported at the end, so that the decoded status is still
  // printed.
  if (status != CSettingData::NG && a.output) {
    // No energy table: the energies are the printer's own.
    auto written =
        printer_link::SaveSettingFile(*a.output, record, energy::CPrintEnergyTable(), std::nullopt);
    saved = written.saved;
    if (!written.saved) save_error = written.error->detail;
  }

  if (a.json) {
    nlohmann::ordered_json doc;
    doc["status"] = StatusName(status);
    doc["outOfRange"] = record.OutOfRange;
    doc["limitChanges"] = changes;
    // Holds the path when the file was written and null otherwise, so -o together with an NG reply
    // gives null just as leaving out -o does.
    doc["saved"] = saved ? nlohmann::ordered_json(*a.output) : nlohmann::ordered_json();
    cli::PrintJson(doc);
  } else {
    std::printf("status: %s\nout-of-range: %d\n", StatusName(status), record.OutOfRange);
    PrintLimitChanges(changes);
  }
  // Tested after the report, so an NG reply still prints its status or its JSON document on
  // standard output before the command fails with exit status 1.
  if (status == CSettingData::NG) {
    return cli::Fail("decode", "the reply cannot be used (data format invalid)", cli::kExitRefused);
  }
  if (!save_error.empty()) return cli::Fail("decode", save_error, cli::kExitRefused);
  return cli::kExitOk;
}

cli::Action SetupDecode(CLI::App& command) {
  auto a = std::make_shared<DecodeArgs>();
  cli::Describe(command,
                "Decodes a printer settings reply (a file of raw bytes, - for standard input)\n"
                "and prints 'status: OK|WARNING|NG' and 'out-of-range: N'.");
  command.add_option("REPLY", a->reply, "the reply bytes; - for standard input")->required();
  command
      .add_option("-o,--output", a->output, "save the decoded record as a setting file (Version 6)")
      ->type_name("FILE.ini");
  command
      .add_option("--limits", a->limits,
                  "pull the values into these limits first and print each changed value as "
                  "'limit: LABEL'")
      ->type_name("Limit.ini");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "Exit status: 0 decoded (OK or WARNING), 1 NG reply or input refused,\n"
      "2 wrong arguments.");
  return [a] { return Decode(*a); };
}

// --- check --------------------------------------------------------------------

struct CheckArgs {
  std::string file;
  std::optional<std::string> limits;
  std::optional<std::string> table;
  bool json = false;
};

// Leaves the comparison and the limit check to LoadSettingFile and only reports its outcome.
// Limits, setting file and table are each refused before anything is printed.
int Check(const CheckArgs& a) {
  auto limits = ReadLimits(a.limits);
  if (!limits) return cli::Fail("check", limits.error().detail, cli::kExitRefused);
  auto profile = cli::ReadSettingFile(a.file);
  if (!profile) return cli::Fail("check", profile.error().detail, cli::kExitRefused);

  energy::CPrintEnergyTable table;
  if (auto read = ReadTable(a.table, table); !read) {
    return cli::Fail("check", read.error().detail, cli::kExitRefused);
  }
  // Without --limits, *limits is a freshly built record, which is how the built-in limits get
  // here. The table matters to the result as well: the file holds no energies, so the commands
  // rebuilt for the comparison take them from it.
  const printer_link::LoadOutcome loaded = printer_link::LoadSettingFile(*profile, *limits, table);
  const bool whole = loaded.whole;
  const std::vector<std::string> changes = cli::Lines(loaded.limit_changes);
  if (a.json) {
    nlohmann::ordered_json doc;
    doc["file"] = whole ? "whole" : "damaged";
    doc["limitChanges"] = changes;
    cli::PrintJson(doc);
  } else {
    std::printf("file: %s\n", whole ? "whole" : "damaged");
    PrintLimitChanges(changes);
  }
  // Only the fingerprint decides the exit status. A whole file with three values outside their
  // limits lists three labels and still exits with 0.
  return whole ? cli::kExitOk : cli::kExitRefused;
}

cli::Action SetupCheck(CLI::App& command) {
  auto a = std::make_shared<CheckArgs>();
  cli::Describe(command,
                "Loads a setting file, rebuilds its setting commands and compares them with\n"
                "the stored fingerprint: prints 'file: whole' or 'file: damaged'.\n"
                "Then lists each value the limit check changes as 'limit: LABEL' (built-in\n"
                "limits unless --limits names a limit range file).\n"
                "Energies are not stored in the file: they come from the print energy table\n"
                "(--table, else the program folder's PrintEnergyTable.bin when present).");
  command.add_option("FILE.ini", a->file, "the setting file")->required();
  command.add_option("--limits", a->limits, "the limit range file to check against")
      ->type_name("Limit.ini");
  command.add_option("--table", a->table, kTableHelp)->type_name("FILE");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer("Exit status: 0 whole, 1 damaged or refused, 2 wrong arguments.");
  return [a] { return Check(*a); };
}

// --- show ---------------------------------------------------------------------

struct ShowArgs {
  std::string file;
  bool json = false;
};

const char* UnitName(protocol::Unit unit) {
  switch (unit) {
    case protocol::Unit::kMillimetre:
      return "mm";
    case protocol::Unit::kSecond:
      return "s";
    case protocol::Unit::kPercent:
      return "%";
    // A setting without a unit gives a null pointer, not an empty string. Callers must test for it
    // before use; Show turns it into a JSON null.
    case protocol::Unit::kNone:
      break;
  }
  return nullptr;
}

int Show(const ShowArgs& a) {
  auto profile = cli::ReadSettingFile(a.file);
  if (!profile) return cli::Fail("show", profile.error().detail, cli::kExitRefused);

  const CSettingData record = CSettingData::Load(*profile);
  // Files before version 5 keep their label settings under "Reserve".
  const bool from5 = record.Version >= 5;
  // Holds pointers to the entries, not copies, so the key lists behind SettingKeys and
  // SettingKeysBefore5 must outlive the loops that walk them.
  std::vector<const protocol::SettingKey*> keys;
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    // For a version 4 file the newer keys are left out, and on reaching "Reserve1" the whole older
    // list is inserted once in its place. That keeps the output in the file's own order. Version 5
    // and later skip this branch and take each key as it comes.
    if (key.layout == protocol::Layout::kFrom5 && !from5) {
      // The view compares the characters; comparing the two C strings with != would compare
      // addresses.
      if (std::string_view(key.key) != "Reserve1") continue;
      for (const protocol::SettingKey& old_key : protocol::SettingKeysBefore5()) {
        keys.push_back(&old_key);
      }
      continue;
    }
    keys.push_back(&key);
  }

  if (!a.json) {
    for (const protocol::SettingKey* key : keys) {
      std::printf("%s = %s\n", key->key, protocol::DisplayValue(*key, record).c_str());
    }
    return cli::kExitOk;
  }
  nlohmann::ordered_json settings = nlohmann::ordered_json::array();
  for (const protocol::SettingKey* key : keys) {
    nlohmann::ordered_json entry;
    entry["section"] = key->section;
    entry["key"] = key->key;
    // The text setting has no number to fetch, so it is taken straight from its record field. A
    // second key with this layout would need its own case here, or it would show the same string.
    if (key->layout == protocol::Layout::kText) {
      entry["value"] = record.PrintEnergySelect;
    } else if (key->scale == 1) {
      entry["value"] = key->get(record);
    } else {
      entry["value"] = static_cast<double>(key->get(record)) / key->scale;
    }
    const char* unit = UnitName(key->unit);
    entry["unit"] = unit != nullptr ? nlohmann::ordered_json(unit) : nlohmann::ordered_json();
    // The same text the plain listing prints, so a JSON reader can show it without repeating the
    // scaling and unit rules.
    entry["text"] = protocol::DisplayValue(*key, record);
    settings.push_back(std::move(entry));
  }
  nlohmann::ordered_json doc;
  doc["version"] = record.Version;
  doc["settings"] = std::move(settings);
  cli::PrintJson(doc);
  return cli::kExitOk;
}

cli::Action SetupShow(CLI::App& command) {
  auto a = std::make_shared<ShowArgs>();
  cli::Describe(command,
                "Prints every stored setting of a setting file as 'Key = value', in the\n"
                "file's key order, values in their units (mm, s, %).");
  command.add_option("FILE.ini", a->file, "the setting file")->required();
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer("Exit status: 0 shown, 1 file refused, 2 wrong arguments.");
  return [a] { return Show(*a); };
}

// --- diff ---------------------------------------------------------------------

struct DiffArgs {
  std::string first;
  std::string second;
  std::optional<std::string> limits;
  std::optional<std::string> table;
  bool json = false;
};

// Loads both files through the same path check uses, then compares the resulting records, not the
// text of the files. Differences that vanish when values are pulled into their limits are
// therefore not reported.
int Diff(const DiffArgs& a) {
  // As the main window starts: its limits are those of the program folder's
  // Limit.ini, unless --limits names another file.
  CSettingData start;
  if (a.limits) {
    // A named file goes through ReadLimits, which refuses one that cannot be read. The default
    // below goes directly to LoadLimitRange, because a program folder without a Limit.ini is
    // acceptable.
    auto limits = ReadLimits(a.limits);
    if (!limits) return cli::Fail("diff", limits.error().detail, cli::kExitRefused);
    start = std::move(*limits);
  } else {
    start.LoadLimitRange(platform::ProgramFolder() / "Limit.ini");
  }
  energy::CPrintEnergyTable table;
  if (auto read = ReadTable(a.table, table); !read) {
    return cli::Fail("diff", read.error().detail, cli::kExitRefused);
  }
  std::vector<cli::LoadedFile> files;
  // Both files get the same limits and the same table, so neither can cause a difference by
  // itself. The order matters: the first path becomes files[0], the A column, and the second
  // becomes files[1]. If either is refused, nothing has been printed yet.
  for (const std::string* path : {&a.first, &a.second}) {
    auto profile = cli::ReadSettingFile(*path);
    if (!profile) return cli::Fail("diff", profile.error().detail, cli::kExitRefused);
    files.push_back({*path, printer_link::LoadSettingFile(*profile, start, table)});
  }
  const std::vector<protocol::SettingDiff> rows =
      protocol::DiffSettings(files[0].outcome.record, files[1].outcome.record);

  if (a.json) {
    nlohmann::ordered_json doc;
    // In JSON mode the state of each load goes into the document, where the text mode writes notes
    // to stderr instead.
    doc["first"] = cli::LoadJson(files[0]);
    doc["second"] = cli::LoadJson(files[1]);
    doc["differences"] = cli::DiffJson(rows);
    cli::PrintJson(doc);
  } else {
    // A damaged file is compared all the same: a file edited by hand is
    // just the one whose changes are worth seeing.
    for (const cli::LoadedFile& file : files) cli::NoteLoad(file);
    cli::PrintDiff(rows);
  }
  // Counts only the differing settings. A damaged file or a limited value is noted but leaves the
  // status at 0 when the records agree. The separate value 5 lets a script tell "they differ" from
  // "a file was refused", which is 1.
  return rows.empty() ? cli::kExitOk : cli::kExitDiffers;
}

cli::Action SetupDiff(CLI::App& command) {
  auto a = std::make_shared<DiffArgs>();
  cli::Describe(command,
                "Loads two setting files as the main window loads them and prints each\n"
                "setting the windows show in which they differ, one line each: the label,\n"
                "the value in A and the value in B, separated by tabs, in the units shown\n"
                "(\"-1.5mm\", \"有効\"). Nothing is printed when they agree. A file that does\n"
                "not match its stored commands, and values pulled into their limits, are\n"
                "noted on stderr; the files are compared all the same.");
  command.add_option("A.ini", a->first, "the first setting file")->required();
  command.add_option("B.ini", a->second, "the second setting file")->required();
  command
      .add_option("--limits", a->limits,
                  "the limit range file both are fenced into (default: the program folder's "
                  "Limit.ini)")
      ->type_name("Limit.ini");
  command.add_option("--table", a->table, kTableHelp)->type_name("FILE");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "Exit status: 0 no setting differs, 5 some setting differs, 1 a file refused,\n"
      "2 wrong arguments.");
  return [a] { return Diff(*a); };
}

}  // namespace

// The setup functions live in the unnamed namespace and cannot be named from another source file,
// so they are handed over here. A new command needs such a line as well as its setup function.
TESSERA_CLI_COMMAND("encode", "setting file -> setting commands (raw or --hex)", SetupEncode);
TESSERA_CLI_COMMAND("decode", "printer settings reply -> status, setting file (-o)", SetupDecode);
TESSERA_CLI_COMMAND("check", "setting file fingerprint and limit check", SetupCheck);
TESSERA_CLI_COMMAND("show", "every stored setting of a setting file, with units", SetupShow);
TESSERA_CLI_COMMAND("diff", "the settings in which two setting files differ", SetupDiff);
