// What every subcommand writes to standard output goes through stdio; main()
// flushes it at the end and turns a write error (a full disk, a closed pipe
// reader) into exit status 1 with a message, so no command reports success
// for output that was lost.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

// Puts standard output behind a stream of this tool that remembers why its
// first write failed (stdio keeps only that one did), with stdio's
// buffering: by line to a terminal, in blocks otherwise. Called first in
// main(), before anything is written.
void WatchStandardOutput();
// The errno of the first write to standard output that failed, 0 if none.
int StandardOutputError();

// Writes `doc` to standard output as one JSON document (two-space indent,
// UTF-8; bytes that are not UTF-8 become U+FFFD) and a newline. Key order
// is the order of insertion, so documents keep their documented shape.
void PrintJson(const nlohmann::ordered_json& doc);

// The non-empty lines of `text`, e.g. the labels CheckLimitRange lists.
std::vector<std::string> Lines(const std::string& text);

}  // namespace cli
