# vistorra_delay_load(target LIBRARIES file=prefix[,prefix...] ...)
# Makes the target load the given shared libraries on the first call into each, instead of at its
# start: it gets a stub for every function the library exports (whose name starts with one of the
# prefixes; "*" takes every one) and the binder (delay_load.cpp) that loads the library by its
# soname and binds the stubs. The target then links only what it calls directly (--as-needed), so
# a library whose every call goes through the stubs is not loaded at its start. x86-64 only.
# `file` may be a generator expression ($<TARGET_FILE:lib>).

function(vistorra_delay_load target)
  cmake_parse_arguments(arg "" "" "LIBRARIES;DEPENDS" ${ARGN})
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/${target}_delay_stubs.cpp)
  string(REPLACE ";" "|" libraries "${arg_LIBRARIES}")
  set(files "")
  foreach(spec ${arg_LIBRARIES})
    string(REGEX REPLACE "=[^=]*$" "" file "${spec}")
    list(APPEND files "${file}")
  endforeach()
  add_custom_command(OUTPUT ${stubs}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${stubs} -DLIBRARIES=${libraries}
            -P ${here}/make_delay_stubs.cmake
    DEPENDS ${here}/make_delay_stubs.cmake ${files} ${arg_DEPENDS}
    COMMENT "Delay-load stubs of ${target}" VERBATIM)
  target_sources(${target} PRIVATE ${stubs} ${here}/delay_load.cpp)
  # --as-needed comes first among the libraries: options of linked libraries (the Qt bridge's
  # --no-as-needed) would otherwise turn it off for all that follow. dlopen is in the C library.
  target_link_libraries(${target} PRIVATE -Wl,--as-needed)
endfunction()

# The FFmpeg libraries the camera application uses, as vistorra_delay_load's LIBRARIES (every
# function of each), in out_var.
function(vistorra_ffmpeg_delay_specs out_var)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(DELAYED_FFMPEG REQUIRED libavformat libavcodec libavdevice libavutil libswscale libswresample)
  set(specs "")
  foreach(path ${DELAYED_FFMPEG_LINK_LIBRARIES})
    list(APPEND specs "${path}=*")
  endforeach()
  set(${out_var} ${specs} PARENT_SCOPE)
endfunction()
