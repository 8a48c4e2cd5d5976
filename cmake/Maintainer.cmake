# vardex_maintainer(OUT CONTROL): the packages' maintainer as dch takes it,
# from DEBFULLNAME and DEBEMAIL, where DEBEMAIL may also be "Name <address>"
# (DEBFULLNAME, when set, names it). Without an address, the Maintainer of
# CONTROL (debian/control), the project's own.
#
#   cmake -D CONTROL=debian/control -P Maintainer.cmake   prints it
function(vardex_maintainer out control)
  set(name "$ENV{DEBFULLNAME}")
  set(email "$ENV{DEBEMAIL}")
  if(email MATCHES "^(.*[^ ]) *<([^>]+)>$")
    if(NOT name)
      set(name "${CMAKE_MATCH_1}")
    endif()
    set(email "${CMAKE_MATCH_2}")
  endif()
  file(STRINGS "${control}" project REGEX "^Maintainer: ")
  string(REGEX REPLACE "^Maintainer: *" "" project "${project}")
  if(NOT email)
    set(${out} "${project}" PARENT_SCOPE)
    return()
  endif()
  if(NOT name)
    string(REGEX REPLACE " *<.*" "" name "${project}")
  endif()
  set(${out} "${name} <${email}>" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vardex_maintainer(maintainer "${CONTROL}")
  message("${maintainer}")
endif()
