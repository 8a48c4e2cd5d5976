# What `cmake --install` (and so `make install` and the packages) puts in place,
# and the `uninstall` target that takes it away again.
#
#   bin/                 vardex, zorvel-sim
#   share/man/man1/      vardex.1.gz, zorvel-sim.1.gz
#   share/doc/vardex/    copyright (the licence), conversion.md (the received-text
#                        conversion's rules, which the manual page points to)

# Manual pages go out compressed, as man-db and Debian expect them.
set(man_pages vardex.1 zorvel-sim.1)
set(compressed_pages)
foreach(page IN LISTS man_pages)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page} ${PROJECT_BINARY_DIR}/man/${page}
    COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/man/${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
    COMMENT "Compressing ${page}"
    VERBATIM)
  list(APPEND compressed_pages ${gz})
endforeach()
add_custom_target(manpages ALL DEPENDS ${compressed_pages})

install(TARGETS vardex zorvel-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/docs/conversion.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Removes the files the last install listed in its manifest (with the DESTDIR
# it had), and the project's own documentation folder when that is left empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND}
          -D MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -D OWN_FOLDER=${CMAKE_INSTALL_DOCDIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  VERBATIM)
