// Tessera's start-up: one instance per session, the transport library, the
// print energy table, the initial energy choice, then the main window until
// it closes.
#pragma once

#include <filesystem>

namespace energy {
class CPrintEnergyTable;
}
namespace protocol {
class CSettingData;
}

namespace ui {

class Prompts;

// The first paper of the table (its name trimmed) and its first two
// records' serial numbers; a missing record leaves 0, an empty table leaves
// the record as it is.
void InitialEnergyChoice(const energy::CPrintEnergyTable& table, protocol::CSettingData& record);

// The message for a table load result other than LOAD_OK.
std::string TableLoadMessage(int result);

// Runs the program in a QApplication that exists: 0 after the main window
// closed and for a second instance, 1 after a start-up failure.
int RunTessera(Prompts& prompts);

// Loads Qt's own Japanese texts (standard buttons, dialogs) for the locale,
// Japanese when none is set; sets the default locale and font.
void SetUpLanguage();

}  // namespace ui
