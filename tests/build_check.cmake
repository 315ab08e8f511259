# Checks of the build itself, run by ctest after the build:
#   cmake -DBUILD_DIR=<build folder> -DSOURCE_DIR=<source folder> -DNINJA=<ninja> -P build_check.cmake
# - run_deps (what scripts/run builds) reaches no test: no test source and nothing built under
#   the build's tests/ folder is among its inputs;
# - a build that follows a build has nothing to do for the driver package.
# Nothing else may build in the same folder meanwhile.

execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t inputs run_deps
                OUTPUT_VARIABLE inputs RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ninja cannot list the inputs of run_deps (${result})")
endif()
string(REPLACE "\n" ";" inputs "${inputs}")
set(test_inputs)
foreach(input ${inputs})
  if(input MATCHES "^tests/" OR input MATCHES "^${SOURCE_DIR}/tests/")
    list(APPEND test_inputs ${input})
  endif()
endforeach()
list(LENGTH inputs input_count)
if(input_count LESS 100)
  message(FATAL_ERROR "run_deps lists only ${input_count} inputs")
endif()
if(test_inputs)
  list(SUBLIST test_inputs 0 10 first)
  message(FATAL_ERROR "run_deps builds tests: ${first}")
endif()

# A dry run cannot tell: the check of the globbed folders makes it stop at "Re-running CMake".
# The first build brings the package up to date (it is already, after the build); the second
# must find nothing to do for it.
foreach(round first second)
  execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} vistorra_usb_driver_package
                  OUTPUT_VARIABLE plan RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "building the driver package failed:\n${plan}")
  endif()
endforeach()
if(plan MATCHES "Driver package")
  message(FATAL_ERROR "a build that follows a build makes the driver package again:\n${plan}")
endif()
