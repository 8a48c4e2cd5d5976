/*
 * Searches trace lines for a secret in every rendering a trace could give it. FormsOf lists the
 * raw bytes, two escapings, and hex in upper and lower case with and without blanks. FindSecret
 * tries each form on each line alone and on the joined quoted texts and hex that Joined builds.
 * Forms are tried in FormsOf's order, so when several match, the one listed earliest is reported.
 */
#include "tests/support/SecretSearch.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace testing_support {
namespace {

std::string Escaped(const std::string& bytes, bool quote) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b == '\r') {
      out += "\\r";
    } else if (b == '\n') {
      out += "\\n";
    } else if (b == '\t') {
      out += "\\t";
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b == '"' && quote) {
      out += "\\\"";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The quoted texts of the lines joined, and their hex joined: a secret cut
// over two lines shows whole there.
std::vector<std::string> Joined(const std::vector<std::string>& lines) {
  std::string texts, hexes;
  for (const std::string& line : lines) {
    auto quote = line.find('"');
    if (quote == std::string::npos) continue;
    // The text piece is what lies between the line's first and last double quote.
    texts += line.substr(quote + 1, line.rfind('"') - quote - 1);
    auto colon = line.find(':');
    // Hex is taken only when a colon comes before the quote. For example, from `0000: 41 42 "AB"`
    // the hex piece is ` 41 42 `, and the text piece is `AB`.
    if (colon != std::string::npos && colon < quote)
      hexes += line.substr(colon + 1, quote - colon - 1);
  }
  return {texts, hexes};
}

}  // namespace

std::vector<std::string> FormsOf(const std::string& secret) {
  std::string spaced, plain;
  for (unsigned char c : secret) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", c);
    // For the secret "AB" this builds "41 42" and "4142", and Lower then gives their lowercase
    // copies.
    spaced += (spaced.empty() ? "" : " ") + std::string(hex);
    plain += hex;
  }
  return {secret,        Escaped(secret, true), Escaped(secret, false), spaced, plain,
          Lower(spaced), Lower(plain)};
}

std::string LongSecret() {
  std::string s;
  // Each piece is "k", a number and "-", so i=0 adds "k0-" and i=1 adds "k7919-". Pieces are added
  // until at least 4000 bytes are held, then the string is cut to exactly 4000.
  for (int i = 0; s.size() < 4000; ++i) s += "k" + std::to_string(i * 7919 % 10007) + "-";
  return s.substr(0, 4000);
}

std::optional<std::string> FindSecret(const std::vector<std::string>& lines,
                                      const std::string& secret) {
  std::vector<std::string> haystacks = lines;
  for (std::string& joined : Joined(lines)) haystacks.push_back(std::move(joined));
  for (const std::string& form : FormsOf(secret))
    for (const std::string& haystack : haystacks)
      if (haystack.find(form) != std::string::npos) return form;
  return std::nullopt;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

}  // namespace testing_support
