# A .deb as a Debian maintainer would build it: the compiler and linker
# flags that dpkg-buildflags gives a package with every hardening feature,
# the C++ runtime shared (so that its security fixes reach the tool), the
# documents where and how policy wants them, and the binary stripped as
# dh_strip strips it.

find_program(ROZORI_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
find_program(ROZORI_GZIP gzip REQUIRED)

# The architecture the package is for: Debian's name for the target's.
if(CMAKE_CROSSCOMPILING)
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" processor)
  if(processor MATCHES "^(aarch64|arm64)$")
    set(ROZORI_DEBIAN_ARCH arm64)
  elseif(processor MATCHES "^i[3-6]86$")
    set(ROZORI_DEBIAN_ARCH i386)
  elseif(processor MATCHES "^(x86_64|amd64)$")
    set(ROZORI_DEBIAN_ARCH amd64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
else()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE ROZORI_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()

function(rozori_debian_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            DEB_HOST_ARCH=${ROZORI_DEBIAN_ARCH} ${ROZORI_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  # dpkg-buildflags maps the directory it ran in; the build maps its own
  # two, so that where it was built leaves no trace in the binary.
  string(REGEX REPLACE "-ffile-prefix-map=[^ ]*" "" flags "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

rozori_debian_flags(CPPFLAGS cppflags)
rozori_debian_flags(CXXFLAGS cxxflags)
rozori_debian_flags(LDFLAGS ldflags)
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}"
  " -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")

# Documents: the copyright file in the machine-readable format, built from
# LICENSE, and the changelog and README compressed, as policy asks of
# documents over 4 KiB.
set(staged ${PROJECT_BINARY_DIR}/debian-doc)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX REPLACE "\n+$" "" license "${license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" permission "${license}")
string(REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REPLACE "\n" "\n " permission "${permission}")
file(WRITE ${staged}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${permission}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)

foreach(document README.md packaging/deb/changelog)
  get_filename_component(name ${document} NAME)
  if(name STREQUAL "changelog")
    set(name changelog.Debian)
  endif()
  add_custom_command(
    OUTPUT ${staged}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${document} ${staged}/${name}
    COMMAND ${ROZORI_GZIP} -9nf ${staged}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${document}
    VERBATIM)
  list(APPEND compressed ${staged}/${name}.gz)
endforeach()
add_custom_target(debian_documents ALL DEPENDS ${compressed})
install(FILES ${staged}/copyright ${compressed} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME rozori)

# dh_strip's sections, after the strip that CPack does.
install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment --remove-section=.note
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/rozori\" COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ROZORI_DEBIAN_ARCH})
