#include "platform/rtl/internal/TerminalCharset.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace rtl {
namespace {

// The locale name the environment gives for character types: the first of
// LC_ALL, LC_CTYPE and LANG that is set and not empty.
std::string_view EnvironmentLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = ::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// "ja_JP.UTF-8", "en_US.utf8@euro": the character set between '.' and '@'.
bool NameSaysUtf8(std::string_view locale) {
  auto dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view charset = locale.substr(dot + 1);
  std::string name(charset.substr(0, charset.find('@')));
  return ::strcasecmp(name.c_str(), "UTF-8") == 0 || ::strcasecmp(name.c_str(), "UTF8") == 0;
}

bool EnvironmentCharsetIsUtf8() {
  // A name that says UTF-8 settles it without loading the locale (a large
  // file, and a run would carry its pages), also when the system has not
  // generated that locale.
  if (NameSaysUtf8(EnvironmentLocaleName())) return true;
  // A locale object of its own, so the program's C locale is not switched.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;  // unknown, not UTF-8 by its name
  bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  ::freelocale(locale);
  return utf8;
}

}  // namespace

bool IsUtf8Terminal(int fd) { return ::isatty(fd) == 1 && EnvironmentCharsetIsUtf8(); }

}  // namespace rtl
