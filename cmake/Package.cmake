# CPack: a .deb and a .tar.gz of what cmake/Install.cmake installs
# (`make package`, or `cpack -G "DEB;TGZ"` in a build folder).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "VARDEX developers")
include(${CMAKE_CURRENT_LIST_DIR}/Maintainer.cmake)
vardex_maintainer(maintainer ${PROJECT_SOURCE_DIR}/debian/control)
message(STATUS "Package maintainer: ${maintainer} (DEBFULLNAME and DEBEMAIL choose it)")

set(CPACK_PACKAGE_CONTACT "${maintainer}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The summary line comes first by itself; this is the text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vardex connects to a device of the ZORVEL series over its Telnet port, sends
one control command and prints the device's answer (Shift_JIS, converted to
UTF-8 on a UTF-8 terminal). zorvel-sim simulates such a device on a local
port, for demonstrations and script tests.")

# The dependencies come from the binaries themselves where dpkg-shlibdeps can
# read them; elsewhere they are stated.
find_program(VARDEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VARDEX_FILE file)
if(VARDEX_DPKG_SHLIBDEPS AND VARDEX_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # What dpkg-shlibdeps finds on Debian 12; the C++ run-time only when it is
  # not linked in (cmake/Programs.cmake).
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.35)")
  if(NOT VARDEX_STATIC_RUNTIME)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libstdc++6 (>= 12)")
  endif()
endif()

include(CPack)
