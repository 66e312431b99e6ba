#include "ui/main/startup.h"

#include <string>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "energy/print_energy_table.h"
#include "link/binding.h"
#include "platform/paths.h"
#include "protocol/access_codes.h"
#include "protocol/setting_data.h"
#include "protocol/tool_settings.h"
#include "ui/common/prompts.h"
#include "ui/common/texts.h"
#include "ui/detail/DetailForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/batch_send_dialog.h"
#include "ui/main/single_instance.h"
#include "ui/service/FarmUploadForm.h"
#include "ui/service/GetLogWaitForm.h"
#include "ui/service/Maintenance2.h"

namespace ui {

using energy::CPrintEnergyTable;

// An empty table leaves the record untouched, and a paper without a record list changes the paper
// name only.
void InitialEnergyChoice(const CPrintEnergyTable& table, protocol::CSettingData& record) {
  if (table.GetPaperNameListCount() < 1) return;
  // QString::trimmed also takes the ideographic space, as the first
  // platform's Trim did.
  record.PrintEnergySelect = S(Q(table.GetPaperName(0).value_or(std::string())).trimmed());
  auto records = table.Get(0);
  if (records == nullptr) return;
  // The first two records of the paper go to heads 1 and 2, with 0 for a missing one: a single
  // record with serial number 7 gives 7 and 0.
  record.RibbonType_Head1 = records->size() > 0 ? (*records)[0]->SerialNumber : 0;
  record.RibbonType_Head2 = records->size() > 1 ? (*records)[1]->SerialNumber : 0;
}

std::string TableLoadMessage(int result) {
  switch (result) {
    case CPrintEnergyTable::EACCESS:
      return TrS("startup", "印字エネルギーテーブルが存在しません。");
    case CPrintEnergyTable::ESIZE:
      return TrS("startup", "印字エネルギーテーブルのフォーマットが不正です。");
    case CPrintEnergyTable::EBAD:
      return TrS("startup", "印字エネルギーテーブルの読込に失敗しました。");
    case CPrintEnergyTable::EVERSION:
      return TrS("startup", "印字エネルギーテーブルのバージョンが異なります。");
    case CPrintEnergyTable::ECHECKSUM:
      return TrS("startup", "印字エネルギーテーブルが不正です(CHECK SUM ERR)。");
    default:
      break;
  }
  // Not one of the loader's codes: still say so, with the code.
  return S(Tr("startup", "印字エネルギーテーブルの読込に失敗しました。(%1)").arg(result));
}

namespace {

// Installs `file` of `folder` as a translator of the application; false
// when it is missing or no catalogue.
bool Install(const QString& file, const QString& folder) {
  auto* translator = new QTranslator(qApp);
  if (!translator->load(file, folder)) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  return true;
}

}  // namespace

bool SetUpLanguage(platform::Language language, std::string* why) {
  bool loaded = true;
  if (language == platform::Language::kEnglish) {
    const QString folder = QString::fromStdString(platform::QtTranslationFolder().string());
    loaded = Install(QStringLiteral("tessera_en.qm"), folder);
    if (!loaded) {
      if (why != nullptr) *why = "cannot load " + folder.toStdString() + "/tessera_en.qm";
      language = platform::Language::kJapanese;
    }
  }
  // English windows keep the region of the session (dates and numbers as
  // there); Japanese ones are Japanese throughout. Qt's own texts are
  // English in the source, so only Japanese needs Qt's catalogue.
  const QLocale session;
  if (language == platform::Language::kEnglish) {
    QLocale::setDefault(
        session.language() == QLocale::English
            ? session
            : QLocale(QLocale::English, session.territory() == QLocale::Japan ||
                                                session.territory() == QLocale::AnyTerritory
                                            ? QLocale::UnitedStates
                                            : session.territory()));
  } else {
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    Install(QStringLiteral("qt_ja.qm"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  // Japanese glyph forms for the Han characters, as the first platform's
  // Japanese UI font gave.
  const QString japanese = QStringLiteral("Noto Sans CJK JP");
  if (QFontDatabase::families().contains(japanese)) {
    QFont font = QApplication::font();
    font.setFamilies({japanese, font.family()});
    QApplication::setFont(font);
  }
  return loaded;
}

int RunTessera(Prompts& prompts) {
  const Message kError{TrS("startup", "エラー"), "", Icon::kError};
  auto fail = [&](const std::string& text) {
    Message message = kError;
    message.text = text;
    prompts.Show(message, nullptr);
    return 1;
  };

  // Not the shared temporary folder: another user could answer there.
  const auto runtime = platform::PrivateRuntimeFolder();
  if (!runtime) {
    return fail(TrS("startup", "二重起動を確認するフォルダーを使用できません。\n") +
                runtime.error().detail);
  }
  SingleInstance instance(QString::fromStdString(runtime->string()));
  switch (instance.Acquire()) {
    case SingleInstance::Role::kFailed:
      return fail(TrS("startup", "ミューテックスの取得に失敗しました。"));
    case SingleInstance::Role::kSecond:
      fail(TrS("startup", "既に起動しています！"));
      return 0;
    case SingleInstance::Role::kFirst:
      break;
  }

  // The loader's own reason comes first, through the same boxes.
  PromptSink loader_messages(prompts, nullptr);
  printer_link::SetMessageSink(&loader_messages);
  struct Unbind {
    ~Unbind() {
      printer_link::unloadDLL();
      printer_link::SetMessageSink(nullptr);
    }
  } unbind;
  if (!printer_link::loadDLL()) return fail(TrS("startup", "Wireletの読込に失敗しました。"));

  protocol::CSettingData cSettingData;
  CPrintEnergyTable cPrintEnergyTable;
  const std::int32_t loaded = cPrintEnergyTable.Load();
  if (loaded != CPrintEnergyTable::LOAD_OK) return fail(TableLoadMessage(loaded));
  InitialEnergyChoice(cPrintEnergyTable, cSettingData);

  const std::filesystem::path config = platform::UserConfigFolder();
  const protocol::AccessCodes access_codes = protocol::AccessCodes::ForThisProgram();
  MainFormServices services;
  services.prompts = &prompts;
  services.link = &printer_link::ProcessLink();
  services.access_codes = &access_codes;
  services.program_folder = platform::ProgramFolder();
  services.config_folder = config;
  services.make_link = ui::OwnWireletLink;
  printer_link::Link& link = printer_link::ProcessLink();
  DetailTools tools;
  tools.counters = [&link, &prompts, &access_codes](protocol::CSettingData& record,
                                                    QWidget* owner) {
    Maintenance2 window(link, prompts, access_codes, record, owner);
    window.exec();
  };
  // Flashing asks the detail access code, also when PasswordSkip opened the
  // detail window without it.
  tools.firmware = [&link, &prompts, &access_codes, &cPrintEnergyTable](
                       protocol::CSettingData& record, QWidget* owner) {
    FarmUploadForm window(link, prompts, access_codes, record, cPrintEnergyTable, owner);
    window.exec();
  };
  // The detail window stays responsive behind the wait window; other
  // printer work is refused until the log is in.
  tools.log = [&link, &prompts](protocol::CSettingData& record, QWidget* owner) {
    LogRetrieval log(link, prompts, owner);
    // The owner's buttons that would reach the printer wait for the log.
    QList<QWidget*> controls;
    for (const char* name : {"Button_GetLog", "Button_Maintenance", "Button_Update"}) {
      if (auto* button = owner->findChild<QWidget*>(QString::fromLatin1(name))) {
        controls.append(button);
      }
    }
    log.SetControls(controls);
    if (log.Start(record.PrinterName)) log.Wait();
  };
  services.open_detail = [&cPrintEnergyTable, &prompts, tools](MainForm& main) {
    DetailForm detail(main.record(), cPrintEnergyTable, prompts, tools, &main);
    detail.exec();
  };
  MainForm window(cPrintEnergyTable, cSettingData, std::move(services));
  instance.SetRaiseHandler([&window] { RaiseToFront(&window); });
  window.show();
  QApplication::exec();
  return 0;
}

}  // namespace ui
