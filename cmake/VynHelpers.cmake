# The layer order (cmake/layers.txt): VYN_LAYERS lists the libraries lowest first, and
# VYN_LAYER_FOLDER_<library> names each one's folder below src/.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt _layer_lines REGEX "^[ \t]*[^# \t]")
set(VYN_LAYERS "")
foreach(_line ${_layer_lines})
  string(REGEX MATCHALL "[^ \t]+" _fields "${_line}")
  list(GET _fields 0 _lib)
  list(GET _fields 1 _folder)
  list(APPEND VYN_LAYERS ${_lib})
  set(VYN_LAYER_FOLDER_${_lib} ${_folder})
endforeach()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/cmake/layers.txt)

# vyn_include_root(TARGET SCOPE NAME SOURCE): gives TARGET an include root of its own, in the
# build tree, that holds only NAME (a path such as "render/gfx") as a link to SOURCE. Its users
# then see this one folder under its own name, and nothing beside it.
function(vyn_include_root target scope name source)
  set(_root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(_parent ${_root}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${source} ${_root}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${_root})
endfunction()

# vyn_library(NAME DIR): a library of the layer order from every .cpp in DIR (recursively,
# less the folders below DIR that are libraries of their own). Its public include root holds
# only its own folder, so headers are included as "<layer>/x.h" and only those of the
# libraries it links are found.
function(vyn_library name dir)
  if(NOT name IN_LIST VYN_LAYERS)
    message(FATAL_ERROR "${name} is not in the layer order (cmake/layers.txt)")
  endif()
  set(_folder ${VYN_LAYER_FOLDER_${name}})
  if(NOT dir STREQUAL "${CMAKE_SOURCE_DIR}/src/${_folder}")
    message(FATAL_ERROR "${name} is in ${dir}; the layer order puts it in src/${_folder}")
  endif()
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
  vyn_include_root(${name} PUBLIC ${_folder} ${dir})
endfunction()

# vyn_check_layer_links(): fails the configuration when a library of the layer order links
# one of ours that is not listed above it (an upward link, or a circle) or not listed at all.
function(vyn_check_layer_links)
  set(_below "")
  foreach(_lib ${VYN_LAYERS})
    get_target_property(_links ${_lib} LINK_LIBRARIES)
    get_target_property(_interface ${_lib} INTERFACE_LINK_LIBRARIES)
    foreach(_link ${_links} ${_interface})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _link "${_link}")
      if(_link MATCHES "^vyn_" AND NOT _link IN_LIST _below)
        message(FATAL_ERROR "${_lib} links ${_link}, which is not a layer below it in "
                            "cmake/layers.txt")
      endif()
    endforeach()
    list(APPEND _below ${_lib})
  endforeach()
endfunction()

# A GoogleTest run passes only when GoogleTest itself says its tests passed: a process that
# ends early with status 0 (a path under test that calls _Exit(0)) is a failure. The status
# then goes unread, so the sanitizers' reports (a leak is found after the summary) fail it.
set(VYN_GTEST_FAIL_REGEX "==[0-9]+==ERROR: |: runtime error: ")

# vyn_test(NAME DIR [FILTER PATTERN] LIBS...): one GoogleTest executable from every .cpp in
# DIR, each of its tests (those PATTERN, a --gtest_filter, selects) run by ctest.
function(vyn_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "FILTER" "")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${_srcs} ${CMAKE_SOURCE_DIR}/tests/common/test_env.cpp
                         ${CMAKE_SOURCE_DIR}/tests/common/vulkan_libraries.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/tests/generated)
  target_link_libraries(${name} PRIVATE ${_arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The layers come only through the libraries the test links; the helpers beside it too.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE VYN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             VYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  include(GoogleTest)
  set(_filter)
  if(_arg_FILTER)
    set(_filter TEST_FILTER ${_arg_FILTER})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${_filter}
    PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
               FAIL_REGULAR_EXPRESSION "${VYN_GTEST_FAIL_REGEX}")
endfunction()

# The leak suppressions live in tests/lsan.supp; test programs carry them built in.
file(READ ${CMAKE_SOURCE_DIR}/tests/lsan.supp _lsan_supp)
file(WRITE ${CMAKE_BINARY_DIR}/tests/generated/lsan_suppressions.h.in
  "#pragma once\ninline constexpr const char* kLsanSuppressions = R\"supp(@_lsan_supp@)supp\";\n")
configure_file(${CMAKE_BINARY_DIR}/tests/generated/lsan_suppressions.h.in
  ${CMAKE_BINARY_DIR}/tests/generated/lsan_suppressions.h @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
