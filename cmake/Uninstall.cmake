# The uninstall of an install from source: build/<preset>/uninstall.cmake,
#
#   sudo cmake -P build/release/uninstall.cmake
#
# removes every file that install_manifest.txt lists, and then each
# directory that the install made, where it is empty. An install notes those
# directories (install_directories.txt) before it puts anything in place:
# the ones on the way to where its files go that did not exist yet, so that
# Debian's own /usr/local/share/man stays and /usr/local/share/man/man1 goes.
set(ROZORI_INSTALL_DIRECTORIES
  ${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_MANDIR}/man1
  ${CMAKE_INSTALL_DOCDIR}/examples/whole
  ${CMAKE_INSTALL_DOCDIR}/examples/damaged)
set(ROZORI_DIRECTORY_NOTES ${PROJECT_BINARY_DIR}/install_directories.txt)
install(CODE "set(rozori_directories \"${ROZORI_INSTALL_DIRECTORIES}\")
set(rozori_notes \"${ROZORI_DIRECTORY_NOTES}\")")
install(CODE [[
set(rozori_made "")
if(EXISTS "${rozori_notes}")
  # From an earlier install that was not taken away: still its own.
  file(STRINGS "${rozori_notes}" rozori_made)
endif()
foreach(rozori_directory IN LISTS rozori_directories)
  set(rozori_path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${rozori_directory}")
  while(NOT EXISTS "${rozori_path}")
    list(APPEND rozori_made "${rozori_path}")
    get_filename_component(rozori_path "${rozori_path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES rozori_made)
list(JOIN rozori_made "\n" rozori_lines)
file(WRITE "${rozori_notes}" "${rozori_lines}\n")
]])
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/uninstall.cmake CONTENT [[
set(manifest "@PROJECT_BINARY_DIR@/install_manifest.txt")
set(notes "@ROZORI_DIRECTORY_NOTES@")
if(NOT EXISTS "${manifest}")
  message(FATAL_ERROR "nothing to take away: ${manifest} is missing (was the tool installed?)")
endif()
file(STRINGS "${manifest}" files)
foreach(file IN LISTS files)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
set(directories "")
if(EXISTS "${notes}")
  file(STRINGS "${notes}" directories)
endif()
# Deepest first: a directory is empty only once those inside it are gone.
list(SORT directories ORDER DESCENDING)
foreach(directory IN LISTS directories)
  if(IS_DIRECTORY "${directory}")
    file(GLOB entries LIST_DIRECTORIES true "${directory}/*" "${directory}/.*")
    if(entries STREQUAL "")
      message(STATUS "Removing: ${directory}")
      file(REMOVE_RECURSE "${directory}")
    endif()
  endif()
endforeach()
file(REMOVE "${notes}")
]] @ONLY)
