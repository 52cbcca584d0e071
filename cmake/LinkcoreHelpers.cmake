# Small helpers shared by every subsystem's CMakeLists.

function(lc_add_subdir_if_present dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# Headers an outside caller of liblinkcore.so needs for its exported
# functions: installed under include/ with their paths from the source root
# (include/engine/base/...), so the engine's own include lines hold there.
# lc_public_headers(a.h b.h): paths relative to the calling folder. Every
# header they include must be public too (tests/install compiles each alone).
set_property(GLOBAL PROPERTY LC_PUBLIC_HEADERS "")
function(lc_public_headers)
  foreach(header ${ARGN})
    get_filename_component(path ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "lc_public_headers: no ${path}")
    endif()
    set_property(GLOBAL APPEND PROPERTY LC_PUBLIC_HEADERS ${path})
  endforeach()
endfunction()

# Engine subsystem libraries register themselves here; linkcore takes them whole.
set_property(GLOBAL PROPERTY LC_ENGINE_LIBS "")
function(lc_engine_library name)
  set_property(GLOBAL APPEND PROPERTY LC_ENGINE_LIBS ${name})
endfunction()

# Every test program, fuzz target and benchmark the configuration builds is
# listed in the build tree (lc-gtest.list, lc-fuzz.list, lc-bench.list), one
# per line, so scripts/test.sh can tell a stage that ran less than the tree has.
#   gtest: name<TAB>source folder<TAB>labels ("-" for none, else "a+b")
#   fuzz:  name<TAB>source folder<TAB>dictionary ("-" for none)
#   bench: name<TAB>source folder
foreach(kind gtest fuzz bench)
  set_property(GLOBAL PROPERTY LC_REGISTERED_${kind} "")
endforeach()
function(lc_register kind name)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(JOIN "\t" line ${name} ${folder} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY LC_REGISTERED_${kind} "${line}")
endfunction()
function(lc_write_registry)
  foreach(kind gtest fuzz bench)
    get_property(lines GLOBAL PROPERTY LC_REGISTERED_${kind})
    list(SORT lines)
    set(text "")
    foreach(line ${lines})
      string(APPEND text "${line}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lc-${kind}.list CONTENT "${text}" @ONLY)
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL lc_write_registry)

# One GoogleTest program; every TEST in it becomes a CTest test.
# lc_add_gtest(NAME name SOURCES a.cpp b.cpp LIBS x y [LABELS l...] [TIMEOUT s]
#              [SERIAL | ALONE] [SERIAL_TESTS gtest-filter] [ALONE_TESTS gtest-filter]
#              [PROCESSORS n])
# SERIAL: real-time cases that a loaded machine decides; they carry the label
# "serial" and run after the parallel ones, apart from them, one at a time or
# two on a machine of eight cores or more (scripts/test.sh).
# ALONE: serial cases that no other test may run beside: a loopback capture
# that sees every test's traffic, a sound server judged in 20 ms windows;
# they carry "alone" too and run last, one at a time.
# SERIAL_TESTS, ALONE_TESTS: only the tests the filter names, the others in
# parallel.
# PROCESSORS: each test counts as n of CTest's parallel jobs (a real-time
# case that codes video or runs two engines keeps fewer beside it).
# The program's own main (tests/test_main.cpp) sets QT_QPA_PLATFORM=offscreen,
# QT_QUICK_BACKEND=software, LC_SOURCE_DIR and LC_BINARY_DIR unless already set.
function(lc_add_gtest)
  cmake_parse_arguments(T "SERIAL;ALONE" "NAME;TIMEOUT;SERIAL_TESTS;ALONE_TESTS;PROCESSORS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT LC_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(NOT TARGET lc_test_main)
    add_library(lc_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/test_main.cpp)
    target_link_libraries(lc_test_main PUBLIC GTest::gtest GTest::gmock)
    # Test programs include shared helpers as "tests/support/...".
    target_include_directories(lc_test_main PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_definitions(lc_test_main PRIVATE
      LC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} lc_test_main GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # A test that GoogleTest skips is a skipped CTest test, never a pass
  # (scripts/test.sh counts skips and fails a stage on one it does not allow).
  set(props TIMEOUT ${T_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(T_LABELS)
    set(registered_labels ${T_LABELS})
    list(SORT registered_labels)
    string(REPLACE ";" "+" registered_labels "${registered_labels}")
  else()
    set(registered_labels "-")
  endif()
  lc_register(gtest ${T_NAME} ${registered_labels})
  if(T_LABELS)
    # lc_tests_<label> builds just the programs a sanitizer build runs.
    foreach(one ${T_LABELS})
      if(NOT TARGET lc_tests_${one})
        add_custom_target(lc_tests_${one})
      endif()
      add_dependencies(lc_tests_${one} ${T_NAME})
    endforeach()
  endif()
  if(T_PROCESSORS)
    list(APPEND props PROCESSORS ${T_PROCESSORS})
  endif()
  # Test discovery splits list values, so several labels travel as one
  # ("asan+tsan"); ctest -L takes a regular expression and still finds each.
  set(labels ${T_LABELS})
  set(serial_labels ${T_LABELS} serial)
  set(alone_labels ${T_LABELS} alone serial)
  list(SORT labels)
  list(SORT serial_labels)
  list(SORT alone_labels)
  string(REPLACE ";" "+" labels "${labels}")
  string(REPLACE ";" "+" serial_labels "${serial_labels}")
  string(REPLACE ";" "+" alone_labels "${alone_labels}")
  set(plain_props ${props})
  if(labels)
    list(APPEND plain_props LABELS ${labels})
  endif()
  set(serial_props ${props} LABELS ${serial_labels})
  set(alone_props ${props} LABELS ${alone_labels} RUN_SERIAL TRUE)
  if(T_ALONE)
    set(plain_props ${alone_props})
  elseif(T_SERIAL)
    set(plain_props ${serial_props})
  endif()
  set(apart "")
  foreach(filter ${T_SERIAL_TESTS} ${T_ALONE_TESTS})
    string(APPEND apart ":${filter}")
  endforeach()
  if(apart)
    string(SUBSTRING "${apart}" 1 -1 apart)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "-${apart}" PROPERTIES ${plain_props})
  else()
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${plain_props})
  endif()
  if(T_SERIAL_TESTS)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_SERIAL_TESTS}" PROPERTIES ${serial_props})
  endif()
  if(T_ALONE_TESTS)
    gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_FILTER "${T_ALONE_TESTS}" PROPERTIES ${alone_props})
  endif()
endfunction()

# One libFuzzer target, built only with -DLC_FUZZ=ON under clang.
# lc_add_fuzzer(NAME name SOURCES f.cpp LIBS x y [DICT file.dict])
# Seeds live in tests/fuzz-seeds/<name>/; the dictionary is DICT (relative
# to the calling folder or absolute), else tests/fuzz-dicts/<name>.dict.
function(lc_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;DICT" "SOURCES;LIBS" ${ARGN})
  if(NOT LC_FUZZ)
    return()
  endif()
  if(F_DICT)
    get_filename_component(F_DICT ${F_DICT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${F_DICT})
      message(FATAL_ERROR "lc_add_fuzzer(${F_NAME}): no dictionary ${F_DICT}")
    endif()
  else()
    set(F_DICT "-")
  endif()
  lc_register(fuzz ${F_NAME} ${F_DICT})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  if(NOT TARGET lc_fuzzers)
    add_custom_target(lc_fuzzers)
  endif()
  add_dependencies(lc_fuzzers ${F_NAME})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address)
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()

# One Google Benchmark program.
function(lc_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  lc_register(bench ${B_NAME})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
endfunction()
