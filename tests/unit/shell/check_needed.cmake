# Checks the built program: libwdFun.so is among its NEEDED libraries, so the loader refuses to
# start it without the library, and its run path is $ORIGIN alone, where the library lies (a copy
# of the program folder never looks into the build folder).
# Arguments: -DEXE=<program> -DREADELF=<readelf>
execute_process(COMMAND "${READELF}" -d "${EXE}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${EXE}")
endif()
if(NOT dyn MATCHES "\\(NEEDED\\)[ \t]+Shared library: \\[libwdFun\\.so\\]")
  message(FATAL_ERROR "${EXE} does not import libwdFun.so:\n${dyn}")
endif()
if(NOT dyn MATCHES "\\((RUNPATH|RPATH)\\)[ \t]+Library r[a-z]*path: \\[\\$ORIGIN\\]")
  message(FATAL_ERROR "${EXE} does not look for libraries in its own folder alone:\n${dyn}")
endif()
message(STATUS "wendrel imports libwdFun.so from its folder")
