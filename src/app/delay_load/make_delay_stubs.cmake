# Writes the delay-load stubs of a program (cmake -P): for every function a library exports, a
# function of the same name in the program that jumps through a slot; the slot first leads to the
# binder (delay_load.cpp), which loads the library, finds the function and puts it in the slot.
#   cmake -DOUTPUT=stubs.cpp "-DLIBRARIES=path=prefix,prefix|path=*" -P make_delay_stubs.cmake
# Each library is given with the name prefixes of the functions to take ("*": every one); only
# strong global functions of the library's default version are taken.
foreach(needed OUTPUT LIBRARIES)
  if(NOT ${needed})
    message(FATAL_ERROR "make_delay_stubs: ${needed} not given")
  endif()
endforeach()
find_program(READELF readelf REQUIRED)
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")

set(text "")
set(slots "")
set(names "")
set(entries "")
set(library_names "")
set(seen "")
set(index 0)
set(library 0)
foreach(spec ${LIBRARIES})
  string(REPLACE "=" ";" parts "${spec}")
  list(GET parts 0 path)
  list(GET parts 1 prefixes)
  string(REPLACE "," ";" prefixes "${prefixes}")
  execute_process(COMMAND ${READELF} -d ${path} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "make_delay_stubs: ${path} has no soname")
  endif()
  string(APPEND library_names "delay_library_${library}: .asciz \"${CMAKE_MATCH_1}\"\n")
  execute_process(COMMAND ${READELF} -W --dyn-syms ${path} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "make_delay_stubs: cannot read the symbols of ${path}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(taken 0)
  foreach(line ${lines})
    # "Num: Value Size Type Bind Vis Ndx Name": defined strong functions, default version ("@@").
    if(NOT line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ FUNC +GLOBAL +DEFAULT +[0-9]+ ([^ @]+)(@@[^ ]+)?$")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(wanted FALSE)
    foreach(prefix ${prefixes})
      string(FIND "${name}" "${prefix}" at)
      if(prefix STREQUAL "*" OR at EQUAL 0)
        set(wanted TRUE)
      endif()
    endforeach()
    list(FIND seen "${name}" known)
    if(NOT wanted OR known GREATER -1)
      continue()
    endif()
    list(APPEND seen "${name}")
    string(APPEND text
      "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n"
      "${name}:\n    jmp *delay_slot_${index}(%rip)\n    .size ${name}, . - ${name}\n"
      "delay_bind_${index}:\n    movl $${index}, %r11d\n    jmp vistorra_delay_enter\n")
    string(APPEND slots "delay_slot_${index}: .quad delay_bind_${index}\n")
    string(APPEND names "delay_name_${index}: .asciz \"${name}\"\n")
    string(APPEND entries "    .quad delay_slot_${index}, delay_name_${index}, ${library}\n")
    math(EXPR index "${index} + 1")
    math(EXPR taken "${taken} + 1")
  endforeach()
  if(taken EQUAL 0)
    message(FATAL_ERROR "make_delay_stubs: no function of ${path} matches ${prefixes}")
  endif()
  math(EXPR library "${library} + 1")
endforeach()

set(library_list "")
math(EXPR last "${library} - 1")
foreach(i RANGE ${last})
  string(APPEND library_list "    .quad delay_library_${i}\n")
endforeach()

# A C++ file of top-level assembly, so that the program needs no assembler language of its own.
file(WRITE ${OUTPUT}.new
  "// Delay-load stubs, written by make_delay_stubs.cmake: do not edit.\n"
  "asm(R\"delay(\n"
  "    .text\n    .p2align 4\n${text}"
  "    .data\n    .p2align 3\n${slots}"
  "    .section .rodata\n${names}${library_names}"
  "    .section .data.rel.ro, \"aw\"\n    .p2align 3\n"
  "    .globl vistorra_delay_entries\n    .hidden vistorra_delay_entries\n"
  "vistorra_delay_entries:\n${entries}"
  "    .globl vistorra_delay_libraries\n    .hidden vistorra_delay_libraries\n"
  "vistorra_delay_libraries:\n${library_list}    .quad 0\n"
  "    .text\n"
  ")delay\");\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
