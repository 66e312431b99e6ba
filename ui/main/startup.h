// Tessera's start-up: one instance per session, the transport library, the
// print energy table, the initial energy choice, then the main window until
// it closes.
#pragma once

#include <filesystem>
#include <string>

#include "platform/language.h"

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

// Shows the windows in `language`: their catalogue (tessera_en.qm from
// platform::QtTranslationFolder(); Japanese is the source and needs none),
// Qt's own texts (standard buttons, file and print dialogs) and the default
// locale in the same language, whatever the locale of the session, so that
// no dialog speaks another language than the window; and the font. False,
// with the reason in `why`, when the windows' catalogue could not be loaded
// (they are then Japanese, Qt's own texts too).
bool SetUpLanguage(platform::Language language = platform::Language::kJapanese,
                   std::string* why = nullptr);

}  // namespace ui
