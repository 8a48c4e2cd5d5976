# What `cmake --install` (and so `make install` and the packages) puts in place,
# and the `uninstall` target that takes it away again.
#
#   bin/                                vardex, zorvel-sim
#   share/man/man1/                     vardex.1.gz, zorvel-sim.1.gz
#   share/doc/vardex/                   copyright (the licence), changelog.gz,
#                                       conversion.md (the received-text
#                                       conversion's rules, which the manual
#                                       page points to)
#   share/bash-completion/completions/  vardex, zorvel-sim

# Manual pages and the changelog go out compressed, as man-db and Debian expect
# them; the changelog is the one debian/changelog keeps.
set(compressed_files)
function(vardex_compressed source name)
  set(gz ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${PROJECT_BINARY_DIR}/compressed/${name}
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/compressed/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(compressed_files ${compressed_files} ${gz} PARENT_SCOPE)
endfunction()
vardex_compressed(${PROJECT_SOURCE_DIR}/docs/vardex.1 vardex.1)
vardex_compressed(${PROJECT_SOURCE_DIR}/docs/zorvel-sim.1 zorvel-sim.1)
vardex_compressed(${PROJECT_SOURCE_DIR}/debian/changelog changelog)
add_custom_target(compressed-docs ALL DEPENDS ${compressed_files})

set(VARDEX_COMPLETIONSDIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    CACHE STRING "Where bash completions go (relative to the prefix, or absolute)")
set(install_record ${PROJECT_BINARY_DIR}/install_record.txt)
set(install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR}
    ${VARDEX_COMPLETIONSDIR})

install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/InstallRecord.cmake\")
vardex_install_begin(\"${install_record}\" ${install_folders})")

install(TARGETS vardex zorvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/compressed/vardex.1.gz ${PROJECT_BINARY_DIR}/compressed/zorvel-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_BINARY_DIR}/compressed/changelog.gz ${PROJECT_SOURCE_DIR}/docs/conversion.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/vardex ${PROJECT_SOURCE_DIR}/tools/completion/zorvel-sim
        DESTINATION ${VARDEX_COMPLETIONSDIR})

install(CODE "vardex_install_end(\"${install_record}\")")

# Removes what the last install made and has not changed since, then the
# folders it created when they are left empty; says what it left.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D RECORD=${install_record} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  VERBATIM)
