# Installs the manual page, compressed as man(1) and Debian expect where
# gzip is at hand.
find_program(ROZORI_GZIP gzip)
set(manual_source ${PROJECT_SOURCE_DIR}/doc/rozori.1)
if(ROZORI_GZIP)
  set(manual ${PROJECT_BINARY_DIR}/rozori.1.gz)
  add_custom_command(
    OUTPUT ${manual}
    COMMAND ${CMAKE_COMMAND} -E copy ${manual_source} ${PROJECT_BINARY_DIR}/rozori.1
    COMMAND ${ROZORI_GZIP} -9nf ${PROJECT_BINARY_DIR}/rozori.1
    DEPENDS ${manual_source}
    VERBATIM)
  add_custom_target(manual_page ALL DEPENDS ${manual})
else()
  set(manual ${manual_source})
endif()
install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
