#include "platform/rtl/internal/TraceSecrets.h"

#include <algorithm>

#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

void Replace(std::string& text, std::string_view secret) {
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kHidden.size()))
    text.replace(at, secret.size(), kHidden);
}

}  // namespace

void Secrets::Add(std::string_view secret) {
  if (secret.empty()) return;
  if (std::find(FSecrets.begin(), FSecrets.end(), secret) != FSecrets.end()) return;
  FSecrets.emplace_back(secret);
  for (bool quote : {true, false}) {
    std::string escaped;
    AppendEscaped(escaped, secret, quote);
    if (escaped != secret && std::find(FEscaped.begin(), FEscaped.end(), escaped) == FEscaped.end())
      FEscaped.push_back(std::move(escaped));
  }
}

std::string Secrets::Masked(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : FSecrets) Replace(out, secret);
  return out;
}

std::string Secrets::MaskedLine(std::string_view line) const {
  std::string out = Masked(line);
  for (const std::string& escaped : FEscaped) Replace(out, escaped);
  return out;
}

std::size_t Secrets::UnfinishedEnd(std::string_view text) const {
  std::size_t longest = 0;
  for (const std::string& secret : FSecrets) {
    std::size_t most = std::min(secret.size() - 1, text.size());
    for (std::size_t n = most; n > longest; --n)
      if (text.ends_with(std::string_view(secret).substr(0, n))) {
        longest = n;
        break;
      }
  }
  return longest;
}

}  // namespace rtl::trace::detail
