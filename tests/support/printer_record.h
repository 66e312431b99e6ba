// A printer's record (link/settle_record.h) as a clean run leaves it, for
// tests that are not about what a printer may still have waiting: with it
// the first open of a test asks at once instead of reading first, which
// waits the transport's whole read time.
#pragma once

#include <filesystem>
#include <string_view>

namespace testing_support {

// Leaves the printer of the queue device URI `device_uri` settled among the
// printers' records of `program_folder` (the runtime folder of a built
// tree): its record taken and let go as by a run that read every reply
// whole. Throws when the URI names no printer or no record can be kept.
void MarkSettled(const std::filesystem::path& program_folder, std::string_view device_uri);

}  // namespace testing_support
