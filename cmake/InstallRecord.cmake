# Included by the install script (cmake_install.cmake): keeps a record of what
# an install made, for the `uninstall` target (cmake/Uninstall.cmake).
#
#   vardex_install_begin(RECORD FOLDER...)  before the first file: which of the
#       folders the files go to (relative to the prefix, or absolute), and of
#       their parents, do not exist yet
#   vardex_install_end(RECORD)              after the last: writes RECORD
#
# RECORD holds one line per file, "file SHA256 PATH", and one per folder the
# install created, "folder PATH", deepest first; absolute paths as written,
# DESTDIR included. Installing again over the same place keeps what the earlier record
# says the earlier install created. CPack's installs into the build folder
# write no record.

cmake_policy(VERSION 3.25)

function(vardex_install_root out)
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  # A relative DESTDIR is taken from where the install runs, as the install does.
  cmake_path(ABSOLUTE_PATH root NORMALIZE)
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

function(vardex_install_read_record record files folders)
  set(file_lines)
  set(folder_lines)
  if(EXISTS "${record}")
    file(STRINGS "${record}" lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^file [0-9a-f]+ ")
        list(APPEND file_lines "${line}")
      elseif(line MATCHES "^folder (.+)$")
        list(APPEND folder_lines "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  set(${files} "${file_lines}" PARENT_SCOPE)
  set(${folders} "${folder_lines}" PARENT_SCOPE)
endfunction()

macro(vardex_install_begin record)
  vardex_install_root(vardex_install_root_)
  set(vardex_install_skip_ FALSE)
  set(build_folder_ "${record}")
  cmake_path(GET build_folder_ PARENT_PATH build_folder_)
  cmake_path(IS_PREFIX build_folder_ "${vardex_install_root_}" NORMALIZE vardex_install_skip_)
  set(vardex_install_chain_)
  set(vardex_install_missing_)
  foreach(folder_ IN ITEMS ${ARGN})
    if(IS_ABSOLUTE "${folder_}")
      set(folder_ "$ENV{DESTDIR}${folder_}")
    else()
      set(folder_ "${vardex_install_root_}/${folder_}")
    endif()
    cmake_path(ABSOLUTE_PATH folder_ NORMALIZE)
    while(NOT folder_ STREQUAL "/" AND NOT folder_ STREQUAL "")
      list(APPEND vardex_install_chain_ "${folder_}")
      if(NOT IS_DIRECTORY "${folder_}")
        list(APPEND vardex_install_missing_ "${folder_}")
      endif()
      cmake_path(GET folder_ PARENT_PATH folder_)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES vardex_install_chain_)
  list(REMOVE_DUPLICATES vardex_install_missing_)
endmacro()

function(vardex_install_end record)
  if(vardex_install_skip_)
    return()
  endif()
  vardex_install_read_record("${record}" earlier_files earlier_folders)

  set(lines)
  set(paths)
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(path "$ENV{DESTDIR}${file}")
    if(NOT IS_ABSOLUTE "${file}")
      set(path "${file}")
    endif()
    cmake_path(ABSOLUTE_PATH path NORMALIZE)
    file(SHA256 "${path}" digest)
    list(APPEND lines "file ${digest} ${path}")
    list(APPEND paths "${path}")
  endforeach()
  # A file an earlier install made and this one did not write again stays ours.
  foreach(line IN LISTS earlier_files)
    string(REGEX REPLACE "^file [0-9a-f]+ " "" path "${line}")
    if(NOT path IN_LIST paths AND EXISTS "${path}")
      list(APPEND lines "${line}")
    endif()
  endforeach()

  set(created ${vardex_install_missing_})
  foreach(folder IN LISTS earlier_folders)
    if(folder IN_LIST vardex_install_chain_ AND IS_DIRECTORY "${folder}")
      list(APPEND created "${folder}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES created)
  # Deepest first, so that removing them in order empties parents before them.
  list(SORT created COMPARE STRING ORDER DESCENDING)
  foreach(folder IN LISTS created)
    list(APPEND lines "folder ${folder}")
  endforeach()

  list(JOIN lines "\n" text)
  file(WRITE "${record}" "${text}\n")
  message(STATUS "Install record: ${record}")
endfunction()
