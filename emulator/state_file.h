// The printer's memory across runs, as JSON, so that a demo printer
// remembers what it was sent:
//
//   {
//     "format": "plm730k-emulator-state", "version": 1,
//     "settings": {"main": "F0493;00,...", "extension": "G0201;00,..."},
//     "counters": [12345, 1000, 2000, 5, 6, 789],
//     "firmware": {"active": "A",
//                  "A": {"size": 262144, "crc32": "5a17c0de"},
//                  "B": {"size": 0, "crc32": "00000000"}}
//   }
//
// The setting commands are kept as sent, without their leading escape
// character; each must pass the printer's own frame check when loaded.
#pragma once

#include <string>

#include "emulator/printer_model.h"
#include "platform/result.h"

namespace emulator {

std::string StateJson(const PrinterModel& model);
platform::Result<void> ApplyStateJson(PrinterModel& model, const std::string& json);

// A missing file is no error: the printer starts from the factory state.
platform::Result<void> LoadState(PrinterModel& model, const std::string& path);
// Replaces the file whole or not at all, as every file of the tools is
// written (a symlink keeps pointing at it, its mode stays).
platform::Result<void> SaveState(const PrinterModel& model, const std::string& path);

}  // namespace emulator
