# Prints, after a test run, why the tests that skipped did so: one line a
# distinct reason, with how many skipped for it. ctest runs it after the
# tests (CTEST_CUSTOM_POST_TEST); each test left its GoogleTest result in
# RESULTS, a file a test, which CTEST_CUSTOM_PRE_TEST emptied before the run.
#
#   cmake -DRESULTS=<directory> -P skip_reasons.cmake
# A parameterized test's name holds slashes: its file is in a subdirectory.
file(GLOB_RECURSE results "${RESULTS}/*.xml")
set(reasons "")
foreach(result IN LISTS results)
  file(READ "${result}" text)
  # A list element may not hold the list's separator.
  string(REPLACE ";" "," text "${text}")
  # A skipped test's message: its file and line, a line break, the reason.
  string(REGEX MATCHALL "<skipped message=[^>]*><!\\[CDATA\\[[^\n]*\n[^\n]*" skips "${text}")
  foreach(skip IN LISTS skips)
    string(REGEX REPLACE ".*\n" "" reason "${skip}")
    string(REGEX REPLACE "\\]\\]>.*" "" reason "${reason}")
    list(APPEND reasons "${reason}")
  endforeach()
endforeach()
list(LENGTH reasons total)
if(total EQUAL 0)
  return()
endif()
set(distinct ${reasons})
list(REMOVE_DUPLICATES distinct)
set(lines "")
foreach(reason IN LISTS distinct)
  set(count 0)
  foreach(other IN LISTS reasons)
    if(other STREQUAL reason)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  # Padded, so that the lines sort by count, most first.
  string(LENGTH "${count}" digits)
  math(EXPR padding "6 - ${digits}")
  string(REPEAT " " ${padding} pad)
  list(APPEND lines "${pad}${count}  ${reason}")
endforeach()
list(SORT lines ORDER DESCENDING)
list(LENGTH distinct kinds)
list(JOIN lines "\n" summary)
# To standard output, which ctest shows (it keeps a command's standard error
# to itself), after the line that its list of skipped tests leaves open.
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo
  "\nSkipped: ${total} tests, for ${kinds} reasons, each saying what it needs:\n${summary}")
