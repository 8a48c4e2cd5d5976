// layer_check ROOT: checks every include of the source tree under ROOT against
// the layering rules; prints each violation as "path:line: what" and fails if
// there is any.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tree/LayerRules.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sources under the checked folders, as paths from the root, in a stable order.
std::vector<std::string> Sources(const fs::path& root) {
  std::vector<std::string> found;
  for (std::string_view folder : tree::CheckedFolders()) {
    const fs::path top = root / folder;
    if (!fs::is_directory(top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
      if (!entry.is_regular_file()) continue;
      std::string path = entry.path().lexically_relative(root).generic_string();
      if (tree::IsSource(path)) found.push_back(std::move(path));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: layer_check SOURCE_ROOT\n";
    return 2;
  }
  const fs::path root = argv[1];
  const std::vector<std::string> sources = Sources(root);
  if (sources.empty()) {
    std::cerr << "no sources under " << root << "\n";
    return 2;
  }
  int violations = 0;
  for (const std::string& path : sources) {
    for (const tree::Violation& v : tree::CheckFile(path, ReadAll(root / path))) {
      std::cout << path << ":" << v.line << ": " << v.what << "\n";
      ++violations;
    }
  }
  std::cout << sources.size() << " files, " << violations << " violations of the layering\n";
  return violations == 0 ? 0 : 1;
}
