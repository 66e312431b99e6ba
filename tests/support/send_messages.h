// The messages a checked send ends with besides the plain success, as the
// window and the command line show them.
#pragma once

#include <string>

#include "link/messages.h"

namespace testing_support {

inline const printer_link::Message kSendPartial{
    "エラー",
    "データの送信が途中で失敗しました。\n"
    "プリンターには新しい設定の一部だけが反映されている可能性があります。",
    printer_link::Icon::kError};
inline const printer_link::Message kSendUnchecked{
    "警告",
    "データは送信しましたが、プリンターの設定を読み出して確認できませんでした。"
    "\n受信して設定を確認してください。",
    printer_link::Icon::kWarning};

}  // namespace testing_support
