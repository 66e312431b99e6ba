// Messages for the operator. link/ has no windows: it hands each message to
// a sink, which the Qt windows turn into a message box and the command-line
// tool into a line on stderr. Workflows return their messages in order.
#pragma once

// (The namespace is printer_link, not link: POSIX declares ::link().)

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/language.h"

namespace printer_link {

enum class Icon { kError, kWarning, kInformation };

// The texts are in the language chosen at start-up (platform/language.h).
// `code` names the message for machines ("receive-ok", "send-failed"), the
// same in every language; the windows' own messages may leave it empty.
// Two messages that read alike are alike: the code is not compared.
struct Message {
  Message() = default;
  Message(std::string title_, std::string text_, Icon icon_ = Icon::kInformation,
          std::string code_ = {})
      : title(std::move(title_)), text(std::move(text_)), icon(icon_), code(std::move(code_)) {}

  std::string title;  // "エラー", "警告", "送信結果", "受信結果", ...
  std::string text;
  Icon icon = Icon::kInformation;
  std::string code;
  bool operator==(const Message& other) const {
    return title == other.title && text == other.text && icon == other.icon;
  }
};

// For test failure output: "TITLE: TEXT".
inline std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << message.title << ": " << message.text;
}

// The messages of the workflows: an error box is titled "エラー" (in the
// current language); a warning or a notice carries the title it is given.
// The texts come translated (platform::Tr); `code` as Message says.
Message ErrorMessage(const char* code, std::string text);
Message WarningMessage(const char* code, std::string title, std::string text);
Message InfoMessage(const char* code, std::string title, std::string text);
// Without a code, for the windows' own messages.
Message ErrorMessage(std::string text);
Message WarningMessage(std::string title, std::string text);
Message InfoMessage(std::string title, std::string text);

// Texts that more than one workflow or window shows, in Japanese: show
// them through platform::Tr.
inline constexpr const char* kRequestFailedText = platform::N_("受信要求の送信に失敗しました。");
inline constexpr const char* kReceiveFailedText = platform::N_("データの受信に失敗しました。");
inline constexpr const char* kBadFormatText = platform::N_("データフォーマットが不正です。");
// Another workflow holds the link.
inline constexpr const char* kLinkBusyText =
    platform::N_("他の処理がプリンターと通信中です。\n終了してから再度実行してください。");
// Their codes.
inline constexpr char kRequestFailedCode[] = "request-failed";
inline constexpr char kReceiveFailedCode[] = "receive-failed";
inline constexpr char kBadFormatCode[] = "bad-format";
inline constexpr char kLinkBusyCode[] = "link-busy";

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows one message; `owner` is the window that owns the box (may be null).
  // Blocks until the operator has taken note, where the sink is interactive.
  virtual void Show(const Message& message, const void* owner) = 0;
};

// Collects messages in order (for workflows and tests).
class MessageList : public MessageSink {
 public:
  void Show(const Message& message, const void* owner) override;
  std::vector<Message> messages;
};

// Writes "TITLE: TEXT" to stderr.
class StderrSink : public MessageSink {
 public:
  void Show(const Message& message, const void* owner) override;
};

// The sink for messages shown outside a workflow (the loader's error). The
// process sets it once at start-up; the default writes to stderr.
void SetMessageSink(MessageSink* sink);
MessageSink& Messages();

}  // namespace printer_link
