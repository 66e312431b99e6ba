#include "link/open_link.h"

#include "link/selection.h"

namespace printer_link {

OpenLink::OpenLink(Link& link, std::string_view printerName, std::vector<Message>& messages)
    : link_(link) {
  MessageList shown;
  result_ = OpenUSB(link, printerName, 1, nullptr, shown);
  messages.insert(messages.end(), shown.messages.begin(), shown.messages.end());
}

OpenLink::~OpenLink() {
  if (result_ == 0) link_.Close();
}

}  // namespace printer_link
