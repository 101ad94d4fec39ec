# Binary packages: a .deb on Linux, a .zip for Windows.
set(CPACK_PACKAGE_NAME rozori)
set(CPACK_PACKAGE_VENDOR "The rozori developers")
set(CPACK_PACKAGE_CONTACT "The rozori developers <rozori@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check a Riduzor ZEDEV.DAT record file and write a repaired copy")
set(CPACK_PACKAGE_DESCRIPTION
  "rozori, the Riduzor DAT file Fixer, checks that a ZEDEV.DAT file divides into\n\
whole seven-line records, at most ten, shows its progress, and writes a copy,\n\
ZEDEV.NEW, that holds only whole records. It never changes the data file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
  # The summary becomes the first line; this follows it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  # Dependencies are read off the binary by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(ROZORI_DEBIAN_PACKAGE)
    include(cmake/DebianPackage.cmake)
  endif()
endif()

include(CPack)
