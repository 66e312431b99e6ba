// The settings exchange with the printer, without windows: each workflow
// opens `link` for the record's print queue, talks to the printer, closes
// the link, and returns what the window has to show, in order. Workflows
// may run on a worker thread; while one holds the link, another is refused
// at its open (kLinkBusy, with its message). The window
// shows the messages (its own messages and OpenUSB's) with itself as owner,
// after the link is closed, so no message box holds the link open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "energy/print_energy_table.h"
#include "link/link.h"
#include "link/messages.h"
#include "protocol/setting_data.h"
#include "protocol/setting_diff.h"

namespace printer_link {

// The settings read request: ESC "R00" ESC "Q" and its terminating zero.
inline constexpr unsigned char kReadRequest[7] = {0x1B, 'R', '0', '0', 0x1B, 'Q', 0x00};

// Copies, per print block, the four energy sets of the record named by
// RibbonType_Head1 (row 0) and RibbonType_Head2 (row 1); a serial number
// without a record leaves its row as it was.
void EnergyFill(protocol::CSettingData& record, const energy::CPrintEnergyTable& table);

// Why a workflow ended without doing its work, by what the caller can do
// about it (the command-line tool's exit status follows it).
enum class Fault {
  kNone,         // the work was done
  kRefused,      // the printer answered, but its reply cannot be used
  kUnreachable,  // no such queue, no device, or the link failed
  kNoAnswer,     // the printer did not answer, or did not take the data, in time
};

// The print blocks (1, 2) that name no energy record of the table (serial
// number 0, or one the table lacks): a send would write the energies the
// record happens to hold for them, not a record's. A send of a file asks
// first (the command-line tool refuses without --force).
std::vector<int> BlocksWithoutEnergyRecord(const protocol::CSettingData& record,
                                           const energy::CPrintEnergyTable& table);

// What reading the settings back after a send found.
enum class SendCheck {
  kSkipped,    // not asked for, or the commands did not go out whole
  kTaken,      // the printer reports every value the commands carried
  kNotTaken,   // it reports other values for some of them
  kUnchecked,  // the read-back failed, or did not report every value
};

struct SendOutcome {
  bool sent = false;     // every byte of both commands was written
  bool partial = false;  // the main command went out whole, the extension command not
  SendCheck check = SendCheck::kSkipped;
  // kNotTaken: one row per setting the printer reports otherwise, `first`
  // what was sent, `second` what the printer reports (the print energies
  // as one row per print block).
  std::vector<protocol::SettingDiff> not_taken;
  Fault fault = Fault::kNone;
  bool opened = false;  // the link was opened (the window then remembers the chosen printer)
  std::vector<Message> messages;
};

struct SendOptions {
  bool verify = true;  // read the settings back and compare them with what was sent
};

// Sends the record as the main and then the extension setting command, and
// reads the settings back to see that the printer holds them (a printer
// answers nothing to a setting command). Sets Version to 6 and fills the
// energies first (the record is the window's own: those changes stay).
SendOutcome Send(Link& link, protocol::CSettingData& record, const energy::CPrintEnergyTable& table,
                 SendOptions options = {});
// The same on a link the caller holds open (OpenLink), for a workflow that
// reads and writes in one hold of the printer.
SendOutcome SendOnHeldLink(Link& link, protocol::CSettingData& record,
                           const energy::CPrintEnergyTable& table, SendOptions options = {});

// The settings a printer's settings reply holds otherwise than the two
// commands that were sent, both decoded alike (so clamps and rounding
// cancel out). Compared are the values the commands carry, where the
// reply carries them; the layout version is not a setting and is left out.
// Every setting in which `first` and `second` differ, as the rows above:
// those the windows show, then the print energies as one row per print
// block, then anything else under its member name.
std::vector<protocol::SettingDiff> SettingRows(const protocol::CSettingData& first,
                                               const protocol::CSettingData& second);

struct ReadBack {
  bool usable = false;    // the reply has a main block that decodes
  bool complete = false;  // it reports every value compared
  std::vector<protocol::SettingDiff> differ;
};
ReadBack CompareReadBack(std::string_view main, std::string_view extension, std::string_view reply);

struct ReceiveOutcome {
  std::int32_t result = 0;  // 1: taken over with both energy records identified
  bool opened = false;
  // kRefused also when the reply was taken over but no energy record matched.
  Fault fault = Fault::kNone;
  // The window's new record, when the reply could be used (also when no
  // energy record was found: the received values stay shown). Otherwise the
  // window keeps its record.
  std::optional<protocol::CSettingData> record;
  std::vector<Message> messages;
};

// Asks the printer for its settings and decodes them into a fresh record
// that carries over `current`'s print queue, limits, limit name and
// PasswordSkip; identifies the energy records, fences values into the
// limits and reports exactly one outcome.
ReceiveOutcome Recv_Proc(Link& link, const protocol::CSettingData& current,
                         const energy::CPrintEnergyTable& table);
// The same on a link the caller holds open.
ReceiveOutcome ReceiveOnHeldLink(Link& link, const protocol::CSettingData& current,
                                 const energy::CPrintEnergyTable& table);

}  // namespace printer_link
