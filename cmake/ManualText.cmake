# Renders the manual as plain text: the Windows manual for the zip, where
# there is no man(1) and Notepad opens it, and, for the tests, either
# platform's manual as a reader sees it.
#
#   cmake -DGROFF=<groff> -DPAGE=<rozori.1> -DTEXT=<rozori.txt>
#         [-DPLATFORM=windows|linux] [-DDEVICE=ascii|utf8] [-DLINE_END=crlf|lf]
#         -P ManualText.cmake
#
# By default the Windows manual, in ASCII with CR LF line ends. The page's
# register windows picks the Windows parts. Bold comes out plain; italics,
# which the page keeps for placeholders alone, come out in angle brackets,
# "<path>", so that they still read as placeholders without a terminal. The
# running head and foot (ROZORI(1)) and the blank lines around the text are
# left out, and blank lines come one at a time.
if(NOT PLATFORM)
  set(PLATFORM windows)
endif()
if(NOT DEVICE)
  set(DEVICE ascii)
endif()
if(NOT LINE_END)
  set(LINE_END crlf)
endif()
set(registers "")
if(PLATFORM STREQUAL "windows")
  set(registers -rwindows=1)
elseif(NOT PLATFORM STREQUAL "linux")
  message(FATAL_ERROR "PLATFORM is windows or linux, not ${PLATFORM}")
endif()

# grotty's old overstrikes (-c) without those for bold (-b) and the others
# (-o): what is left is an underscore and a backspace before each letter in
# italics.
execute_process(
  COMMAND "${GROFF}" -man -T${DEVICE} -P-cbo -ww ${registers} "${PAGE}"
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (${status}): ${warnings}")
endif()

string(ASCII 8 backspace)
string(ASCII 1 opening)
string(ASCII 2 closing)
string(REGEX REPLACE "_${backspace}([^\n])" "${opening}\\1${closing}" text "${text}")
string(REPLACE "${closing}${opening}" "" text "${text}")
string(REPLACE "${opening}" "<" text "${text}")
string(REPLACE "${closing}" ">" text "${text}")
string(FIND "${text}" "${backspace}" left)
if(NOT left EQUAL -1)
  message(FATAL_ERROR "${PAGE} renders an overstrike other than italics")
endif()

# (string(REGEX REPLACE) would take "^" again after each match.)
string(REGEX MATCH "^[^\n]*\n\n*" head "${text}")
string(LENGTH "${head}" head)
string(SUBSTRING "${text}" ${head} -1 text)
# And the running foot, the version, the date and ROZORI(1) again (its name
# in italics under groff 1.23), with the blank lines before it: the text ends
# with the last section's.
string(REGEX REPLACE "\n*[^\n]*<?ROZORI>?\\(1\\)[ ]*\n*$" "\n" text "${text}")
string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
if(LINE_END STREQUAL "crlf")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE "${TEXT}" "${text}")
