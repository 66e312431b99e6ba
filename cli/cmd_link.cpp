// tessera-cli printers / receive / send: the printer link from the command line.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/fleet.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "cli/setting_file.h"
#include "energy/print_energy_table.h"
#include "link/apply.h"
#include "link/binding.h"
#include "link/open_link.h"
#include "link/printers.h"
#include "link/setting_files.h"
#include "link/workflows.h"
#include "platform/device_monitor.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "protocol/fields.h"
#include "protocol/setting_data.h"
#include "protocol/setting_diff.h"
#include "protocol/setting_file.h"

namespace {

// --- receive and send ---------------------------------------------------------

// Options shared by receive and send.
struct ExchangeArgs {
  cli::PrinterChoiceArgs choice;
  std::string file;                  // -o for receive, the setting file for send
  std::optional<std::string> table;  // default: the program folder's table
  bool json = false;
  bool keep = false;                // receive: save what arrived also when the receive failed
  bool merge = false;               // send: the printer's settings under the keys of the file
  bool force = false;               // send: also when a print block names no energy record
  bool no_verify = false;           // send: do not read the settings back
  std::optional<std::string> diff;  // receive: the setting file to compare the printer with
};

constexpr char kTableHelp[] =
    "the print energy table (default: PrintEnergyTable.bin of the program folder)";

bool LoadTable(const std::string& name, const ExchangeArgs& args,
               energy::CPrintEnergyTable& table) {
  const std::filesystem::path file =
      args.table ? std::filesystem::path(*args.table) : energy::CPrintEnergyTable::DefaultPath();
  std::int32_t loaded = table.Load(file);
  if (loaded == energy::CPrintEnergyTable::LOAD_OK) return true;
  cli::Fail(name,
            "cannot use the print energy table '" + file.string() +
                "': " + energy::CPrintEnergyTable::ResultName(loaded),
            cli::kExitRefused);
  return false;
}

// The record the main window would start from: defaults, the limits of the
// program folder's Limit.ini, the chosen queue.
protocol::CSettingData StartRecord(const std::string& printer) {
  protocol::CSettingData record;
  record.LoadLimitRange(platform::ProgramFolder() / "Limit.ini");
  record.PrinterName = printer;
  return record;
}

// The exit status of an exchange, with the reason in the operator's terms
// when the printer could not be reached.
int Finish(const std::string& name, const std::string& printer, printer_link::Fault fault,
           bool opened) {
  if (fault == printer_link::Fault::kUnreachable && !opened) {
    cli::Fail(name, cli::WhyUnreachable(printer), cli::kExitUnreachable);
  } else if (fault == printer_link::Fault::kUnreachable) {
    cli::Fail(name, "the link to the printer of '" + printer + "' failed (unplugged?)",
              cli::kExitUnreachable);
  } else if (fault == printer_link::Fault::kNoAnswer) {
    cli::Fail(name, "the printer of '" + printer + "' did not answer in time", cli::kExitNoAnswer);
  }
  return cli::ExitStatus(fault);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// Whether -o names each printer's file by its queue or serial number.
bool OutputTemplate(const std::string& name) {
  return name.find("{queue}") != std::string::npos || name.find("{serial}") != std::string::npos;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The setting file of one printer of several: QUEUE.ini in the folder -o
// names, or -o with {queue} and {serial} filled in. The names are kept to
// one path component, so a queue name cannot lead the file elsewhere.
std::string OutputFor(const std::string& output, const std::string& queue,
                      const std::string& serial) {
  auto part = [](std::string text) {
    for (char& c : text) {
      if (c == '/' || c == '\0') c = '_';
    }
    return text == "." || text == ".." ? std::string("_") : text;
  };
  if (!OutputTemplate(output)) {
    return (std::filesystem::path(output) / (part(queue) + ".ini")).string();
  }
  std::string name = output;
  ReplaceAll(name, "{queue}", part(queue));
  ReplaceAll(name, "{serial}", part(serial.empty() ? queue : serial));
  return name;
}

// receive on several printers: a row each, each saved into its own file.
int ReceiveOnAll(const ExchangeArgs& a, const cli::FleetChoice& choice,
                 const energy::CPrintEnergyTable& table,
                 const std::optional<platform::Profile>& compared) {
  const auto rows = cli::RunFleet(choice, [&](const std::string& queue, const std::atomic<bool>&) {
    cli::FleetRow row;
    auto link = cli::NewPrinterLink();
    if (!link) {
      row.result = "failed";
      row.exit = cli::kExitUnreachable;
      row.message = "the USB transport library cannot open several printers at once";
      return row;
    }
    const printer_link::ReceiveOutcome outcome =
        printer_link::Recv_Proc(*link, StartRecord(queue), table);
    const bool succeeded = outcome.result == 1;
    row.serial = cli::QueueSerial(queue);
    const std::string file = a.file.empty() ? std::string() : OutputFor(a.file, queue, row.serial);
    bool saved = false;
    std::string save_error;
    if (outcome.record && !file.empty() && (succeeded || a.keep)) {
      protocol::CSettingData record = *outcome.record;
      auto written = printer_link::SaveSettingFile(file, record, table, std::nullopt);
      saved = written.saved;
      if (!written.saved) save_error = written.error->detail;
    }
    std::vector<protocol::SettingDiff> differences;
    nlohmann::ordered_json& doc = row.document;
    doc["result"] = outcome.result;
    doc["fault"] = cli::FaultName(outcome.fault);
    doc["received"] = outcome.record.has_value();
    doc["messages"] = cli::MessagesJson(outcome.messages);
    doc["saved"] = saved ? nlohmann::ordered_json(file) : nlohmann::ordered_json();
    if (compared) {
      cli::LoadedFile loaded{*a.diff,
                             printer_link::LoadSettingFile(*compared, StartRecord(queue), table)};
      if (outcome.record)
        differences = protocol::DiffSettings(*outcome.record, loaded.outcome.record);
      doc["compared"] = cli::LoadJson(loaded);
      doc["differences"] = outcome.record ? cli::DiffJson(differences) : nlohmann::ordered_json();
    }
    row.exit = cli::ExitStatus(outcome.fault);
    if (row.exit == cli::kExitOk && !succeeded) row.exit = cli::kExitRefused;
    if (!save_error.empty()) row.exit = cli::WorseExit(row.exit, cli::kExitRefused);
    if (row.exit == cli::kExitOk && !differences.empty()) row.exit = cli::kExitDiffers;
    row.result = row.exit == cli::kExitOk || row.exit == cli::kExitDiffers ? "ok" : "failed";
    if (!save_error.empty()) {
      row.message = save_error;
    } else if (row.exit != cli::kExitOk && row.exit != cli::kExitDiffers) {
      row.message = cli::OutcomeLine(queue, outcome.fault, outcome.opened, outcome.messages,
                                     "the receive did not succeed");
      if (saved) row.message += " (saved all the same: " + file + ")";
    } else if (compared) {
      row.message = std::to_string(differences.size()) + " setting(s) differ from " + *a.diff;
      if (saved) row.message += "; saved: " + file;
    } else {
      row.message = saved ? "saved: " + file : "received";
    }
    return row;
  });
  return cli::PrintFleet(rows, a.json, cli::FleetInterrupted());
}

int RunReceive(const ExchangeArgs& a) {
  energy::CPrintEnergyTable table;
  if (!LoadTable("receive", a, table)) return cli::kExitRefused;
  // A file to compare with that cannot be used is refused before the
  // printer is asked.
  std::optional<platform::Profile> compared;
  if (a.diff) {
    auto profile = cli::ReadSettingFile(*a.diff);
    if (!profile) return cli::Fail("receive", profile.error().detail, cli::kExitRefused);
    compared = std::move(*profile);
  }
  int failure = cli::kExitOk;
  const auto choice = cli::ChoosePrinters("receive", a.choice, failure);
  if (!choice) return failure;
  if (choice->fleet_form) {
    if (!a.file.empty() && !OutputTemplate(a.file) && !IsFolder(a.file)) {
      throw cli::UsageError(
          "with several printers, -o names a folder or a file name with "
          "{queue} or {serial}");
    }
    if (!cli::LoadTransport("receive")) return cli::kExitUnreachable;
    return ReceiveOnAll(a, *choice, table, compared);
  }
  const std::optional<std::string> printer = choice->queues.front();
  if (!cli::LoadTransport("receive")) return cli::kExitUnreachable;

  printer_link::ReceiveOutcome outcome =
      cli::WaitForPrinter("waiting for the settings of printer '" + *printer + "'", [&] {
        return printer_link::Recv_Proc(printer_link::ProcessLink(), StartRecord(*printer), table);
      });
  std::string save_error;
  bool saved = false;
  // Only a receive that succeeded replaces the file, unless asked to keep
  // what arrived: a file with other values than the printer's, or without
  // energy records, must not pass for its settings.
  const bool succeeded = outcome.result == 1;
  const bool save = outcome.record && !a.file.empty() && (succeeded || a.keep);
  if (save) {
    // Saved as the main window saves: layout version 6, energies from the table.
    protocol::CSettingData record = *outcome.record;
    auto written = printer_link::SaveSettingFile(a.file, record, table, std::nullopt);
    saved = written.saved;
    if (!written.saved) save_error = written.error->detail;
  }

  // The printer's settings against the file's, loaded as the main window
  // loads a file; also after a receive without matching energy records,
  // whose settings arrived all the same.
  std::optional<cli::LoadedFile> loaded;
  std::vector<protocol::SettingDiff> rows;
  if (compared) {
    loaded = cli::LoadedFile{
        *a.diff, printer_link::LoadSettingFile(*compared, StartRecord(*printer), table)};
    if (outcome.record) rows = protocol::DiffSettings(*outcome.record, loaded->outcome.record);
  }

  if (a.json) {
    nlohmann::ordered_json doc;
    doc["printer"] = *printer;
    doc["result"] = outcome.result;
    doc["fault"] = cli::FaultName(outcome.fault);
    doc["received"] = outcome.record.has_value();
    doc["messages"] = cli::MessagesJson(outcome.messages);
    doc["saved"] = saved ? nlohmann::ordered_json(a.file) : nlohmann::ordered_json();
    if (loaded) {
      doc["compared"] = cli::LoadJson(*loaded);
      doc["differences"] =
          outcome.record ? cli::DiffJson(rows) : nlohmann::ordered_json();  // null: nothing came
    }
    cli::PrintJson(doc);
  } else {
    cli::PrintMessages(outcome.messages);
    if (saved) std::printf("saved: %s\n", a.file.c_str());
    if (loaded) {
      cli::NoteLoad(*loaded);
      cli::PrintDiff(rows);
    }
  }
  if (saved && !succeeded) {
    std::fprintf(stderr,
                 "warning: '%s' holds settings of a receive that did not succeed (--keep); "
                 "check them before sending the file\n",
                 a.file.c_str());
  } else if (outcome.record && !a.file.empty() && !succeeded) {
    std::fprintf(stderr,
                 "note: '%s' was left as it was, since the receive did not succeed "
                 "(--keep saves what arrived)\n",
                 a.file.c_str());
  }
  if (!save_error.empty()) return cli::Fail("receive", save_error, cli::kExitRefused);
  const int status = Finish("receive", *printer, outcome.fault, outcome.opened);
  // A receive that failed says so before any difference does.
  if (status != cli::kExitOk || outcome.result != 1) return status;
  return rows.empty() ? cli::kExitOk : cli::kExitDiffers;
}

cli::Action SetupReceive(CLI::App& command) {
  auto a = std::make_shared<ExchangeArgs>();
  cli::Describe(command,
                "Reads the settings of the printer behind a print queue, identifies its print\n"
                "energy records in the table, fences the values into the limits of Limit.ini, and\n"
                "prints the outcome. With -o the received settings are saved as a setting file;\n"
                "with --diff they are compared with a setting file, loaded as the main window\n"
                "loads one, as diff does (printer first, file second).");
  cli::AddPrinterChoice(command, a->choice);
  command
      .add_option("-o,--output", a->file,
                  "save the received settings as a setting file; with several printers a "
                  "folder (one QUEUE.ini each) or a name holding {queue} or {serial}")
      ->type_name("FILE.ini");
  command.add_option("--table", a->table, kTableHelp)->type_name("FILE");
  command.add_flag("--keep", a->keep,
                   "with -o, save the received settings also when the receive did not succeed "
                   "(no matching energy record), with a warning");
  command
      .add_option("--diff", a->diff,
                  "compare the printer's settings with this setting file and print each setting "
                  "in which they differ: label, the printer's value, the file's value, separated "
                  "by tabs")
      ->type_name("FILE.ini");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "Without --keep, -o FILE is written only when the receive succeeded.\n"
      "Exit status: 0 taken over with both energy records (and, with --diff, no\n"
      "setting differs), 5 taken over and some setting differs from the file, 1 reply\n"
      "unusable or no matching energy record (or a file refused), 2 wrong arguments,\n"
      "3 no such queue, no spooler or no device, 4 the printer did not answer in time.");
  return [a] { return RunReceive(*a); };
}

// The setting keys that a file of its layout version holds and `file` lacks,
// as "[Section] Key".
std::vector<std::string> MissingKeys(const platform::Profile& file) {
  const int version = protocol::CSettingData::Load(file).Version;
  std::vector<std::string> missing;
  auto check = [&](const protocol::SettingKey& key) {
    if (file.Find(key.section, key.key) == nullptr) {
      missing.push_back("[" + std::string(key.section) + "] " + key.key);
    }
  };
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    if (key.layout != protocol::Layout::kFrom5 || version >= 5) check(key);
  }
  if (version < 5) {
    for (const protocol::SettingKey& key : protocol::SettingKeysBefore5()) check(key);
  }
  return missing;
}

std::string ListOf(const std::vector<std::string>& items, std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < shown; ++i) {
    text += (i > 0 ? ", " : "") + items[i];
  }
  if (items.size() > shown) text += " and " + std::to_string(items.size() - shown) + " more";
  return text;
}

// A merge's read of the printer's settings, in a hold of the printer that
// `hold` keeps for the send: no other program changes a setting the file
// leaves alone in between, which the write would undo.
printer_link::ReceiveOutcome ReceiveHolding(std::optional<printer_link::OpenLink>& hold,
                                            printer_link::Link& link, const std::string& queue,
                                            const energy::CPrintEnergyTable& table) {
  printer_link::ReceiveOutcome opening;
  hold.emplace(link, queue, opening);
  if (!*hold) return opening;
  printer_link::ReceiveOutcome received =
      printer_link::ReceiveOnHeldLink(link, StartRecord(queue), table);
  received.messages.insert(received.messages.begin(), opening.messages.begin(),
                           opening.messages.end());
  return received;
}

// The send, on the merge's hold when there is one.
printer_link::SendOutcome SendHolding(const std::optional<printer_link::OpenLink>& hold,
                                      printer_link::Link& link, protocol::CSettingData& record,
                                      const energy::CPrintEnergyTable& table,
                                      printer_link::SendOptions options) {
  if (hold && *hold) return printer_link::SendOnHeldLink(link, record, table, options);
  return printer_link::Send(link, record, table, options);
}

// Why `record` is refused for print blocks that name no energy record
// (empty: it is not, or --force).
std::string Unnamed(const protocol::CSettingData& record, const energy::CPrintEnergyTable& table,
                    bool force) {
  const std::vector<int> unnamed = printer_link::BlocksWithoutEnergyRecord(record, table);
  if (unnamed.empty() || force) return {};
  const std::string which = unnamed.size() == 2 ? "print blocks 1 and 2 name"
                            : unnamed[0] == 1   ? "print block 1 names"
                                                : "print block 2 names";
  const std::string whose = unnamed.size() == 2 ? "their" : "its";
  return which + " no energy record of the table, so " + whose +
         " print energies would be the file's, not a record's; give --force to send them anyway";
}

const char* VerifiedWord(printer_link::SendCheck check) {
  using printer_link::SendCheck;
  return check == SendCheck::kTaken       ? "taken"
         : check == SendCheck::kNotTaken  ? "notTaken"
         : check == SendCheck::kUnchecked ? "unchecked"
                                          : nullptr;
}

// send on several printers: the same file into each, a row each.
int SendOnAll(const ExchangeArgs& a, const cli::FleetChoice& choice,
              const platform::Profile& profile, const energy::CPrintEnergyTable& table) {
  const auto rows =
      cli::RunFleet(choice, [&](const std::string& queue, const std::atomic<bool>& stop) {
        cli::FleetRow row;
        row.result = "failed";
        auto link = cli::NewPrinterLink();
        if (!link) {
          row.exit = cli::kExitUnreachable;
          row.message = "the USB transport library cannot open several printers at once";
          return row;
        }
        platform::Profile source = profile;
        std::optional<printer_link::OpenLink> hold;
        if (a.merge) {
          printer_link::ReceiveOutcome received = ReceiveHolding(hold, *link, queue, table);
          if (!received.record) {
            row.exit = cli::ExitStatus(received.fault);
            if (row.exit == cli::kExitOk) row.exit = cli::kExitRefused;
            row.message = "the printer's settings could not be read, nothing was sent: " +
                          cli::OutcomeLine(queue, received.fault, received.opened,
                                           received.messages, "no settings");
            return row;
          }
          source = printer_link::LayOver(*received.record, profile);
          // Nothing has been written yet: a good point to stop.
          if (stop) return cli::StoppedRow(queue);
        }
        printer_link::LoadOutcome loaded =
            printer_link::LoadSettingFile(source, StartRecord(queue), table);
        if (const std::string why = Unnamed(loaded.record, table, a.force); !why.empty()) {
          row.exit = cli::kExitRefused;
          row.message = why;
          return row;
        }
        const printer_link::SendOutcome outcome =
            SendHolding(hold, *link, loaded.record, table, {.verify = !a.no_verify});
        nlohmann::ordered_json& doc = row.document;
        doc["sent"] = outcome.sent;
        doc["partial"] = outcome.partial;
        const char* verified = VerifiedWord(outcome.check);
        doc["verified"] = verified ? nlohmann::ordered_json(verified) : nlohmann::ordered_json();
        doc["notTaken"] = cli::DiffJson(outcome.not_taken);
        doc["fault"] = cli::FaultName(outcome.fault);
        doc["fingerprint"] = a.merge ? "merged" : loaded.whole ? "whole" : "differs";
        doc["limitChanges"] = cli::Lines(loaded.limit_changes);
        doc["messages"] = cli::MessagesJson(outcome.messages);
        row.exit = cli::ExitStatus(outcome.fault);
        if (outcome.partial) {
          row.message =
              "stopped between its two setting commands: the printer may hold the new main "
              "settings with its old extension settings";
        } else if (outcome.check == printer_link::SendCheck::kNotTaken) {
          row.exit = cli::WorseExit(row.exit, cli::kExitRefused);
          row.message = "the printer reports " + std::to_string(outcome.not_taken.size()) +
                        " setting(s) other than sent: it did not take them";
        } else if (row.exit != cli::kExitOk) {
          row.message = cli::OutcomeLine(queue, outcome.fault, outcome.opened, outcome.messages,
                                         "the send failed");
        } else {
          row.message = outcome.check == printer_link::SendCheck::kUnchecked
                            ? "sent whole; reading them back to check them failed"
                        : a.no_verify ? "sent"
                                      : "sent and read back as sent";
        }
        if (row.exit == cli::kExitOk) row.result = "ok";
        return row;
      });
  return cli::PrintFleet(rows, a.json, cli::FleetInterrupted());
}

int RunSend(const ExchangeArgs& a) {
  auto read = printer_link::ReadSettingProfile(a.file);
  if (!read) return cli::Fail("send", read.error().detail, cli::kExitRefused);
  const platform::Profile profile = std::move(read).value();
  // A file without a single setting would send factory defaults: refuse it.
  bool has_settings = false;
  for (const protocol::SettingKey& key : protocol::SettingKeys()) {
    has_settings = has_settings || profile.Find(key.section, key.key) != nullptr;
  }
  if (!has_settings) {
    return cli::Fail("send", "'" + a.file + "' holds no settings (not a setting file?)",
                     cli::kExitRefused);
  }
  // Settings the file does not name would go out as factory defaults.
  const std::vector<std::string> missing = MissingKeys(profile);
  if (!missing.empty() && !a.merge) {
    return cli::Fail("send",
                     "'" + a.file + "' lacks " + std::to_string(missing.size()) +
                         " setting key(s) (" + ListOf(missing, 3) +
                         "), which would be sent as factory defaults; give --merge to send the "
                         "printer's own settings for them",
                     cli::kExitRefused);
  }
  energy::CPrintEnergyTable table;
  if (!LoadTable("send", a, table)) return cli::kExitRefused;
  int failure = cli::kExitOk;
  const auto choice = cli::ChoosePrinters("send", a.choice, failure);
  if (!choice) return failure;
  if (!cli::LoadTransport("send")) return cli::kExitUnreachable;
  if (choice->fleet_form) {
    // Without --merge every printer gets the same settings: a file refused
    // for one is refused before any printer is contacted.
    if (!a.merge) {
      const std::string why = Unnamed(
          printer_link::LoadSettingFile(profile, StartRecord(choice->queues.front()), table).record,
          table, a.force);
      if (!why.empty()) return cli::Fail("send", why, cli::kExitRefused);
    }
    return SendOnAll(a, *choice, profile, table);
  }
  const std::optional<std::string> printer = choice->queues.front();

  platform::Profile source = profile;
  std::optional<printer_link::OpenLink> hold;
  if (a.merge) {
    // The printer's settings first, then the keys of the file over them.
    printer_link::ReceiveOutcome received = cli::WaitForPrinter(
        "reading the settings of printer '" + *printer + "' to merge",
        [&] { return ReceiveHolding(hold, printer_link::ProcessLink(), *printer, table); });
    if (!received.record) {
      if (!a.json) cli::PrintMessages(received.messages);
      std::fprintf(stderr,
                   "note: the printer's settings could not be read: nothing was merged "
                   "or sent\n");
      return Finish("send", *printer, received.fault, received.opened);
    }
    source = printer_link::LayOver(*received.record, profile);
    if (!a.json) {
      std::fprintf(stderr,
                   "merged: %zu key(s) of the printer's settings kept, the rest from '%s'\n",
                   missing.size(), a.file.c_str());
    }
  }

  // As the main window loads a file: the queue and limits stay the window's.
  printer_link::LoadOutcome loaded =
      printer_link::LoadSettingFile(source, StartRecord(*printer), table);
  protocol::CSettingData& record = loaded.record;
  const std::vector<int> unnamed = printer_link::BlocksWithoutEnergyRecord(record, table);
  if (!unnamed.empty() && !a.force) {
    const std::string which = unnamed.size() == 2 ? "print blocks 1 and 2 name"
                              : unnamed[0] == 1   ? "print block 1 names"
                                                  : "print block 2 names";
    const std::string whose = unnamed.size() == 2 ? "their" : "its";
    return cli::Fail("send",
                     which + " no energy record of the table, so " + whose +
                         " print energies would be the file's, not a record's; give --force to "
                         "send them anyway",
                     cli::kExitRefused);
  }
  // Editing a file by hand is how scripts change settings, so a fingerprint
  // that no longer matches is worth a note, not a refusal (a merge has
  // none to match).
  const bool whole = loaded.whole;
  const std::string& changed = loaded.limit_changes;
  if (!a.json) {
    if (!whole && !a.merge) {
      std::fprintf(stderr,
                   "note: the settings differ from the file's stored commands (edited by "
                   "hand?)\n");
    }
    if (!changed.empty()) {
      std::fprintf(stderr, "values pulled into their limits:%s\n", changed.c_str());
    }
  }
  printer_link::SendOutcome outcome =
      cli::WaitForPrinter("writing the settings into printer '" + *printer + "'", [&] {
        return SendHolding(hold, printer_link::ProcessLink(), record, table,
                           {.verify = !a.no_verify});
      });
  using printer_link::SendCheck;
  if (a.json) {
    nlohmann::ordered_json doc;
    doc["printer"] = *printer;
    doc["sent"] = outcome.sent;
    doc["partial"] = outcome.partial;
    doc["verified"] = outcome.check == SendCheck::kTaken       ? nlohmann::ordered_json("taken")
                      : outcome.check == SendCheck::kNotTaken  ? nlohmann::ordered_json("notTaken")
                      : outcome.check == SendCheck::kUnchecked ? nlohmann::ordered_json("unchecked")
                                                               : nlohmann::ordered_json();
    doc["notTaken"] = cli::DiffJson(outcome.not_taken);
    doc["fault"] = cli::FaultName(outcome.fault);
    doc["fingerprint"] = a.merge ? "merged" : whole ? "whole" : "differs";
    doc["limitChanges"] = cli::Lines(changed);
    doc["messages"] = cli::MessagesJson(outcome.messages);
    cli::PrintJson(doc);
  } else {
    cli::PrintMessages(outcome.messages);
    // Each setting the printer reports otherwise: label, sent, printer's.
    cli::PrintDiff(outcome.not_taken);
  }
  if (outcome.partial) {
    std::fprintf(stderr,
                 "note: the send stopped between its two setting commands: the printer may hold "
                 "the new main settings with its old extension settings\n");
  } else if (outcome.check == SendCheck::kNotTaken) {
    return cli::Fail("send",
                     "the printer of '" + *printer + "' reports " +
                         std::to_string(outcome.not_taken.size()) +
                         " setting(s) other than sent: it did not take them",
                     cli::kExitRefused);
  } else if (outcome.check == SendCheck::kUnchecked) {
    std::fprintf(stderr,
                 "note: the settings were sent whole, but reading them back to check them "
                 "failed\n");
  }
  return Finish("send", *printer, outcome.fault, outcome.opened);
}

cli::Action SetupSend(CLI::App& command) {
  auto a = std::make_shared<ExchangeArgs>();
  cli::Describe(command,
                "Loads the setting file, takes the energies of its two energy records from the\n"
                "table, fences the values into the limits of Limit.ini, writes the settings into\n"
                "the printer behind a print queue, and reads them back to check that the printer\n"
                "took them; each setting it reports otherwise is printed: label, the value sent,\n"
                "the printer's value, separated by tabs.");
  command.add_option("FILE.ini", a->file, "the setting file")->required();
  cli::AddPrinterChoice(command, a->choice);
  command.add_option("--table", a->table, kTableHelp)->type_name("FILE");
  command.add_flag("--merge", a->merge,
                   "for a file that names only some settings: read the printer's settings, lay "
                   "the file's keys over them and send the result");
  command.add_flag("--force", a->force,
                   "send also when a print block names no energy record of the table");
  command.add_flag("--no-verify", a->no_verify,
                   "do not read the settings back: report the send done once written");
  command.add_flag("--json", a->json, "print one JSON document instead (see README)");
  command.footer(
      "A file that lacks setting keys is refused unless --merge is given, and one whose\n"
      "print block names no energy record unless --force is given.\n"
      "Exit status: 0 sent and read back as sent (with --no-verify: sent), 1 file\n"
      "refused, or the printer reports other values than sent, or its read-back cannot be\n"
      "used, 2 wrong arguments, 3 no such queue, no spooler, no device or link failure\n"
      "(also one between the two setting commands), 4 the printer did not take the data\n"
      "or did not answer the read-back in time.");
  return [a] { return RunSend(*a); };
}

}  // namespace

TESSERA_CLI_COMMAND("receive", "read the printer's settings (optionally into a setting file)",
                    SetupReceive);
TESSERA_CLI_COMMAND("send", "write a setting file into the printer", SetupSend);
