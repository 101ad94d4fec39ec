# Renders the manual page as plain text with CR LF line ends, for the
# Windows zip, where there is no man(1): Notepad opens it.
#
#   cmake -DGROFF=<groff> -DPAGE=<rozori.1> -DTEXT=<rozori.txt> -P ManualText.cmake
#
# ASCII alone, without the overstrikes and escape sequences a terminal
# would show as bold and underlined (grotty's -c, -b, -o and -u).
execute_process(
  COMMAND "${GROFF}" -man -Tascii -P-cbou -ww "${PAGE}"
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (${status}): ${warnings}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TEXT}" "${text}")
