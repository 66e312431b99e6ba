// A link of its own for one printer among several worked on at once. The
// transport library holds one open device per loaded image of it, so such
// a link binds a private copy of the library (dlopen loads a file of
// another inode as another image); the process-wide link (link/binding.h)
// keeps the program folder's own. The copy lies in a fresh folder that only
// this user may enter, beside a link to the library's wirelet.ini, which it
// reads at every open; the folder goes with the link.
#pragma once

#include <filesystem>
#include <memory>

#include "link/binding.h"
#include "platform/result.h"

namespace printer_link {

// `library`: the transport library to copy (trusted as Bind trusts it).
// The folder is made under `parent` (the temporary folder when empty).
platform::Result<std::shared_ptr<Link>> MakePrivateLink(const std::filesystem::path& library,
                                                        const std::filesystem::path& parent = {});

}  // namespace printer_link
