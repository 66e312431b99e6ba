#include "platform/container_id.h"

#include <array>
#include <cctype>

#include <uuid/uuid.h>

#include "platform/text.h"

namespace platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. A '%' without two hex digits after it is copied as it
    // stands, so "50%" stays "50%".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%2F" gives 2 * 16 + 15 = 47, the slash.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // isalnum is undefined for negative values, and a plain char may be negative for bytes from
    // 0x80 up; the table lookups below need the unsigned value too.
    auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// As CUPS encodes the parts of a URI it assembles.
std::string CupsEncode(std::string_view text, std::string_view reserved) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '%' || byte <= ' ' || byte >= 0x80 || reserved.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string NormalisedUsbUri(std::string_view make, std::string_view model,
                             std::string_view serial) {
  std::string kept_make(make);
  std::string kept_model(model);
  // A model that repeats the make ("NORV PLM730K") loses it, as the CUPS usb
  // backend does when it builds the queue's URI.
  if (kept_model.size() > kept_make.size() &&
      platform::EqualsIgnoringCase(std::string_view(kept_model).substr(0, kept_make.size()),
                                   kept_make) &&
      kept_model[kept_make.size()] == ' ') {
    std::size_t start = kept_make.size();
    while (start < kept_model.size() && kept_model[start] == ' ') ++start;
    kept_model.erase(0, start);
  }
  std::string uri = "usb://" + PercentEncode(kept_make) + "/" + PercentEncode(kept_model);
  if (!serial.empty()) uri += "?serial=" + PercentEncode(serial);
  return uri;
}

std::string CupsUsbUri(std::string_view make, std::string_view model, std::string_view serial) {
  std::string uri = "usb://" + CupsEncode(make, "\"#/:<>?@[\\]^`{|}") + "/" + CupsEncode(model, "");
  if (!serial.empty()) uri += "?serial=" + CupsEncode(serial, "");
  return uri;
}

std::string ContainerIdFromDevice(std::string_view make, std::string_view model,
                                  std::string_view serial) {
  // RFC 4122 URL namespace.
  static constexpr std::array<unsigned char, 16> kUrlNamespace = {
      0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
      0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  std::string uri = NormalisedUsbUri(make, model, serial);
  uuid_t ns;
  for (std::size_t i = 0; i < kUrlNamespace.size(); ++i) ns[i] = kUrlNamespace[i];
  uuid_t id;
  // The hash covers the namespace and the URI and nothing random, so equal URIs give equal
  // identifiers on any machine.
  uuid_generate_sha1(id, ns, uri.data(), uri.size());
  // 36 characters and the closing null byte.
  char text[37];
  uuid_unparse_lower(id, text);
  return "{" + std::string(text) + "}";
}

std::optional<UsbUri> ParseUsbUri(std::string_view uri) {
  constexpr std::string_view kScheme = "usb://";
  if (uri.size() < kScheme.size() ||
      !platform::EqualsIgnoringCase(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(kScheme.size());
  std::string_view query;
  if (std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    // The query is cut off before the search for the slash, so a slash inside it cannot pass for
    // the one between make and model.
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view make = rest.substr(0, slash);
  // Only the first slash separates; later ones stay in the model.
  std::string_view model = rest.substr(slash + 1);
  if (make.empty() || model.empty()) return std::nullopt;

  std::string_view serial;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    // Without an '&', amp is npos and substr takes all that is left.
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // The key is matched with regard to case, and the last of several serials wins.
    if (pair.substr(0, 7) == "serial=") serial = pair.substr(7);
  }
  return UsbUri{PercentDecode(make), PercentDecode(model), PercentDecode(serial)};
}

std::optional<std::string> ContainerIdFromDeviceUri(std::string_view uri) {
  auto parts = ParseUsbUri(uri);
  if (!parts) return std::nullopt;
  return ContainerIdFromDevice(parts->make, parts->model, parts->serial);
}

// Returns the first match. An empty result means either that the key is absent or that its value
// is empty.
std::string DeviceIdField(std::string_view device_id, std::string_view key) {
  std::string_view long_key;
  // The long forms work one way: asking for MFG also finds MANUFACTURER, but asking for
  // MANUFACTURER does not find MFG.
  if (platform::EqualsIgnoringCase(key, "MFG")) long_key = "MANUFACTURER";
  if (platform::EqualsIgnoringCase(key, "MDL")) long_key = "MODEL";
  while (!device_id.empty()) {
    std::size_t semi = device_id.find(';');
    std::string_view pair = device_id.substr(0, semi);
    device_id = semi == std::string_view::npos ? std::string_view() : device_id.substr(semi + 1);
    // Splitting at the first colon lets the value itself contain colons.
    std::size_t colon = pair.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = TrimBlanks(pair.substr(0, colon));
    if (platform::EqualsIgnoringCase(name, key) ||
        (!long_key.empty() && platform::EqualsIgnoringCase(name, long_key))) {
      return std::string(TrimBlanks(pair.substr(colon + 1)));
    }
  }
  return {};
}

}  // namespace platform
