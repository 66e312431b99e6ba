#include "link/unsaved.h"

#include "link/workflows.h"

namespace printer_link {

bool HasUnsavedChanges(const protocol::CSettingData& shown, const protocol::CSettingData& saved,
                       const energy::CPrintEnergyTable& table) {
  protocol::CSettingData now = shown;
  protocol::CSettingData then = saved;
  now.PrinterName = then.PrinterName;
  for (protocol::CSettingData* side : {&now, &then}) {
    side->Version = protocol::CSettingData{}.Version;
    EnergyFill(*side, table);
  }
  return !(now == then);
}

}  // namespace printer_link
