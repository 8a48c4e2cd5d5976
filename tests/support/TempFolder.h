// A folder of its own for a test's files, and reading a file whole.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// Made under /tmp with `prefix` in its name; removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace testing_support
