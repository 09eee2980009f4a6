# The program on the stub backend, whose every hook does nothing or fails plainly: it must end by itself
# with a failure code (no window can be made), not hang and not crash. Run with -DPROGRAM=<tovelmi_stub>.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output
                TIMEOUT 20)
if(NOT result MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "The program on the stub backend ended with \"${result}\", not a plain failure:\n${output}")
endif()
message(STATUS "The program on the stub backend fails plainly (${result})")
