# How the installed programs are linked. Unused sections are dropped. With
# VARDEX_STATIC_RUNTIME (on by default) the C++ run-time goes into the
# program, so a run neither maps nor relocates libstdc++ (most of a short
# run's start-up and a third of its memory); a distribution that ships
# libstdc++ anyway turns it off and gets smaller programs that follow its
# security updates. The C library stays shared either way, for its iconv
# modules (the UTF-8 terminal) and its name services. Not under the
# sanitizers, whose run-times want the shared libraries.
option(VARDEX_STATIC_RUNTIME "Link the C++ run-time (libstdc++, libgcc) into the programs" ON)

if(NOT VARDEX_SANITIZE)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

function(vardex_program target)
  # The compilers' version strings, which a strip keeps and a package does not
  # need (lintian: binary-has-unneeded-section); dh_strip drops them too. Also
  # under the sanitizers, whose suites pack their programs in the package test.
  if(CMAKE_OBJCOPY)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
  if(VARDEX_SANITIZE)
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--gc-sections)
  if(VARDEX_STATIC_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
