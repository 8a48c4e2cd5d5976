// Which system headers code above the stand-in layer may include.
#pragma once

#include <string_view>

namespace tree {

// True for a header of the C++ or C standard library, or a compiler's vector
// intrinsics: what any platform gives. False for everything else (POSIX,
// Linux, the C library's own extensions), and for the signal and errno
// headers: signals and errno numbers are the operating system's, which only
// the stand-ins deal with.
bool IsPortableHeader(std::string_view header);

}  // namespace tree
