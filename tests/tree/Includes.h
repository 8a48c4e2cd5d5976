// The #include lines of a source file, as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tree {

struct Include {
  int line = 0;         // 1-based
  bool angled = false;  // <...> rather than "..."
  std::string path;
};

// Every `#include` (and `#include_next`) naming a header in <> or "".
// Includes through a macro name are not seen.
std::vector<Include> IncludesOf(std::string_view text);

}  // namespace tree
