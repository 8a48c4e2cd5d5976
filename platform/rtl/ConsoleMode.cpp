#include "platform/rtl/ConsoleMode.h"

#include <errno.h>
#include <unistd.h>

#include <exception>
#include <typeinfo>

#include "platform/rtl/ConsoleOutput.h"
#include "platform/rtl/ProcessStart.h"
#include "platform/rtl/Report.h"
#include "platform/rtl/internal/RtlTexts.h"
#include "platform/sysutils/Exception.h"
#include "platform/sysutils/Format.h"

namespace rtl {
namespace {

bool g_console = false;
constexpr int kFatalExitCode = 1;

// What the report needs of an exception.
struct FatalInfo {
  std::string className;
  const void* address = nullptr;
  std::string message;
};

// Call while an exception is being handled.
FatalInfo Describe() {
  try {
    throw;
  } catch (const sysutils::Exception& e) {
    return {e.ClassName(), e.ExceptAddr(), e.Message};
  } catch (const std::exception& e) {
    // Not one of the framework's exceptions: its type's name, but no raise address.
    return {sysutils::ClassNameOf(typeid(e)), nullptr, e.what()};
  } catch (...) {
    return {"Exception", nullptr, ""};
  }
}

}  // namespace

void SetConsoleMode() {
  g_console = true;
  PrepareProcess();
  // Standard output is set up now, as a console program's is from its start:
  // what it is and the terminal's character set are settled here, not while
  // the first answer waits to be shown.
  Output();
}

bool IsConsole() { return g_console; }

std::string FatalReportText(std::string_view className, std::string_view moduleName,
                            const void* address, std::string_view message) {
  std::string text = sysutils::Format(texts::kFatalReportFormat, {className, moduleName, address});
  text += '\n';
  text.append(message);
  if (!message.empty() && message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

std::string ModuleName() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return program_invocation_short_name;
  std::string_view full(path, static_cast<std::size_t>(n));
  auto slash = full.rfind('/');
  return std::string(slash == std::string_view::npos ? full : full.substr(slash + 1));
}

int ReportFatalException() noexcept {
  try {
    FatalInfo info = Describe();
    std::string report = FatalReportText(info.className, ModuleName(), info.address, info.message);
    if (g_console) {
      Write(report);
    } else {
      WriteReport(report);
    }
  } catch (...) {
    // Standard output is gone or memory is short: the exit code still tells.
  }
  return kFatalExitCode;
}

}  // namespace rtl
