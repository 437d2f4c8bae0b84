# cmake -DPROGRAM=<executable> -P NoClientLibraries.cmake
# Fails when the program's dynamic dependencies, as ldd resolves them (those of its
# libraries too), name a library of the window, GL, sound or HTTP: the dedicated server
# runs on machines that have none of them.
cmake_minimum_required(VERSION 3.25)

set(forbidden libSDL2 libGLEW libGL libOpenGL libGLX libEGL libopenal libcurl)

execute_process(COMMAND ldd ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd ${PROGRAM} failed (${result}): ${output}${error}")
endif()

# Each line starts with a soname, "libSDL2-2.0.so.0 => /usr/lib/..." say; its stem is the
# name before the version and ".so".
string(REPLACE "\n" ";" lines "${output}")
set(named "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[ \t]*([^ \t]+)")
    continue()
  endif()
  get_filename_component(soname ${CMAKE_MATCH_1} NAME)
  string(REGEX REPLACE "(-[0-9.]+)?\\.so.*$" "" stem ${soname})
  if(stem IN_LIST forbidden)
    list(APPEND named ${soname})
  endif()
endforeach()
if(named)
  list(JOIN named ", " named)
  message(FATAL_ERROR "${PROGRAM} needs ${named}")
endif()
