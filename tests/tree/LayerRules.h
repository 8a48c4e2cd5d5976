// The layering rules of the source tree, checked on every #include line:
// - a layer includes only itself and the layers below it that it names;
// - only the stand-in layer (platform/) and the test tool (tools/) include
//   system headers; socket/ and console/ see the C and C++ standard
//   libraries and the stand-ins alone;
// - a header in platform/<layer>/internal/ is used by that layer, the layers
//   named as its users, and their tests in tests/platform/<layer>/ alone;
// - in socket/kanji/ and console/ every unit stands on a floor and includes
//   the units of lower floors alone: no include runs back up, no unit loop.
// Test code (tests/, bench/, fuzz/) may include anything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tree {

struct Violation {
  int line = 0;
  std::string what;
};

// What the rules find in one file, named by its path from the tree's root
// with '/' between folders.
std::vector<Violation> CheckFile(std::string_view path, std::string_view text);

// The folders, from the tree's root, whose sources the rules speak of.
const std::vector<std::string_view>& CheckedFolders();
// A C or C++ source or header, by its name.
bool IsSource(std::string_view path);

}  // namespace tree
