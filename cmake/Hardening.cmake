# Debian's hardening for the optimised builds: fortified C library calls,
# the strong stack protector, and relocations made read-only and bound at
# start (RELRO, BIND_NOW). What the build flags already bring (dpkg-buildflags
# through CXXFLAGS and LDFLAGS, or a compiler that defines _FORTIFY_SOURCE by
# itself) is left as given, so nothing is doubled or overridden. Not with the
# sanitizers or the fuzzer, which instrument the same calls themselves.
option(VARDEX_HARDENING "Fortify, stack protector, RELRO and BIND_NOW in optimised builds" ON)

if(VARDEX_HARDENING AND NOT VARDEX_SANITIZE AND NOT VARDEX_FUZZ)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

  # -O2: glibc defines nothing without optimisation, and a compiler that
  # fortifies by default does so only with it.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE\n#error fortified already\n#endif\nint main() {}"
                            VARDEX_FORTIFY_NOT_GIVEN)
  unset(CMAKE_REQUIRED_FLAGS)
  if(VARDEX_FORTIFY_NOT_GIVEN)
    add_compile_definitions($<${optimised}:_FORTIFY_SOURCE=2>)
  endif()

  if(NOT CMAKE_CXX_FLAGS MATCHES "-f(no-)?stack-protector")
    add_compile_options($<${optimised}:-fstack-protector-strong>)
  endif()
  foreach(flag relro now)
    if(NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,?${flag}")
      add_link_options($<${optimised}:LINKER:-z,${flag}>)
    endif()
  endforeach()
endif()
