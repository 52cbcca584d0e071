# Small helpers shared by every subsystem's CMakeLists.

function(lc_add_subdir_if_present dir)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endif()
endfunction()

# Engine subsystem libraries register themselves here; linkcore takes them whole.
set_property(GLOBAL PROPERTY LC_ENGINE_LIBS "")
function(lc_engine_library name)
  set_property(GLOBAL APPEND PROPERTY LC_ENGINE_LIBS ${name})
endfunction()

# One GoogleTest program; every TEST in it becomes a CTest test.
# lc_add_gtest(NAME name SOURCES a.cpp b.cpp LIBS x y [LABELS l...] [TIMEOUT s] [SERIAL])
# The program's own main (tests/test_main.cpp) sets QT_QPA_PLATFORM=offscreen,
# QT_QUICK_BACKEND=software, LC_SOURCE_DIR and LC_BINARY_DIR unless already set.
function(lc_add_gtest)
  cmake_parse_arguments(T "SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT LC_BUILD_TESTS)
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(NOT TARGET lc_test_main)
    add_library(lc_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/test_main.cpp)
    target_link_libraries(lc_test_main PUBLIC GTest::gtest GTest::gmock)
    target_compile_definitions(lc_test_main PRIVATE
      LC_SOURCE_DIR="${CMAKE_SOURCE_DIR}" LC_BINARY_DIR="${CMAKE_BINARY_DIR}")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} lc_test_main GTest::gtest GTest::gmock Threads::Threads)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    # Test discovery splits list values, so several labels travel as one
    # ("asan+tsan"); ctest -L takes a regular expression and still finds each.
    list(SORT T_LABELS)
    string(REPLACE ";" "+" label "${T_LABELS}")
    list(APPEND props LABELS ${label})
    # lc_tests_<label> builds just the programs a sanitizer build runs.
    foreach(one ${T_LABELS})
      if(NOT TARGET lc_tests_${one})
        add_custom_target(lc_tests_${one})
      endif()
      add_dependencies(lc_tests_${one} ${T_NAME})
    endforeach()
  endif()
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# One libFuzzer target, built only with -DLC_FUZZ=ON under clang.
# lc_add_fuzzer(NAME name SOURCES f.cpp LIBS x y)
function(lc_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT LC_FUZZ)
    return()
  endif()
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
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
endfunction()
