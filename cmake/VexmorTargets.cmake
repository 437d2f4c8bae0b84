# Every subsystem folder becomes one OBJECT library. Object libraries put each object
# file into the final link, so a translation unit that only holds self-registering
# statics (a command, a cvar, a logger) is never dropped by the linker the way an
# unreferenced member of a static archive would be.
#
# In a folder, sources follow a naming rule instead of a list:
#   *Test.cpp   unit tests (GoogleTest), one test executable per library
#   *Fuzz.cpp   libFuzzer targets, one executable each, built only with VEXMOR_FUZZ
#   *Bench.cpp  Google Benchmark cases, gathered into vexmor_bench
#   anything else under the folder (and detail/) is the library itself

set(VEXMOR_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)

function(vexmor_common_options target)
  target_compile_options(${target} PRIVATE ${VEXMOR_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

if(VEXMOR_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(VEXMOR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VEXMOR_SANITIZE)
  message(FATAL_ERROR "VEXMOR_SANITIZE must be empty, address or thread")
endif()

# Every test executable uses the engine's own test main (see the file for why).
set(VEXMOR_TEST_MAIN ${PROJECT_SOURCE_DIR}/src/engine/core/testdata/TestMain.cpp)
set(VEXMOR_FUZZ_SETUP ${PROJECT_SOURCE_DIR}/src/engine/core/testdata/FuzzSetup.cpp)

set_property(GLOBAL PROPERTY VEXMOR_BENCH_SOURCES "")
set_property(GLOBAL PROPERTY VEXMOR_BENCH_LIBS "")

# vexmor_library(<name> [DEPS <libs>...] [LINK <external targets>...])
function(vexmor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LINK" ${ARGN})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  # A subfolder with a CMakeLists.txt of its own is another library, not part of this one.
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested IN LISTS nested_lists)
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER all EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  set(bench_sources "")
  foreach(f IN LISTS all)
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "Test$")
      list(APPEND test_sources ${f})
    elseif(stem MATCHES "Fuzz$")
      list(APPEND fuzz_sources ${f})
    elseif(stem MATCHES "Bench$")
      list(APPEND bench_sources ${f})
    elseif(NOT f MATCHES "/testdata/")
      list(APPEND lib_sources ${f})
    endif()
  endforeach()

  set(target vexmor_${name})
  add_library(${target} OBJECT ${lib_sources})
  vexmor_common_options(${target})
  # Linking an object library passes on its usage requirements but not its object files, so
  # every executable built here links the whole chain of dependencies itself.
  set(closure "")
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${target} PUBLIC vexmor_${dep})
    get_property(dep_closure GLOBAL PROPERTY VEXMOR_CLOSURE_${dep})
    list(APPEND closure vexmor_${dep} ${dep_closure})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY VEXMOR_CLOSURE_${name} ${closure})
  target_link_libraries(${target} PUBLIC ${ARG_LINK} Threads::Threads)

  if(BUILD_TESTING AND test_sources)
    add_executable(${target}_tests ${test_sources} ${VEXMOR_TEST_MAIN})
    vexmor_common_options(${target}_tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${closure} GTest::gtest GTest::gmock)
    target_compile_definitions(${target}_tests PRIVATE
      VEXMOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VEXMOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    include(GoogleTest)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "VEXMOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()

  if(VEXMOR_FUZZ)
    foreach(f IN LISTS fuzz_sources)
      get_filename_component(stem ${f} NAME_WE)
      add_executable(fuzz_${stem} ${f} ${VEXMOR_FUZZ_SETUP})
      vexmor_common_options(fuzz_${stem})
      target_compile_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(fuzz_${stem} PRIVATE ${target} ${closure})
      # A short run on every test pass: enough to catch the shallow crashes, cheap for CI.
      add_test(NAME fuzz.${stem}
        COMMAND fuzz_${stem} -runs=20000 -max_total_time=20 -rss_limit_mb=1024)
    endforeach()
  endif()

  if(VEXMOR_BENCH AND bench_sources)
    set_property(GLOBAL APPEND PROPERTY VEXMOR_BENCH_SOURCES ${bench_sources})
    get_property(bench_libs GLOBAL PROPERTY VEXMOR_BENCH_LIBS)
    list(APPEND bench_libs ${target} ${closure})
    list(REMOVE_DUPLICATES bench_libs)
    set_property(GLOBAL PROPERTY VEXMOR_BENCH_LIBS ${bench_libs})
  endif()
endfunction()

# vexmor_no_tsan(<test>...): the tests of this folder that cannot run under ThreadSanitizer.
# They get the CTest label no_tsan, which the TSan run leaves out; list each with its reason.
# The label is set after the tests are discovered, so the names are full GoogleTest names.
function(vexmor_no_tsan)
  if(NOT BUILD_TESTING)
    return()
  endif()
  string(MD5 id "${ARGN}")
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/no_tsan_${id}.cmake)
  file(WRITE ${labels} "set_tests_properties(${ARGN} PROPERTIES LABELS no_tsan)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
endfunction()
