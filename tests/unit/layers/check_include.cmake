# Compiles a source that includes HEADER with the include folders and definitions of one
# target (INCLUDES, DEFINES: lists joined by "|") and checks the outcome:
#   EXPECT=ALLOWED    the source compiles;
#   EXPECT=FORBIDDEN  the header exists in the source tree, yet the compiler does not find it.
foreach(var CXX STD SOURCE_ROOT HEADER EXPECT WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_include.cmake needs -D${var}=...")
  endif()
endforeach()

set(flags "")
string(REPLACE "|" ";" includes "${INCLUDES}")
foreach(dir IN LISTS includes)
  list(APPEND flags "-I${dir}")
endforeach()
string(REPLACE "|" ";" defines "${DEFINES}")
foreach(def IN LISTS defines)
  list(APPEND flags "-D${def}")
endforeach()

file(MAKE_DIRECTORY ${WORK})
set(probe ${WORK}/probe.cpp)
file(WRITE ${probe} "#include \"${HEADER}\"\n")
execute_process(
  COMMAND ${CXX} ${STD} -fsyntax-only ${flags} ${probe}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "ALLOWED")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should compile here but does not:\n${output}")
  endif()
elseif(EXPECT STREQUAL "FORBIDDEN")
  if(NOT EXISTS ${SOURCE_ROOT}/${HEADER})
    message(FATAL_ERROR "${HEADER} is not in the source tree; the check would prove nothing")
  endif()
  if(result EQUAL 0)
    message(FATAL_ERROR "${HEADER} should not be found here, yet the source compiles")
  endif()
  # GCC: "x.h: No such file or directory"; clang: "'x.h' file not found".
  if(NOT output MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
    message(FATAL_ERROR "${HEADER} failed for another reason than not being found:\n${output}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be ALLOWED or FORBIDDEN, not ${EXPECT}")
endif()
