#include "link/messages.h"

#include <cstdio>
#include <utility>

namespace printer_link {

Message ErrorMessage(const char* code, std::string text) {
  return Message{platform::Tr("エラー"), std::move(text), Icon::kError, code};
}
Message WarningMessage(const char* code, std::string title, std::string text) {
  return Message{std::move(title), std::move(text), Icon::kWarning, code};
}
Message InfoMessage(const char* code, std::string title, std::string text) {
  return Message{std::move(title), std::move(text), Icon::kInformation, code};
}
Message ErrorMessage(std::string text) { return ErrorMessage("", std::move(text)); }
Message WarningMessage(std::string title, std::string text) {
  return WarningMessage("", std::move(title), std::move(text));
}
Message InfoMessage(std::string title, std::string text) {
  return InfoMessage("", std::move(title), std::move(text));
}

void MessageList::Show(const Message& message, const void* /*owner*/) {
  messages.push_back(message);
}

void StderrSink::Show(const Message& message, const void* /*owner*/) {
  std::fprintf(stderr, "%s: %s\n", message.title.c_str(), message.text.c_str());
}

namespace {
StderrSink default_sink;
MessageSink* current_sink = &default_sink;
}  // namespace

// The sink is not owned: it must outlive its use, and null restores the default.
void SetMessageSink(MessageSink* sink) { current_sink = sink != nullptr ? sink : &default_sink; }
MessageSink& Messages() { return *current_sink; }

}  // namespace printer_link
