#include "link/messages.h"

#include <cstdio>
#include <utility>

namespace printer_link {

Message ErrorMessage(std::string text) { return Message{"エラー", std::move(text), Icon::kError}; }
Message WarningMessage(std::string title, std::string text) {
  return Message{std::move(title), std::move(text), Icon::kWarning};
}
Message InfoMessage(std::string title, std::string text) {
  return Message{std::move(title), std::move(text), Icon::kInformation};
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

void SetMessageSink(MessageSink* sink) { current_sink = sink != nullptr ? sink : &default_sink; }
MessageSink& Messages() { return *current_sink; }

}  // namespace printer_link
