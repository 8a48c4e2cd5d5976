// The bytes the trace must never show in any form (a password), and how it
// hides them. Internal to the run-time library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rtl::trace::detail {

inline constexpr std::string_view kHidden = "****";

class Secrets {
 public:
  // An empty secret is none.
  void Add(std::string_view secret);
  bool Empty() const { return FSecrets.empty(); }

  // `text` with every whole secret in it replaced by kHidden.
  std::string Masked(std::string_view text) const;
  // Masked, and the secrets' escaped forms too: for a line already rendered.
  std::string MaskedLine(std::string_view line) const;
  // The length of the longest end of `text` that begins a secret: bytes a
  // line must not show yet, since the next block may complete the secret.
  std::size_t UnfinishedEnd(std::string_view text) const;

 private:
  std::vector<std::string> FSecrets;
  std::vector<std::string> FEscaped;  // as the trace writes them, quoted or not
};

}  // namespace rtl::trace::detail
