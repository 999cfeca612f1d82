# The layers' rule, checked over every #include of the project (a ctest case, `layers`): each
# file includes only its own layer and the layers below it, as the README's layout table has them.
#   console/model     includes nothing of the project but console/model
#   console/terminal  model
#   console/graphics  terminal, model
#   console/present   graphics, terminal, model
#   console/host      present and below (never console/web)
#   console/web       present and below (never console/host)
#   console/png       model
#   pairmatch/, popshift/ (their cores)  console/model and their own folder; main.cpp anything
# Tests, benchmarks and tools may include anything.
# Run as: cmake -DSOURCE_DIR=<the project> -P tools/check_layers.cmake
set(rank_model 0)
set(rank_terminal 1)
set(rank_graphics 2)
set(rank_present 3)
set(rank_host 4)
set(rank_web 4)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/console/*.h ${SOURCE_DIR}/console/*.cpp
     ${SOURCE_DIR}/pairmatch/*.h ${SOURCE_DIR}/pairmatch/*.cpp
     ${SOURCE_DIR}/popshift/*.h ${SOURCE_DIR}/popshift/*.cpp)
set(faults "")
foreach(file ${files})
  string(REGEX MATCH "^([a-z]+)/([a-z]+)?" top "${file}")
  set(area ${CMAKE_MATCH_1})
  set(layer ${CMAKE_MATCH_2})
  get_filename_component(name ${file} NAME)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    string(REGEX MATCH "^([a-z]+)/([a-z]+)?" target "${included}")
    set(targetArea ${CMAKE_MATCH_1})
    set(targetLayer ${CMAKE_MATCH_2})
    set(allowed TRUE)
    if(area STREQUAL "console")
      if(NOT targetArea STREQUAL "console")
        set(allowed FALSE)  # the console knows neither program
      elseif(layer STREQUAL "png")
        if(NOT targetLayer MATCHES "^(model|png)$")
          set(allowed FALSE)
        endif()
      elseif(targetLayer STREQUAL "png")
        set(allowed FALSE)
      elseif(DEFINED rank_${layer} AND DEFINED rank_${targetLayer})
        if(rank_${targetLayer} GREATER rank_${layer})
          set(allowed FALSE)
        elseif(rank_${targetLayer} EQUAL rank_${layer} AND NOT targetLayer STREQUAL layer)
          set(allowed FALSE)  # host and web are two shells, each for its own build
        endif()
      endif()
    elseif(NOT name STREQUAL "main.cpp")
      # A program's core: the console's model and its own folder.
      if(targetArea STREQUAL "console")
        if(NOT targetLayer STREQUAL "model")
          set(allowed FALSE)
        endif()
      elseif(NOT targetArea STREQUAL area)
        set(allowed FALSE)
      endif()
    endif()
    if(NOT allowed)
      string(APPEND faults "  ${file} includes ${included}\n")
    endif()
  endforeach()
endforeach()
list(LENGTH files count)
if(faults)
  message(FATAL_ERROR "Includes against the layers:\n${faults}")
endif()
message(STATUS "${count} files, every include within its layer")
