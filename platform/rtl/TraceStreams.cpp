#include "platform/rtl/internal/TraceStreams.h"

#include <algorithm>

#include "platform/rtl/internal/TraceText.h"

namespace rtl::trace::detail {

// One block walked on one side: what it and the bytes held before it (the
// "pending" text, held then block) show, hide and keep back. Refers to the
// side's held bytes and to the block; used before either changes.
struct Streams::Pass {
  std::string_view block;
  std::size_t heldSize = 0;
  Ranges hidden;            // in the pending text, sorted and merged
  std::size_t keep = 0;     // bytes at its end that wait for the next block
  std::size_t dropped = 0;  // bytes just before those, left out at the cap
  std::vector<std::uint32_t> states;
  std::size_t longest = 0;  // the longest beginning of a form its end holds
  Ranges found;             // the secrets found in the block, in the side's offsets

  std::size_t Total() const { return heldSize + block.size(); }
  std::size_t ShownEnd() const { return Total() - keep - dropped; }
};

namespace {

void Merge(Ranges& ranges) {
  std::sort(ranges.begin(), ranges.end());
  Ranges merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  ranges = std::move(merged);
}

// Calls `use` with the pieces of shown[from, to).
template <class Use>
void EachPiece(const Shown& shown, std::size_t from, std::size_t to, Use use) {
  std::size_t at = 0;
  for (std::string_view piece : shown.pieces) {
    std::size_t end = at + piece.size();
    if (end > from && at < to) {
      std::size_t a = std::max(from, at), b = std::min(to, end);
      use(piece.substr(a - at, b - a));
    }
    at = end;
    if (at >= to) break;
  }
}

void AppendHexOf(std::string& out, const Shown& shown, std::size_t from, std::size_t to) {
  EachPiece(shown, from, to, [&](std::string_view piece) { AppendHex(out, piece); });
}

void AppendTextOf(std::string& out, const Shown& shown, std::size_t from, std::size_t to) {
  EachPiece(shown, from, to, [&](std::string_view piece) { AppendEscaped(out, piece, true); });
}

// "<event> N bytes" or "<event> (masked)", the count marked in `line`.
void Head(Line& line, std::string_view event, const Shown& shown) {
  line.text = event;
  if (shown.masked) {
    line.text += " (masked)";
    return;
  }
  line.countFrom = line.text.size();
  line.text += ' ' + std::to_string(shown.size) + " bytes";
  line.countTo = line.text.size();
}

}  // namespace

void DataLines(std::string_view event, const Shown& shown, std::vector<Line>& lines, bool whole) {
  if (shown.size == 0) return;
  if (shown.size > kWholeLimit && !whole) {
    Line line;
    line.text.reserve(64 + 2 * 7 * kShownEnd);
    Head(line, event, shown);
    std::string& text = line.text;
    std::size_t tail = shown.size - kShownEnd;
    text += ", first and last " + std::to_string(kShownEnd) + ':';
    AppendHexOf(text, shown, 0, kShownEnd);
    text += " ...";
    AppendHexOf(text, shown, tail, shown.size);
    text += " \"";
    AppendTextOf(text, shown, 0, kShownEnd);
    text += "\" ... \"";
    AppendTextOf(text, shown, tail, shown.size);
    text += '"';
    lines.push_back(std::move(line));
    return;
  }
  // All the block's lines in one buffer, reserved at their longest: one
  // allocation a block, however many lines it takes.
  Line line;
  const std::size_t count = (shown.size + kLineBytes - 1) / kLineBytes;
  line.text.reserve(count * (64 + event.size()) + 7 * shown.size);
  for (std::size_t from = 0; from < shown.size; from += kLineBytes) {
    std::size_t to = std::min(shown.size, from + kLineBytes);
    if (from == 0) {
      Head(line, event, shown);
    } else {
      line.text += '\n';
      line.text += event;
      line.text += " (continued)";
    }
    line.text += ':';
    AppendHexOf(line.text, shown, from, to);
    line.text += " \"";
    AppendTextOf(line.text, shown, from, to);
    line.text += '"';
  }
  lines.push_back(std::move(line));
}

Streams::Pass Streams::Walk(const Side& side, const std::vector<Pattern>& forms,
                            std::string_view block) const {
  Pass pass;
  pass.block = block;
  pass.heldSize = side.held.size();
  pass.hidden = side.heldHidden;
  pass.states.resize(forms.size(), 0);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const Pattern& form = forms[i];
    std::uint32_t state = i < side.states.size() ? side.states[i] : 0;
    state = form.Scan(block, state, [&](std::size_t end) {
      std::size_t to = pass.heldSize + end;
      std::size_t from = to > form.Size() ? to - form.Size() : 0;
      pass.hidden.emplace_back(from, to);
      std::size_t last = side.walked + end;
      pass.found.emplace_back(last - std::min(last, form.Size()), last);
    });
    pass.states[i] = state;
    pass.longest = std::max<std::size_t>(pass.longest, state);
  }
  std::size_t keep = std::min(pass.longest, pass.Total());
  if (keep > kMostHeld) {
    pass.dropped = keep - kMostHeld;
    keep = kMostHeld;
  }
  pass.keep = keep;
  Merge(pass.hidden);
  return pass;
}

Shown Streams::ShownOf(const Side& side, const Pass& pass) {
  Shown shown;
  const std::size_t limit = pass.ShownEnd(), held = pass.heldSize;
  auto bytes = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    if (from < held) shown.Add(std::string_view(side.held).substr(from, std::min(to, held) - from));
    if (to > held) {
      std::size_t at = std::max(from, held);
      shown.Add(pass.block.substr(at - held, to - at));
    }
  };
  std::size_t at = 0;
  for (const auto& [from, to] : pass.hidden) {
    if (from >= limit) break;
    bytes(at, from);
    shown.Add(kHidden);
    shown.masked = true;
    at = std::max(at, std::min(to, limit));
  }
  bytes(at, limit);
  return shown;
}

void Streams::Keep(Side& side, const Pass& pass, std::size_t otherFrom) {
  const std::size_t total = pass.Total(), from = total - pass.keep, held = pass.heldSize;
  std::string kept;
  if (from < held)
    kept.assign(side.held, from);
  else
    side.heldOtherFrom = otherFrom;
  std::size_t at = std::max(from, held);
  kept.append(pass.block.substr(at - held));
  Ranges hidden;
  if (pass.dropped > 0) hidden.emplace_back(0, 0);
  for (const auto& [a, b] : pass.hidden) {
    if (b > from)
      hidden.emplace_back(a > from ? a - from : 0, b - from);
    else if (a == from && b == from)
      hidden.emplace_back(0, 0);
  }
  Merge(hidden);
  side.held = std::move(kept);
  side.heldHidden = std::move(hidden);
  side.states = pass.states;
  side.walked += pass.block.size();
  side.undecidedFrom = side.walked - std::min(pass.longest, side.walked);
}

namespace {

// Keeps the latest of what a side found: enough for every line that may wait.
void Remember(Ranges& found, const Ranges& more) {
  found.insert(found.end(), more.begin(), more.end());
  constexpr std::size_t kMost = 4 * kMostWaiting;
  if (found.size() > kMost) found.erase(found.begin(), found.end() - kMost);
}

bool Overlaps(const Ranges& found, std::size_t from, std::size_t to) {
  for (const auto& [a, b] : found)
    if (a < to && b > from) return true;
  return false;
}

}  // namespace

void Streams::Block(std::string_view event, std::string_view raw, std::string_view converted,
                    std::vector<Line>& lines, long long at) {
  auto it = FStreams.find(event);
  if (it == FStreams.end()) it = FStreams.emplace(std::string(event), Stream{}).first;
  Stream& s = it->second;
  const bool changed =
      raw.data() != converted.data() ? raw != converted : raw.size() != converted.size();
  const bool withConverted = changed || !s.converted.Idle();
  const std::size_t rawStart = s.raw.walked, convertedStart = s.converted.walked;

  Pass rawPass = Walk(s.raw, FSecrets.RawForms(), raw);
  Remember(s.rawFound, rawPass.found);
  Waiting rawLines{true, {}, at, 0, 0};
  const Shown rawShown = ShownOf(s.raw, rawPass);
  DataLines(event, rawShown, rawLines.lines, FWhole.Take(event, rawShown.size));
  if (withConverted) {
    // The converted text of every block whose bytes the lines show.
    rawLines.otherFrom = s.raw.held.empty() ? convertedStart : s.raw.heldOtherFrom;
    rawLines.otherTo = convertedStart + converted.size();
  }
  Keep(s.raw, rawPass, convertedStart);

  if (withConverted) {
    Pass convertedPass = Walk(s.converted, FSecrets.ConvertedForms(), converted);
    Remember(s.convertedFound, convertedPass.found);
    Waiting convertedLines{false, {}, at, 0, 0};
    DataLines("converted", ShownOf(s.converted, convertedPass), convertedLines.lines);
    convertedLines.otherFrom = s.converted.held.empty() ? rawStart : s.converted.heldOtherFrom;
    convertedLines.otherTo = rawStart + raw.size();
    Keep(s.converted, convertedPass, rawStart);
    s.waiting.push_back(std::move(rawLines));
    s.waiting.push_back(std::move(convertedLines));
    // Raw bytes that hold part of a secret make their converted text a form
    // of it; a converted text that does makes its raw bytes one.
    for (Waiting& w : s.waiting)
      if (Overlaps(w.raw ? s.convertedFound : s.rawFound, w.otherFrom, w.otherTo)) w.hidden = true;
  } else {
    s.waiting.push_back(std::move(rawLines));
    // The converted text is the raw bytes: the secret's search in it stands
    // where the same form's search in the raw bytes does.
    const std::vector<std::size_t>& among = FSecrets.ConvertedAmongRaw();
    Side& c = s.converted;
    c.states.assign(among.size(), 0);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < among.size(); ++i) {
      c.states[i] = rawPass.states[among[i]];
      longest = std::max<std::size_t>(longest, c.states[i]);
    }
    c.walked += converted.size();
    c.undecidedFrom = c.walked - std::min(longest, c.walked);
    c.heldOtherFrom = rawStart;
  }
  Flush(event, s, false, lines);
}

void Streams::Flush(std::string_view event, Stream& s, bool ending,
                    std::vector<Line>& lines) const {
  while (!s.waiting.empty()) {
    Waiting& w = s.waiting.front();
    const Side& other = w.raw ? s.converted : s.raw;
    const bool decided =
        w.hidden || ending || w.otherFrom == w.otherTo || other.undecidedFrom >= w.otherTo;
    if (!decided && s.waiting.size() <= kMostWaiting) break;
    bool& hiding = w.raw ? s.rawHiding : s.convertedHiding;
    if (w.hidden || !decided) {
      // Left out: one line says so, however many blocks in a row were.
      if (!hiding) {
        Line line;
        line.text = std::string(w.raw ? event : std::string_view("converted")) + " (not shown)";
        line.at = w.at;
        lines.push_back(std::move(line));
      }
      hiding = true;
    } else if (!w.lines.empty()) {
      for (Line& line : w.lines) {
        line.at = w.at;
        lines.push_back(std::move(line));
      }
      hiding = false;
    }
    s.waiting.erase(s.waiting.begin());
  }
}

void Streams::End(std::string_view event, std::vector<Line>& lines) {
  auto it = FStreams.find(event);
  if (it == FStreams.end()) return;
  Stream& s = it->second;
  Flush(event, s, true, lines);
  // What is held begins a secret: it shows as one.
  for (Side* side : {&s.raw, &s.converted}) {
    if (side->Idle()) continue;
    Shown shown;
    shown.Add(kHidden);
    shown.masked = true;
    DataLines(side == &s.raw ? event : std::string_view("converted"), shown, lines);
  }
  FStreams.erase(it);
}

void Streams::EndAll(std::vector<Line>& lines) {
  while (!FStreams.empty()) End(FStreams.begin()->first, lines);
}

}  // namespace rtl::trace::detail
