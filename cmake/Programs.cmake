# How the installed programs are linked. The C++ run-time goes into the
# program, so a run neither maps nor relocates libstdc++ (most of a short
# run's start-up and a third of its memory); the C library stays shared, for
# its iconv modules (the UTF-8 terminal) and its name services. Unused
# sections are dropped. Not under the sanitizers, whose run-times want the
# shared libraries.
if(NOT VARDEX_SANITIZE)
  add_compile_options(-ffunction-sections -fdata-sections)
endif()

function(vardex_program target)
  if(VARDEX_SANITIZE)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
endfunction()
