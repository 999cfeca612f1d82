# Run by CPack before it packs (CPACK_PRE_BUILD_SCRIPTS): gives the Debian package the shape
# Debian's policy asks of a package in section games, which `cmake --install` does not need: the
# programs in usr/games, the manual pages gzip-compressed, and in usr/share/doc/ipd-console a
# machine-readable copyright file (the font's licence included) and changelog.Debian.gz.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(NOT IS_DIRECTORY "${usr}/bin")
  message(FATAL_ERROR "no programs staged in ${usr}/bin")
endif()
file(MAKE_DIRECTORY "${usr}/games")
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
file(READ "${CMAKE_CURRENT_LIST_DIR}/../console/model/console_font.LICENSE" font)
# The licence's text as a field of the copyright file: each line indented by one space, and
# blank lines as " .".
string(REGEX REPLACE "\n$" "" font "${font}")
string(REPLACE "\n\n" "\n.\n" font "${font}")
string(REPLACE "\n\n" "\n.\n" font "${font}")
string(REPLACE "\n" "\n " font "${font}")
string(REPLACE "@FONT_LICENSE@" " ${font}" copyright "${copyright}")
file(WRITE "${docs}/copyright" "${copyright}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in" "${docs}/changelog.Debian" @ONLY)
execute_process(COMMAND gzip -9nf "${docs}/changelog.Debian" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed on the changelog")
endif()
