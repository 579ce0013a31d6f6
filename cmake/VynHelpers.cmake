# vyn_library(NAME DIR): a subsystem library from every .cpp in DIR (recursively, less the
# folders below DIR that are libraries of their own), with src/ as its public include root
# so headers are included as "<subsystem>/x.h".
function(vyn_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX ".*/main\\.cpp$")
  file(GLOB_RECURSE _own RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  foreach(_o ${_own})
    get_filename_component(_sub ${_o} DIRECTORY)
    list(FILTER _srcs EXCLUDE REGEX "^${dir}/${_sub}/")
  endforeach()
  if(NOT _srcs)
    # A subsystem that has no code yet still links, so its users can be wired up.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

# vyn_test(NAME DIR LIBS...): one GoogleTest executable from every .cpp in DIR, run by ctest.
function(vyn_test name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/tests/common/test_env.cpp
                         ${CMAKE_SOURCE_DIR}/tests/common/vulkan_libraries.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/tests/generated)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
  target_compile_definitions(${name} PRIVATE VYN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             VYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# The leak suppressions live in tests/lsan.supp; test programs carry them built in.
file(READ ${CMAKE_SOURCE_DIR}/tests/lsan.supp _lsan_supp)
file(WRITE ${CMAKE_BINARY_DIR}/tests/generated/lsan_suppressions.h.in
  "#pragma once\ninline constexpr const char* kLsanSuppressions = R\"supp(@_lsan_supp@)supp\";\n")
configure_file(${CMAKE_BINARY_DIR}/tests/generated/lsan_suppressions.h.in
  ${CMAKE_BINARY_DIR}/tests/generated/lsan_suppressions.h @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
