#include "platform/rtl/internal/TraceStreams.h"

#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {
namespace {

// Past this much held, a stream comes out even with an unfinished secret at
// its end (hidden), so a device cannot make the trace hold without bound.
constexpr std::size_t kMostHeld = 256 * 1024;

void AppendShown(std::string& line, std::string_view shown) {
  if (shown.size() <= kWholeLimit) {
    line += ':';
    AppendHex(line, shown);
    line += " \"";
    AppendEscaped(line, shown, true);
    line += '"';
    return;
  }
  std::string_view head = shown.substr(0, kShownEnd), tail = shown.substr(shown.size() - kShownEnd);
  line += ", first and last 512:";
  AppendHex(line, head);
  line += " ...";
  AppendHex(line, tail);
  line += " \"";
  AppendEscaped(line, head, true);
  line += "\" ... \"";
  AppendEscaped(line, tail, true);
  line += '"';
}

std::string BlocksNote(std::size_t blocks) {
  return blocks > 1 ? " in " + std::to_string(blocks) + " blocks" : "";
}

}  // namespace

std::string DataLine(std::string_view event, std::string_view shown, bool masked,
                     std::size_t blocks) {
  std::string line(event);
  if (masked)
    line += BlocksNote(blocks) + " (masked)";
  else
    line += ' ' + std::to_string(shown.size()) + " bytes" + BlocksNote(blocks);
  AppendShown(line, shown);
  return line;
}

// `text` masked; with `hideEnd`, an unfinished secret at its end is hidden
// as a whole one is. Whether anything was hidden goes to `masked`.
std::string Streams::Shown(std::string_view text, bool hideEnd, bool& masked) const {
  std::string shown = FSecrets.Masked(text);
  masked = shown != text;
  if (!hideEnd) return shown;
  if (std::size_t end = FSecrets.UnfinishedEnd(shown); end > 0) {
    shown.replace(shown.size() - end, end, kHidden);
    masked = true;
  }
  return shown;
}

void Streams::Emit(std::string_view event, const Held& held, bool hideEnd,
                   std::vector<std::string>& lines) const {
  bool convertedMasked = false, rawMasked = false;
  std::string converted = Shown(held.converted, hideEnd, convertedMasked);
  if (!held.changed) {
    lines.push_back(DataLine(event, converted, convertedMasked, held.blocks));
    return;
  }
  // The raw bytes of a secret that shows only once converted are that
  // secret in another form (an escape sequence inside it, another
  // encoding): they are not shown at all.
  if (convertedMasked) {
    lines.push_back(std::string(event) + BlocksNote(held.blocks) +
                    " (not shown: its converted text holds a hidden secret)");
  } else {
    std::string raw = Shown(held.raw, hideEnd, rawMasked);
    lines.push_back(DataLine(event, raw, rawMasked, held.blocks));
  }
  lines.push_back(DataLine("converted", converted, convertedMasked, held.blocks));
}

void Streams::Block(std::string_view event, std::string_view raw, std::string_view converted,
                    std::vector<std::string>& lines) {
  auto it = FHeld.find(event);
  if (it == FHeld.end()) it = FHeld.emplace(std::string(event), Held{}).first;
  Held& held = it->second;
  held.raw += raw;
  held.converted += converted;
  held.changed = held.changed || raw != converted;
  ++held.blocks;
  bool unfinished = FSecrets.UnfinishedEnd(FSecrets.Masked(held.converted)) > 0 ||
                    (held.changed && FSecrets.UnfinishedEnd(FSecrets.Masked(held.raw)) > 0);
  if (unfinished && held.raw.size() + held.converted.size() <= kMostHeld) return;
  Emit(event, held, unfinished, lines);
  FHeld.erase(it);
}

void Streams::End(std::string_view event, std::vector<std::string>& lines) {
  auto it = FHeld.find(event);
  if (it == FHeld.end()) return;
  Emit(event, it->second, true, lines);
  FHeld.erase(it);
}

void Streams::EndAll(std::vector<std::string>& lines) {
  while (!FHeld.empty()) End(FHeld.begin()->first, lines);
}

}  // namespace rtl::trace::detail
