// Messages for the operator. link/ has no windows: it hands each message to
// a sink, which the Qt windows turn into a message box and the command-line
// tool into a line on stderr. Workflows return their messages in order.
#pragma once

// (The namespace is printer_link, not link: POSIX declares ::link().)

#include <ostream>
#include <string>
#include <vector>

namespace printer_link {

enum class Icon { kError, kWarning, kInformation };

struct Message {
  std::string title;  // "エラー", "警告", "送信結果", "受信結果", ...
  std::string text;
  Icon icon = Icon::kInformation;
  bool operator==(const Message&) const = default;
};

// For test failure output: "TITLE: TEXT".
inline std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << message.title << ": " << message.text;
}

// The messages of the workflows: an error box is titled "エラー"; a warning
// or a notice carries the title it is given.
Message ErrorMessage(std::string text);
Message WarningMessage(std::string title, std::string text);
Message InfoMessage(std::string title, std::string text);

// Texts that more than one workflow or window shows.
inline constexpr char kRequestFailedText[] = "受信要求の送信に失敗しました。";
inline constexpr char kReceiveFailedText[] = "データの受信に失敗しました。";
inline constexpr char kBadFormatText[] = "データフォーマットが不正です。";
// Another workflow holds the link.
inline constexpr char kLinkBusyText[] =
    "他の処理がプリンターと通信中です。\n終了してから再度実行してください。";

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
