# Helpers that give every module the same shape:
#   <module>/include/<module>/  public headers
#   <module>/src/               sources and private headers
#   <module>/tests/             GoogleTest sources, fixtures under tests/data/
#   <module>/bench/             benchmark programs
include(GenerateExportHeader)
set(RKV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RkvSuiteTests.cmake)

# rkv_add_shared_library(NAME SOURCES src... [LINKS lib...])
# A database library: shared, hidden visibility, <NAME>_EXPORT in <NAME>/<NAME>_export.h.
function(rkv_add_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  _rkv_module_common(${name})
  # Calls between a library's own exported functions bind inside it (no procedure linkage
  # table), and the compiler may inline them: nothing outside a library replaces its functions.
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  target_compile_options(${name} PRIVATE -fno-semantic-interposition)
  string(TOUPPER ${name} upper)
  generate_export_header(${name}
    BASE_NAME ${upper}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${name}/${name}_export.h)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/include)
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

# rkv_add_static_library(NAME SOURCES src... [LINKS lib...])
# A library of the program rkv.
function(rkv_add_static_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _rkv_module_common(${name})
  if(ARG_LINKS)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  endif()
endfunction()

function(_rkv_module_common name)
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
endfunction()

# rkv_add_tests(MODULE SOURCES test... [LINKS lib...])
# One GoogleTest executable per module, <MODULE>_tests, registered with CTest one test per suite
# ("<module>:<Suite>", label <module>; see RkvSuiteTests.cmake). Tests run in their own build
# directory; fixtures are found through RKV_TEST_DATA (the module's tests/data).
function(rkv_add_tests module)
  if(NOT RKV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  set(exe ${module}_tests)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${module} ${ARG_LINKS} GTest::gmock GTest::gtest GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${exe} PRIVATE RKV_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(rkv_suite_program [==[$<TARGET_FILE:${exe}>]==])
set(rkv_suite_list [==[${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake]==])
set(rkv_suite_module [==[${module}]==])
set(rkv_suite_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
include([==[${RKV_SUITE_TESTS_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# rkv_add_benchmark(NAME SOURCES src... [LINKS lib...])
# A benchmark program: built with RKV_BUILD_BENCHMARKS=ON, never registered as a test.
function(rkv_add_benchmark name)
  if(NOT RKV_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
