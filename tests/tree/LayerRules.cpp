#include "tests/tree/LayerRules.h"

#include <algorithm>
#include <map>

#include "tests/tree/Includes.h"
#include "tests/tree/StandardHeaders.h"

namespace tree {
namespace {

struct Layer {
  std::string_view name;
  std::string_view folder;
  std::vector<std::string_view> uses;  // the layers it may include besides itself
  bool system;                         // may include system headers
};

// The allowed graph, bottom to top; the libraries link along the same edges.
const std::vector<Layer>& Layers() {
  static const std::vector<Layer> layers = {
      {"win", "platform/win/", {}, true},
      {"sysutils", "platform/sysutils/", {}, true},
      {"winsock", "platform/winsock/", {"win"}, true},
      {"rtl", "platform/rtl/", {"sysutils"}, true},
      {"vcl", "platform/vcl/", {"win", "sysutils", "rtl"}, true},
      // The received-text conversion: the processor's features alone.
      {"kanji", "socket/kanji/", {"rtl"}, false},
      {"socket", "socket/", {"win", "winsock", "sysutils", "rtl", "vcl", "kanji"}, false},
      // The program reaches sockets only through the socket component.
      {"console", "console/", {"win", "sysutils", "rtl", "vcl", "socket"}, false},
      // The device simulator: plain POSIX sockets, none of the program's code
      // (it would share the program's faults) but the trace, whose lines must match.
      {"tools", "tools/", {"rtl"}, true},
  };
  return layers;
}

// Layers, besides the owner, that may use the owner's internal headers.
const std::map<std::string_view, std::vector<std::string_view>>& InternalUsers() {
  static const std::map<std::string_view, std::vector<std::string_view>> users = {
      {"win", {"winsock"}},  // the fd watch behind WSAAsyncSelect and the blocking calls
  };
  return users;
}

constexpr std::string_view kStandInTests = "tests/platform/";
const std::vector<std::string_view> kTestCode = {"tests/", "bench/", "fuzz/"};

bool Contains(const std::vector<std::string_view>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

const Layer* LayerOf(std::string_view path) {
  for (const Layer& layer : Layers())
    if (path.starts_with(layer.folder)) return &layer;
  return nullptr;
}

bool IsTestCode(std::string_view path) {
  return std::any_of(kTestCode.begin(), kTestCode.end(),
                     [&](std::string_view folder) { return path.starts_with(folder); });
}

std::string Joined(const std::vector<std::string_view>& names) {
  std::string text;
  for (std::string_view name : names) text += (text.empty() ? "" : ", ") + std::string(name);
  return text.empty() ? "nothing" : text;
}

// The layer whose internal header `header` is, if it is one.
const Layer* InternalOwner(std::string_view header) {
  const Layer* owner = LayerOf(header);
  if (owner == nullptr || !header.starts_with("platform/")) return nullptr;
  return header.substr(owner->folder.size()).starts_with("internal/") ? owner : nullptr;
}

// The facility a stand-in test tests: tests/platform/win/ tests win.
const Layer* TestedLayer(std::string_view file) {
  if (!file.starts_with(kStandInTests)) return nullptr;
  std::string_view rest = file.substr(kStandInTests.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return nullptr;
  std::string_view name = rest.substr(0, slash);
  for (const Layer& layer : Layers())
    if (layer.name == name && layer.folder.starts_with("platform/")) return &layer;
  return nullptr;
}

// "" when `file` may include the internal header `header` of `owner`. A
// facility's tests may use what the facility itself may.
std::string InternalUse(std::string_view file, const Layer* user, const Layer& owner,
                        std::string_view header) {
  if (const Layer* tested = TestedLayer(file)) user = tested;
  if (user == &owner) return {};
  auto it = InternalUsers().find(owner.name);
  if (user != nullptr && it != InternalUsers().end() && Contains(it->second, user->name)) return {};
  return std::string(header) + " is internal to " + std::string(owner.name) +
         " (for it, the layers it names, and their tests in " + std::string(kStandInTests) + ")";
}

// "" when a file of `user` (a product layer) may include the project header `header`.
std::string LayerUse(const Layer& user, std::string_view header) {
  if (header.find('/') == std::string_view::npos) return {};  // its own folder's (generated) header
  if (IsTestCode(header)) return "product code includes test code: " + std::string(header);
  const Layer* target = LayerOf(header);
  if (target == nullptr) return std::string(header) + " is in no layer";
  if (target == &user || Contains(user.uses, target->name)) return {};
  return std::string(user.name) + " includes " + std::string(target->name) + " (" +
         std::string(header) + "); it may include " + Joined(user.uses);
}

// "" when a file of `user` may include the system header `header`.
std::string SystemUse(const Layer& user, std::string_view header) {
  if (user.system || IsPortableHeader(header)) return {};
  return "<" + std::string(header) + "> outside platform/: " + std::string(user.name) +
         " sees the C and C++ standard libraries and the stand-ins alone";
}

// Folders whose files stand on floors, each unit (a header and its sources,
// by name) on one: a file includes the units of lower floors and its own
// header alone, so no include runs back up and no two units include each
// other. A new file there takes its floor here.
struct Floors {
  std::string_view folder;
  std::vector<std::vector<std::string_view>> floors;  // units, from the ground up
};

const std::vector<Floors>& FloorPlans() {
  static const std::vector<Floors> plans = {
      {"socket/kanji/",
       {
           {"KanjiBytes", "KanjiState"},  // byte names and ranges; the unit's state and modes
           {"KanjiVec16", "KanjiVec64", "KanjiAvx2Lanes", "KanjiText"},
           {"KanjiAvx2", "KanjiAvx2Scan", "KanjiJisWide", "KanjiOneByteRuns", "KanjiRuns"},
           {"KanjiDetect", "KanjiJisRuns", "KanjiEucRuns"},
           {"KanjiWalk"},
           {"KanjiConvert"},  // the entry
       }},
      {"console/",
       {
           {"ConsoleTexts", "FormReader", "Outcome"},
           {"Form1Description"},  // data: the form that reads it checks it
           {"Unit1"},
           {"main"},
       }},
  };
  return plans;
}

const Floors* FloorPlanOf(std::string_view path) {
  for (const Floors& plan : FloorPlans())
    if (path.starts_with(plan.folder) &&
        path.find('/', plan.folder.size()) == std::string_view::npos)
      return &plan;
  return nullptr;
}

// The file's unit: its name without the extension.
std::string_view UnitOf(std::string_view path) {
  path = path.substr(path.rfind('/') + 1);
  return path.substr(0, path.find('.'));
}

// The floor of the unit, or -1 when the plan has none for it.
int FloorOf(const Floors& plan, std::string_view unit) {
  for (std::size_t floor = 0; floor < plan.floors.size(); ++floor)
    if (Contains(plan.floors[floor], unit)) return static_cast<int>(floor);
  return -1;
}

// "" when `file` may include `header`, as far as the floors of its folder go.
std::string FloorUse(std::string_view file, std::string_view header) {
  const Floors* plan = FloorPlanOf(file);
  if (plan == nullptr || FloorPlanOf(header) != plan) return {};
  const std::string_view unit = UnitOf(file);
  const std::string_view target = UnitOf(header);
  const int from = FloorOf(*plan, unit);
  const int to = FloorOf(*plan, target);
  if (from < 0) return std::string(file) + " stands on no floor of " + std::string(plan->folder);
  if (to < 0) return std::string(header) + " stands on no floor of " + std::string(plan->folder);
  if (unit == target || to < from) return {};
  return std::string(unit) + " (floor " + std::to_string(from + 1) + ") includes " +
         std::string(header) + " (floor " + std::to_string(to + 1) + "): the include runs " +
         (to == from ? "sideways" : "back up");
}

std::string Verdict(std::string_view file, const Layer* user, const Include& include) {
  if (!include.angled) {
    if (const Layer* owner = InternalOwner(include.path)) {
      std::string internal = InternalUse(file, user, *owner, include.path);
      if (!internal.empty()) return internal;
    }
  }
  if (user == nullptr) return {};  // test code
  if (include.angled) return SystemUse(*user, include.path);
  std::string layer = LayerUse(*user, include.path);
  return layer.empty() ? FloorUse(file, include.path) : layer;
}

}  // namespace

std::vector<Violation> CheckFile(std::string_view path, std::string_view text) {
  const Layer* user = LayerOf(path);
  if (user == nullptr && !IsTestCode(path)) return {};
  std::vector<Violation> found;
  for (const Include& include : IncludesOf(text)) {
    std::string what = Verdict(path, user, include);
    if (!what.empty()) found.push_back({include.line, std::move(what)});
  }
  return found;
}

const std::vector<std::string_view>& CheckedFolders() {
  static const std::vector<std::string_view> folders = [] {
    std::vector<std::string_view> all = {"platform", "socket", "console", "tools"};
    for (std::string_view test : kTestCode) all.push_back(test.substr(0, test.size() - 1));
    return all;
  }();
  return folders;
}

bool IsSource(std::string_view path) {
  for (std::string_view ending : {".h", ".hpp", ".cpp", ".cc", ".inc"})
    if (path.ends_with(ending)) return true;
  return false;
}

}  // namespace tree
