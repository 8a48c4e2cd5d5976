// Looking for a secret in a trace in every form it could take there: as it
// is, escaped as a trace escapes bytes, in hex of either case with or without
// blanks, in one line or cut over several.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

std::vector<std::string> FormsOf(const std::string& secret);

// A 4000-byte secret that does not repeat itself, so a cut anywhere in it
// leaves an end that begins it only where it really does.
std::string LongSecret();

// The form of `secret` found in `lines` (each line alone, and their quoted
// texts and their hex joined across lines), if any.
std::optional<std::string> FindSecret(const std::vector<std::string>& lines,
                                      const std::string& secret);

// A trace file's text cut into its lines.
std::vector<std::string> Lines(const std::string& text);

}  // namespace testing_support
