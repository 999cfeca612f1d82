# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): gives the Debian package the shape
# Debian's policy asks of a package in section games, which `cmake --install` does not need: the
# programs in usr/games, the manual pages gzip-compressed, and in usr/share/doc/ipd-console a
# machine-readable copyright file (the font's licence included) and changelog.Debian.gz.  What
# it makes gets its mode here, as the install rules give theirs, whatever the umask.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT IS_DIRECTORY "${usr}/bin")
  message(FATAL_ERROR "no programs staged in ${usr}/bin")
endif()
set(directory_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(MAKE_DIRECTORY "${usr}/games")
file(CHMOD "${usr}/games" PERMISSIONS ${directory_mode})
file(GLOB programs "${usr}/bin/*")
foreach(program ${programs})
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${usr}/games/${name}")
endforeach()
file(REMOVE_RECURSE "${usr}/bin")

file(GLOB pages "${usr}/share/man/man6/*.6")
foreach(page ${pages})
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${page}")
  endif()
endforeach()

set(docs "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/copyright.in" copyright)
# A licence's text as a field of the copyright file, in place of `placeholder`: each line indented
# by one space, and blank lines as " .".
function(fill_licence placeholder text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  string(REPLACE "${placeholder}" " ${text}" filled "${copyright}")
  set(copyright "${filled}" PARENT_SCOPE)
endfunction()
# The project's own licence without its title and copyright line, which the stanza has as fields.
file(READ "${CMAKE_CURRENT_LIST_DIR}/../LICENSE" project)
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" project "${project}")
fill_licence("@PROJECT_LICENSE@" "${project}")
file(READ "${CMAKE_CURRENT_LIST_DIR}/../console/model/console_font.LICENSE" font)
fill_licence("@FONT_LICENSE@" "${font}")
file(WRITE "${docs}/copyright" "${copyright}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in" "${docs}/changelog.Debian" @ONLY)
execute_process(COMMAND gzip -9nf "${docs}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()
file(CHMOD "${docs}/copyright" "${docs}/changelog.Debian.gz" PERMISSIONS ${file_mode})
