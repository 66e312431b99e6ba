// Whether the settings a window shows are the operator's changes, not yet
// sent to the printer or saved to a file.
#pragma once

#include "energy/print_energy_table.h"
#include "protocol/setting_data.h"

namespace printer_link {

// True when `shown` differs from `saved` (the settings of the last receive,
// send, save or load) in what the operator set. The queue chosen is no
// setting; the version a send sets and the energies it fills in from the
// table (also when the send did not get through) are no change either.
bool HasUnsavedChanges(const protocol::CSettingData& shown, const protocol::CSettingData& saved,
                       const energy::CPrintEnergyTable& table);

}  // namespace printer_link
