/*
 * Expands a format string by copying plain characters, turning %% into one percent sign and, for
 * every other directive, parsing its flag, width and precision, converting the next argument by
 * its type letter and padding the result with blanks up to the width. A malformed directive, a
 * missing argument or an argument of the wrong kind raises EConvertError quoting the whole format.
 */
#include "platform/sysutils/Format.h"

#include <cstdio>
#include <vector>

#include "platform/sysutils/Exception.h"

namespace sysutils {
namespace {

struct Directive {
  bool leftAlign = false;
  // -1 means no width was given, so no padding.
  int width = -1;
  // -1 means no precision; a '.' without digits makes it 0.
  int precision = -1;
  char type = 0;
};

[[noreturn]] void Invalid(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// Reads a directive after '%'; returns the position behind it.
std::size_t ParseDirective(std::string_view format, std::size_t pos, Directive& d) {
  // Leaves `out` untouched when no digit follows, so the -1 defaults survive.
  auto number = [&](int& out) {
    if (pos >= format.size() || format[pos] < '0' || format[pos] > '9') return;
    out = 0;
    while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
      out = out * 10 + (format[pos] - '0');
      // Capping at 4096 stops a long digit run from overflowing int or asking for a huge pad.
      if (out > 4096) Invalid(format);
      ++pos;
    }
  };
  if (pos < format.size() && format[pos] == '-') {
    d.leftAlign = true;
    ++pos;
  }
  number(d.width);
  if (pos < format.size() && format[pos] == '.') {
    ++pos;
    // "%.s" has no digits but still sets precision 0, so it prints an empty string.
    d.precision = 0;
    number(d.precision);
  }
  // A format that ends inside a directive, such as "50%" or "%-5", raises.
  if (pos >= format.size()) Invalid(format);
  d.type = format[pos];
  return pos + 1;
}

std::string Integer(const Directive& d, std::int64_t value, std::string_view format) {
  std::uint64_t magnitude;
  bool negative = false;
  char digits[32];
  switch (d.type) {
    case 'd':
      negative = value < 0;
      // Negating in unsigned arithmetic keeps the most negative value exact: INT64_MIN gives
      // 9223372036854775808 without signed overflow.
      magnitude =
          negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
      std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
      break;
    case 'u':
      // 'u' and 'x' take the low 32 bits, so -1 prints as 4294967295 with %u and as FFFFFFFF with
      // %x.
      std::snprintf(digits, sizeof digits, "%llu",
                    static_cast<unsigned long long>(static_cast<std::uint32_t>(value)));
      break;
    case 'x':
      std::snprintf(digits, sizeof digits, "%llX",
                    static_cast<unsigned long long>(static_cast<std::uint32_t>(value)));
      break;
    default:
      Invalid(format);
  }
  std::string text = digits;
  // Zeros go between the sign and the digits: %.4d of -7 gives "-0007".
  if (d.precision > static_cast<int>(text.size()))
    text.insert(0, static_cast<std::size_t>(d.precision) - text.size(), '0');
  return negative ? "-" + text : text;
}

std::string Convert(const Directive& d, const FormatArg& arg, std::string_view format) {
  const auto& value = arg.Value();
  if (d.type == 's') {
    auto text = std::get_if<std::string_view>(&value);
    if (!text) Invalid(format);
    // For strings the precision truncates: %.2s of "abc" gives "ab".
    return std::string(d.precision >= 0 ? text->substr(0, d.precision) : *text);
  }
  if (d.type == 'p') {
    auto pointer = std::get_if<const void*>(&value);
    if (!pointer) Invalid(format);
    char digits[32];
    // Pointers are always upper-case hex, zero-filled to two digits per byte, 16 digits on a
    // 64-bit build.
    std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(*pointer)));
    return digits;
  }
  auto number = std::get_if<std::int64_t>(&value);
  if (!number) Invalid(format);
  return Integer(d, *number, format);
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  std::size_t pos = 0;
  while (pos < format.size()) {
    char c = format[pos++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (pos < format.size() && format[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    Directive d;
    pos = ParseDirective(format, pos, d);
    // Fewer arguments than directives raises; surplus arguments are ignored.
    if (next == args.end()) Invalid(format);
    std::string field = Convert(d, *next++, format);
    // Width only pads and never truncates: %-5d of 42 gives "42   ", %5d gives "   42".
    if (d.width > static_cast<int>(field.size())) {
      std::string pad(static_cast<std::size_t>(d.width) - field.size(), ' ');
      field = d.leftAlign ? field + pad : pad + field;
    }
    out += field;
  }
  return out;
}

}  // namespace sysutils
