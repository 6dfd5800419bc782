# Checks the built libwdFun.so: its file name has no version suffix, its soname is its file
# name, registryExit is its only exported symbol, and (outside sanitizer builds, whose
# instrumentation adds its own) it has no static initialisers of its own.
# Arguments: -DLIB=<library> -DNM=<nm> -DREADELF=<readelf> -DCHECK_INIT=ON|OFF
get_filename_component(name "${LIB}" NAME)
if(NOT name STREQUAL "libwdFun.so")
  message(FATAL_ERROR "library file is ${name}, not libwdFun.so")
endif()

execute_process(COMMAND "${READELF}" -d "${LIB}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dyn MATCHES "Library soname: \\[libwdFun\\.so\\]")
  message(FATAL_ERROR "soname of ${LIB} is not libwdFun.so:\n${dyn}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${LIB}" OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" sym "${line}")
  list(APPEND names "${sym}")
endforeach()
if(NOT names STREQUAL "registryExit")
  message(FATAL_ERROR "libwdFun.so exports [${names}], expected only registryExit")
endif()

if(CHECK_INIT)
  execute_process(COMMAND "${NM}" "${LIB}" OUTPUT_VARIABLE all RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR all MATCHES "_GLOBAL__sub_I_")
    message(FATAL_ERROR "libwdFun.so runs static initialisers of its own")
  endif()
endif()
message(STATUS "libwdFun.so exports only registryExit")
