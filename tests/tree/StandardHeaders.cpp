/*
 * Decides whether a system header is portable: either its name exactly matches a fixed list of
 * standard C and C++ headers, or it fits the intrinsics pattern. <csignal>, <signal.h>, <cerrno>
 * and <errno.h> are absent from the list, so they count as not portable. Matching is exact, so a
 * path such as "sys/types.h" never matches an entry.
 */
#include "tests/tree/StandardHeaders.h"

#include <algorithm>

namespace tree {
namespace {

// The C++ library's headers (C++23 included), its <cxxx> forms of the C
// library's, and the C library's own (C17).
constexpr std::string_view kStandard[] = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono",
    "codecvt", "compare", "complex", "concepts", "condition_variable", "coroutine", "deque",
    "exception", "execution", "expected", "filesystem", "flat_map", "flat_set", "format",
    "forward_list", "fstream", "functional", "future", "generator", "initializer_list", "iomanip",
    "ios", "iosfwd", "iostream", "istream", "iterator", "latch", "limits", "list", "locale", "map",
    "mdspan", "memory", "memory_resource", "mutex", "new", "numbers", "numeric", "optional",
    "ostream", "print", "queue", "random", "ranges", "ratio", "regex", "scoped_allocator",
    "semaphore", "set", "shared_mutex", "source_location", "span", "spanstream", "sstream", "stack",
    "stacktrace", "stdexcept", "stdfloat", "stop_token", "streambuf", "string", "string_view",
    "strstream", "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex",
    "typeinfo", "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector",
    "version",
    // <cxxx>
    "cassert", "cctype", "cfenv", "cfloat", "cinttypes", "ciso646", "climits", "clocale", "cmath",
    "csetjmp", "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cuchar",
    "cwchar", "cwctype",
    // C
    "assert.h", "ctype.h", "fenv.h", "float.h", "inttypes.h", "iso646.h", "limits.h", "locale.h",
    "math.h", "setjmp.h", "stdalign.h", "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h",
    "stdlib.h", "string.h", "tgmath.h", "time.h", "uchar.h", "wchar.h", "wctype.h"};

// The compilers' vector intrinsics: <immintrin.h>, <emmintrin.h>, <arm_neon.h> ...
bool IsIntrinsics(std::string_view header) {
  // Only a bare name qualifies: "immintrin.h", "emmintrin.h" and "arm_neon.h" match, but
  // "x86/immintrin.h" does not. Any name ending in "intrin.h" passes.
  return header.find('/') == std::string_view::npos &&
         (header.ends_with("intrin.h") || header == "arm_neon.h");
}

}  // namespace

// A linear search of the list: "string" and "stdint.h" pass, while "unistd.h" and "cerrno" fail.
bool IsPortableHeader(std::string_view header) {
  return IsIntrinsics(header) || std::ranges::find(kStandard, header) != std::end(kStandard);
}

}  // namespace tree
