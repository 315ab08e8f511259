# Helpers shared by every folder of the build.

# Gives a target the Windows file name the suite loads or starts it by: "NAME.dll" for
# libraries and modules, "NAME.exe" for programs. The files are ELF; the names are what matter.
function(suite_windows_name target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".exe")
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll")
  endif()
  cmake_parse_arguments(arg "" "NAME" "" ${ARGN})
  if(arg_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_NAME})
  endif()
endfunction()

# A burning-side module library: exports only what it marks with __declspec(dllexport).
function(suite_module target)
  cmake_parse_arguments(arg "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE compat ${arg_LIBS})
  if(arg_NAME)
    suite_windows_name(${target} NAME ${arg_NAME})
  else()
    suite_windows_name(${target})
  endif()
endfunction()

# Test programs are compiled at -O1 in the optimised builds: their code is set-up and assertions,
# and -O2's further passes over GoogleTest's and Qt's templates cost about a third of each test
# file's compile time. The code under test keeps the build's own flags.
function(suite_test_compile_options name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# A GoogleTest program; every test in it gets a fresh COMPAT_ROOT from the shared test main.
#   suite_gtest(name LABELS unit SOURCES a.cpp b.cpp LIBS lib... [DEPENDS target...] [SERIAL]
#               [RESOURCE_LOCK name])
# SERIAL runs each of its tests alone: for real-time flows whose timing a busy machine distorts.
# RESOURCE_LOCK keeps its tests from running beside other tests that hold the same lock (fixed
# network ports, say).
function(suite_gtest name)
  cmake_parse_arguments(arg "SERIAL" "TIMEOUT;RESOURCE_LOCK" "LABELS;SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE suite_test_main ${arg_LIBS})
  suite_test_compile_options(${name})
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  # Listing a program's tests loads its libraries: on a busy two-core machine that can take more
  # than the default five seconds.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL ${arg_SERIAL})
  # The labels are set once the tests are listed: gtest_discover_tests flattens a list-valued
  # property into its key and value pairs, so a second label would take the next property's place.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  set(lock_property "")
  if(arg_RESOURCE_LOCK)
    set(lock_property " RESOURCE_LOCK \"${arg_RESOURCE_LOCK}\"")
  endif()
  file(WRITE ${labels_file}
       "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${arg_LABELS}\"${lock_property})\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()

# A Qt Test program (one QObject test class, QTEST-style main from tests/support/qtest_main.h).
# It runs on Qt's offscreen platform with a fresh COMPAT_ROOT made by that main.
#   suite_qtest(name LABELS gui SOURCES a.cpp LIBS lib...)
function(suite_qtest name)
  cmake_parse_arguments(arg "" "TIMEOUT" "LABELS;SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE Qt6::Test suite_test_support ${arg_LIBS})
  suite_test_compile_options(${name})
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS}" TIMEOUT ${arg_TIMEOUT}
                                          ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The targets of a folder and the folders below it that the default build makes (neither
# interface libraries nor targets left out of "all"), in `out`. Folders listed in EXCLUDE, and
# those below them, are left out.
function(suite_folder_targets out folder)
  cmake_parse_arguments(arg "" "" "EXCLUDE" ${ARGN})
  set(found)
  if(NOT folder IN_LIST arg_EXCLUDE)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT excluded)
        list(APPEND found ${target})
      endif()
    endforeach()
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(below ${folders})
      suite_folder_targets(more ${below} EXCLUDE ${arg_EXCLUDE})
      list(APPEND found ${more})
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
