#include "link/private_link.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/debug.h"
#include "platform/paths.h"

namespace printer_link {

namespace {

struct PrivateLink {
  std::filesystem::path folder;
  WireletLink link;

  ~PrivateLink() {
    link.Unbind();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) platform::Debug("private link: cannot remove " + folder.string() + ": " + ec.message());
  }
};

platform::Error IoError(const std::string& what, const std::error_code& ec) {
  return {platform::Errc::kIo, what + ": " + ec.message()};
}

}  // namespace

platform::Result<std::shared_ptr<Link>> MakePrivateLink(const std::filesystem::path& library,
                                                        const std::filesystem::path& parent) {
  // What is copied is run: the same trust as the program folder's library.
  auto source = platform::TrustedFile(library);
  if (!source) return source.error();
  std::error_code ec;
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path(ec) : parent;
  if (ec) return IoError("temporary folder", ec);
  std::string pattern = (base / "tessera-link-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return IoError(pattern, std::error_code(errno, std::generic_category()));
  }
  auto owner = std::make_shared<PrivateLink>();
  owner->folder = pattern;  // made 0700 by mkdtemp
  const std::filesystem::path copy = owner->folder / source.value().filename();
  std::filesystem::copy_file(source.value(), copy, ec);
  if (ec) return IoError(copy.string(), ec);
  std::filesystem::create_symlink(source.value().parent_path() / "wirelet.ini",
                                  owner->folder / "wirelet.ini", ec);
  if (ec) return IoError("wirelet.ini", ec);
  if (!owner->link.Bind(copy)) {
    return platform::Error{platform::Errc::kIo, "cannot load " + copy.string()};
  }
  // The link lives as long as its folder and binding.
  return std::shared_ptr<Link>(owner, &owner->link);
}

}  // namespace printer_link
