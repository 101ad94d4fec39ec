# The .zip for Windows. (Debian packages are built from debian/.)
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

set(CPACK_GENERATOR ZIP)

include(CPack)
