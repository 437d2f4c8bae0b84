# Every subsystem folder becomes one OBJECT library. Object libraries put each object
# file into the final link, so a translation unit that only holds self-registering
# statics (a command, a cvar, a logger) is never dropped by the linker the way an
# unreferenced member of a static archive would be.
#
# In a folder, sources follow a naming rule instead of a list:
#   *Test.cpp   unit tests (GoogleTest), one test executable per library
#   *Fuzz.cpp   libFuzzer targets, one executable each, built only with VEXMOR_FUZZ
#   *Bench.cpp  Google Benchmark cases, gathered into vexmor_bench
#   testing/    helpers that tests, fuzzers and benchmarks share: the library's testing
#               target (vexmor_<name>_testing), linked only into those executables
#   testdata/   data, scripts and the few test sources CMake names one by one
#   anything else under the folder (and detail/) is the library itself
# A library source whose name still says test, fuzz or bench, or a library source or header
# that includes GoogleTest or Google Benchmark, stops the configuration: it would otherwise
# become engine code.
#
# Headers are reached through include trees staged in the build folder, one symlink per
# header under its path below src/, so every header keeps its one spelling
# ("engine/<library>/...") while each target sees only what it may include:
#   public    the library's headers outside detail/, testing/ and testdata/: for everyone
#             who links the library
#   private   its detail/, testing/ and testdata/ headers: for the library and its own tests
#   testing   its testing/ headers: for whoever links vexmor_<name>_testing
# A library's tests, fuzzers and benchmarks link its testing target and those of every
# library it depends on; nothing else links a testing target. Including another library's
# detail/, or a library one does not depend on, therefore fails to compile.
#
# A new library needs only its folder in the list of src/engine/CMakeLists.txt and a
# CMakeLists.txt there with one line: vexmor_library(<name> DEPS <libraries> LINK <targets>).

set(VEXMOR_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
set(VEXMOR_INCLUDE_TREES ${PROJECT_BINARY_DIR}/include)

function(vexmor_common_options target)
  target_compile_options(${target} PRIVATE ${VEXMOR_WARNINGS})
endfunction()

if(VEXMOR_SANITIZE STREQUAL "address")
  # Optimised a little, as the sanitizer's own advice has it: unoptimised, its instrumented
  # code made the address-sanitized tests the slowest of the three test runs.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    $<$<CONFIG:Debug>:-O1>)
  add_link_options(-fsanitize=address,undefined)
elseif(VEXMOR_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VEXMOR_SANITIZE)
  message(FATAL_ERROR "VEXMOR_SANITIZE must be empty, address or thread")
endif()
# Debug information of line tables alone: the function and line of each frame, inlined ones
# too, without types and variables. Coming after the build type's -g, it wins.
set(VEXMOR_LINE_TABLES $<$<CONFIG:Debug,RelWithDebInfo>:$<IF:$<CXX_COMPILER_ID:Clang>,-gline-tables-only,-g1>>)
# A sanitizer's report needs no more, and the full information would only slow every compile
# and link of these builds, which exist to run the tests.
if(VEXMOR_SANITIZE)
  add_compile_options(${VEXMOR_LINE_TABLES})
endif()
# The tests' own sources were most of a build's compile time, a good part of it spent on full
# debug information: they, and the benchmarks', get the line tables, while the engine code
# they drive keeps the build type's.
function(vexmor_bench_options target)
  vexmor_common_options(${target})
  target_compile_options(${target} PRIVATE ${VEXMOR_LINE_TABLES})
endfunction()
# Most of what is left is GCC's optimiser working on the expanded test macros, which run once:
# with GCC the tests' own code is built for debugging (-Og keeps the flow analysis its warnings
# need), a quarter less compile time. Not with Clang, whose -Og saves little and whose -O0 made
# the thread-sanitized tests that walk whole packages in their own code several times slower.
# The engine code under test, and the benchmarks, keep the build type's optimisation.
set(VEXMOR_TEST_OPTIMISATION $<$<AND:$<CONFIG:RelWithDebInfo,Release,MinSizeRel>,$<CXX_COMPILER_ID:GNU>>:-Og>)
function(vexmor_test_options target)
  vexmor_bench_options(${target})
  target_compile_options(${target} PRIVATE ${VEXMOR_TEST_OPTIMISATION})
endfunction()

# Every executable links every object of its library's whole chain of dependencies (see
# vexmor_library), many of them over and over, with their debug information: mold, which
# tools/install-deps.sh installs, links them in a fraction of the time the default linker
# takes. VEXMOR_LINKER=default keeps the compiler's own.
set(VEXMOR_LINKER "mold" CACHE STRING "The linker: mold, lld, or default for the compiler's own")
if(NOT VEXMOR_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${VEXMOR_LINKER} VEXMOR_HAVE_LINKER_${VEXMOR_LINKER})
  if(VEXMOR_HAVE_LINKER_${VEXMOR_LINKER})
    add_link_options(-fuse-ld=${VEXMOR_LINKER})
  else()
    message(WARNING "The linker ${VEXMOR_LINKER} is missing: linking with the compiler's own")
  endif()
endif()

# Every test executable uses the engine's own test main (see the file for why).
set(VEXMOR_TEST_MAIN ${PROJECT_SOURCE_DIR}/src/engine/core/testdata/TestMain.cpp)
set(VEXMOR_FUZZ_SETUP ${PROJECT_SOURCE_DIR}/src/engine/core/testdata/FuzzSetup.cpp)

set_property(GLOBAL PROPERTY VEXMOR_BENCH_LIBS "")

# Precompiled headers: each library, and each test executable, compiles the heavy headers
# most of its sources include once, before its sources. They only make the build quicker;
# every source and header still includes what it uses, and VEXMOR_PCH=OFF (or the standard
# CMAKE_DISABLE_PRECOMPILE_HEADERS) builds the same code without them. They are off by default
# - with GCC before 13, whose precompiled headers lose the headers' own #pragma GCC diagnostic
#   (libstdc++ silences false -Warray-bounds and -Wstringop-overflow reports so), which would
#   turn those reports into errors;
# - behind a compiler cache: ccache would not cache a source compiled with one.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" OR CMAKE_C_COMPILER_LAUNCHER MATCHES "ccache")
  set(vexmor_pch_default OFF)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(vexmor_pch_default OFF)
else()
  set(vexmor_pch_default ON)
endif()
option(VEXMOR_PCH "Precompile the common headers of each library and test executable" ${vexmor_pch_default})
if(NOT VEXMOR_PCH)
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()
set(VEXMOR_PCH_HEADERS
  <algorithm> <array> <cstddef> <cstdint> <cstdlib> <cstring> <functional> <memory> <optional>
  <string> <string_view> <utility> <vector> <fmt/printf.h>)
set(VEXMOR_TEST_PCH_HEADERS ${VEXMOR_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# A source compiled with options of its own (another instruction set, say) cannot use the
# header its target precompiled with the target's options: it includes the headers itself.
# Deferred to the end of the folder, after its CMakeLists.txt has set those options.
function(vexmor_pch_skip_own_options target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    foreach(property COMPILE_OPTIONS COMPILE_FLAGS COMPILE_DEFINITIONS)
      get_source_file_property(value ${source} ${property})
      if(value)
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# vexmor_precompile_headers(<target> <headers>...): the target's sources start from them.
function(vexmor_precompile_headers target)
  set(headers "")
  foreach(header IN LISTS ARGN)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # A deferred call reads its arguments when it runs, so the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vexmor_pch_skip_own_options [[${target}]])")
endfunction()

# Replaces the tree with one symlink per header, at the header's path below src/.
function(vexmor_stage_headers tree)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  foreach(header IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${header})
    get_filename_component(folder ${tree}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${header} ${tree}/${relative} SYMBOLIC)
  endforeach()
endfunction()

# Stops the configuration when a file that the library would compile or publish is test code.
function(vexmor_check_not_test_code file what)
  get_filename_component(stem ${file} NAME_WE)
  get_filename_component(extension ${file} LAST_EXT)
  if(extension STREQUAL ".cpp" AND stem MATCHES "Test|Fuzz|Bench")
    message(FATAL_ERROR "${file}: its name says test code, but it would be built into the ${what}. "
      "Name a test *Test.cpp, *Fuzz.cpp or *Bench.cpp, or move a helper into testing/.")
  endif()
  file(STRINGS ${file} test_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](gtest|gmock|benchmark)/")
  if(test_includes)
    message(FATAL_ERROR "${file}: includes a test framework, but it would be built into the ${what}. "
      "Move it into testing/.")
  endif()
endfunction()

# vexmor_library(<name> [DEPS <libs>...] [LINK <external targets>...]
#                [LAYERS <folders>...] [FACE <headers and folders/>...] [NO_GL <folders>...])
# LAYERS is the order of the library's folders: each may include the first (records/), itself
# and those before it, the library's root all of them. FACE is all that other libraries may
# include of it; NO_GL, the folders that may not call GL. tools/layering/check_layering.py
# holds the tree to them (the ctest "layering"); here they are only checked to name folders
# that exist.
function(vexmor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;LINK;LAYERS;FACE;NO_GL" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(layer IN LISTS ARG_LAYERS ARG_NO_GL)
    if(NOT IS_DIRECTORY ${folder}/${layer})
      message(FATAL_ERROR "vexmor_library(${name}): the folder ${layer}/ it declares does not exist")
    endif()
  endforeach()
  foreach(layer IN LISTS ARG_NO_GL)
    if(NOT layer IN_LIST ARG_LAYERS)
      message(FATAL_ERROR "vexmor_library(${name}): NO_GL names ${layer}, which LAYERS does not")
    endif()
  endforeach()
  foreach(face IN LISTS ARG_FACE)
    if(NOT EXISTS ${folder}/${face})
      message(FATAL_ERROR "vexmor_library(${name}): its FACE names ${face}, which does not exist")
    endif()
  endforeach()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${folder}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
  # A subfolder with a CMakeLists.txt of its own is another library, not part of this one.
  file(GLOB_RECURSE nested_lists CONFIGURE_DEPENDS ${folder}/*/CMakeLists.txt)
  foreach(nested IN LISTS nested_lists)
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER all EXCLUDE REGEX "^${nested_dir}/")
    list(FILTER headers EXCLUDE REGEX "^${nested_dir}/")
  endforeach()

  set(lib_sources "")
  set(testing_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  set(bench_sources "")
  foreach(f IN LISTS all)
    file(RELATIVE_PATH relative ${folder} ${f})
    get_filename_component(stem ${f} NAME_WE)
    if(relative MATCHES "(^|/)testdata/")
      continue()
    elseif(relative MATCHES "(^|/)testing/")
      if(stem MATCHES "(Test|Fuzz|Bench)$")
        message(FATAL_ERROR "${f}: tests, fuzzers and benchmarks sit beside the code, not in testing/.")
      endif()
      list(APPEND testing_sources ${f})
    elseif(stem MATCHES "Test$")
      list(APPEND test_sources ${f})
    elseif(stem MATCHES "Fuzz$")
      list(APPEND fuzz_sources ${f})
    elseif(stem MATCHES "Bench$")
      list(APPEND bench_sources ${f})
    else()
      vexmor_check_not_test_code(${f} "library vexmor_${name}")
      list(APPEND lib_sources ${f})
    endif()
  endforeach()

  set(public_headers "")
  set(private_headers "")
  set(testing_headers "")
  foreach(h IN LISTS headers)
    file(RELATIVE_PATH relative ${folder} ${h})
    if(relative MATCHES "(^|/)testing/")
      list(APPEND testing_headers ${h})
      list(APPEND private_headers ${h})
    elseif(relative MATCHES "(^|/)(detail|testdata)/")
      if(relative MATCHES "(^|/)detail/")
        vexmor_check_not_test_code(${h} "private headers of vexmor_${name}")
      endif()
      list(APPEND private_headers ${h})
    else()
      vexmor_check_not_test_code(${h} "public headers of vexmor_${name}")
      list(APPEND public_headers ${h})
    endif()
  endforeach()
  set(trees ${VEXMOR_INCLUDE_TREES}/${name})
  vexmor_stage_headers(${trees}/public ${public_headers})
  vexmor_stage_headers(${trees}/private ${private_headers})
  vexmor_stage_headers(${trees}/testing ${testing_headers})

  set(target vexmor_${name})
  add_library(${target} OBJECT ${lib_sources})
  vexmor_common_options(${target})
  vexmor_precompile_headers(${target} ${VEXMOR_PCH_HEADERS})
  target_include_directories(${target} PUBLIC ${trees}/public PRIVATE ${trees}/private)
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

  # The helpers of this library's tests and of every library that depends on it: each test,
  # fuzz and bench executable links those of its library and of the whole chain below.
  set(testing_closure "")
  if(BUILD_TESTING)
    set(testing_target ${target}_testing)
    if(testing_sources)
      add_library(${testing_target} OBJECT ${testing_sources})
      vexmor_common_options(${testing_target})
      target_include_directories(${testing_target} PUBLIC ${trees}/testing PRIVATE ${trees}/private)
      target_link_libraries(${testing_target} PUBLIC ${target} GTest::gtest GTest::gmock)
    else()
      add_library(${testing_target} INTERFACE)
      target_include_directories(${testing_target} INTERFACE ${trees}/testing)
      target_link_libraries(${testing_target} INTERFACE ${target} GTest::gtest GTest::gmock)
    endif()
    foreach(lib IN LISTS closure)
      list(APPEND testing_closure ${lib}_testing)
    endforeach()
    list(PREPEND testing_closure ${testing_target})
  endif()

  if(BUILD_TESTING AND test_sources)
    # The test main, compiled once for every test executable: it uses none of their definitions.
    if(NOT TARGET vexmor_test_main)
      add_library(vexmor_test_main OBJECT ${VEXMOR_TEST_MAIN})
      vexmor_common_options(vexmor_test_main)
      target_link_libraries(vexmor_test_main PRIVATE ${testing_closure})
    endif()
    add_executable(${target}_tests ${test_sources})
    vexmor_test_options(${target}_tests)
    vexmor_precompile_headers(${target}_tests ${VEXMOR_TEST_PCH_HEADERS})
    target_include_directories(${target}_tests PRIVATE ${trees}/private)
    target_link_libraries(${target}_tests PRIVATE vexmor_test_main ${target} ${closure} ${testing_closure})
    target_compile_definitions(${target}_tests PRIVATE
      VEXMOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VEXMOR_BINARY_DIR="${PROJECT_BINARY_DIR}")
    include(GoogleTest)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "VEXMOR_BINARY_DIR=${PROJECT_BINARY_DIR}")
  endif()

  if(VEXMOR_FUZZ AND fuzz_sources AND NOT TARGET vexmor_fuzz_setup)
    # The setup every fuzz target links, compiled once. Its precompiled header, built with the
    # fuzz targets' options, is also theirs.
    add_library(vexmor_fuzz_setup OBJECT ${VEXMOR_FUZZ_SETUP})
    vexmor_common_options(vexmor_fuzz_setup)
    target_compile_options(vexmor_fuzz_setup PRIVATE -fsanitize=fuzzer)
    target_link_libraries(vexmor_fuzz_setup PRIVATE ${testing_closure})
    vexmor_precompile_headers(vexmor_fuzz_setup ${VEXMOR_PCH_HEADERS})
  endif()
  if(VEXMOR_FUZZ)
    foreach(f IN LISTS fuzz_sources)
      get_filename_component(stem ${f} NAME_WE)
      add_executable(fuzz_${stem} ${f})
      vexmor_common_options(fuzz_${stem})
      target_compile_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
      target_precompile_headers(fuzz_${stem} REUSE_FROM vexmor_fuzz_setup)
      target_link_libraries(fuzz_${stem} PRIVATE vexmor_fuzz_setup)
      target_include_directories(fuzz_${stem} PRIVATE ${trees}/private)
      target_link_libraries(fuzz_${stem} PRIVATE ${target} ${closure} ${testing_closure})
      # A short run on every test pass: enough to catch the shallow crashes, cheap for CI. The seed is
      # fixed so a pass or failure repeats; longer runs with fresh seeds are for finding new faults.
      add_test(NAME fuzz.${stem}
        COMMAND fuzz_${stem} -seed=1 -runs=20000 -max_total_time=20 -rss_limit_mb=1024)
    endforeach()
  endif()

  if(VEXMOR_BENCH AND bench_sources)
    add_library(${target}_bench OBJECT ${bench_sources})
    vexmor_bench_options(${target}_bench)
    target_include_directories(${target}_bench PRIVATE ${trees}/private)
    target_link_libraries(${target}_bench PRIVATE ${target} ${testing_closure} benchmark::benchmark)
    # The testing helpers that write their data with the source tree's tools find them here.
    target_compile_definitions(${target}_bench PRIVATE VEXMOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    get_property(bench_libs GLOBAL PROPERTY VEXMOR_BENCH_LIBS)
    list(APPEND bench_libs ${target}_bench ${target} ${closure} ${testing_closure})
    list(REMOVE_DUPLICATES bench_libs)
    set_property(GLOBAL PROPERTY VEXMOR_BENCH_LIBS ${bench_libs})
  endif()
endfunction()

# vexmor_module_objects(<name> OF <library> SOURCES <files>... [DEPS <module objects>...] [LINK <targets>...])
# A copy of some of a library's code for a game module, which is built apart from the engine:
# position-independent for the library form of the module, and without unique symbols,
# which would make that library impossible to unload. It sees the headers the library
# sees. Built only when a module links it.
function(vexmor_module_objects name)
  cmake_parse_arguments(ARG "" "OF" "SOURCES;DEPS;LINK" ${ARGN})
  set(target vexmor_${name})
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${ARG_SOURCES})
  vexmor_common_options(${target})
  vexmor_precompile_headers(${target} ${VEXMOR_PCH_HEADERS})
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PUBLIC $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  target_include_directories(${target}
    PUBLIC ${VEXMOR_INCLUDE_TREES}/${ARG_OF}/public
    PRIVATE ${VEXMOR_INCLUDE_TREES}/${ARG_OF}/private)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${target} PUBLIC vexmor_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARG_LINK} Threads::Threads)
endfunction()

# vexmor_no_tsan(<test>...): the tests of this folder that cannot run under ThreadSanitizer.
# They get the CTest label no_tsan, which the TSan run leaves out; list each with its reason.
# The label is set after the tests are discovered, so the names are full GoogleTest names.
# Gives tests that gtest discovers at build time a property, through a file ctest reads
# once they exist: vexmor_discovered_test_properties(<tag> "<PROPERTY value>" <test>...).
function(vexmor_discovered_test_properties tag properties)
  string(MD5 id "${tag}${ARGN}")
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${tag}_${id}.cmake)
  # Quoted: the names of parameterised tests end in "  # GetParam() = …".
  set(names "")
  foreach(test IN LISTS ARGN)
    string(APPEND names " [==[${test}]==]")
  endforeach()
  file(WRITE ${file} "set_tests_properties(${names} PROPERTIES ${properties})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

function(vexmor_no_tsan)
  if(NOT BUILD_TESTING)
    return()
  endif()
  vexmor_discovered_test_properties(no_tsan "LABELS no_tsan" ${ARGN})
endfunction()

# The tests that take a good part of a minute or more: ctest starts them first. A clean
# build has no timings of earlier runs to order by, and one of these started last kept the
# whole run waiting while the other cores stood idle: vexmor_long_tests(<test>...).
function(vexmor_long_tests)
  if(NOT BUILD_TESTING)
    return()
  endif()
  vexmor_discovered_test_properties(long "COST 1000" ${ARGN})
endfunction()

# Tests after whose passing run LeakSanitizer's own exit check crashes ("Tracer caught signal
# 11" on a garbled dynamic-TLS entry of the main thread): in the AddressSanitizer build they
# run without that check, and every address check stays.
function(vexmor_no_leak_check)
  if(NOT BUILD_TESTING OR NOT VEXMOR_SANITIZE STREQUAL "address")
    return()
  endif()
  vexmor_discovered_test_properties(no_leak_check "ENVIRONMENT_MODIFICATION \"ASAN_OPTIONS=set:detect_leaks=0\"" ${ARGN})
endfunction()

# Tests that share one thing of the machine's (a fixed shared-memory name, say) and so must
# not run at the same time as each other: vexmor_resource_lock(<lock> <test>...).
function(vexmor_resource_lock lock)
  if(NOT BUILD_TESTING)
    return()
  endif()
  vexmor_discovered_test_properties(resource_lock "RESOURCE_LOCK ${lock}" ${ARGN})
endfunction()
