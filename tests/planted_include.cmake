# The folders' dependency rule as the build enforces it: a copy of the sources is configured, the libraries
# below build as they are, and then each include that the rule forbids is planted in a copy of one source in
# turn: the build of that library must fail because the named header is not found, although it exists.
# Run with -DROOT=<source folder> -DWORK=<scratch folder> -DGENERATOR=<CMake generator> -DCOMPILER=<C++ compiler>
# -DC_COMPILER=<C compiler> -DWITH_SDL=<ON|OFF>.
cmake_minimum_required(VERSION 3.25)

# Each case: the source that gets the include | the header it names | the build target that compiles it.
set(cases
  "records/record_file.cpp|game/game_window.h|tovelmi_records"
  "records/record_store.cpp|platform/core/core.h|tovelmi_records"
  "history/history_file.cpp|records/record_store.h|tovelmi_history"
  "report/practice_report.cpp|app/report_command.h|tovelmi_report"
  "diag/cpu_probe.cpp|render/blit.h|tovelmi_diag"
  "platform/headless/clock.cpp|history/history_file.h|platform_headless"
  "platform/headless/clock.cpp|app/command_line.h|platform_headless"
  "platform/core/files.cpp|report/practice_report.h|platform_headless")
set(entry_object "CMakeFiles/tovelmi.dir/platform/sdl/main.cpp.o")
if(WITH_SDL)
  list(APPEND cases "platform/sdl/main.cpp|history/history_file.h|${entry_object}"
                    "platform/sdl/main.cpp|report/practice_report.h|${entry_object}")
endif()

set(copy ${WORK}/source)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${copy})
file(GLOB entries RELATIVE ${ROOT} ${ROOT}/*)
foreach(entry ${entries})
  if(NOT entry MATCHES "^(build|\\.git)$")
    file(COPY ${ROOT}/${entry} DESTINATION ${copy})
  endif()
endforeach()

# Runs a command that must succeed; else the test fails with `failure` and the command's output.
function(must_succeed failure)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${failure}:\n${output}")
  endif()
endfunction()

must_succeed("The copy of the sources does not configure"
  ${CMAKE_COMMAND} -S ${copy} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${COMPILER}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_BUILD_TYPE=Debug -DTOVELMI_TESTS=OFF -DTOVELMI_BENCH=OFF
  -DTOVELMI_SDL=${WITH_SDL})

set(targets "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 2 target)
  list(APPEND targets ${target})
endforeach()
list(REMOVE_DUPLICATES targets)
must_succeed("The unchanged sources do not build" ${CMAKE_COMMAND} --build ${build} --target ${targets})

set(faults "")
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 source)
  list(GET fields 1 header)
  list(GET fields 2 target)
  if(NOT EXISTS ${copy}/${header})
    message(FATAL_ERROR "${header} is not a header of the sources")
  endif()
  file(READ ${copy}/${source} original)
  file(WRITE ${copy}/${source} "#include \"${header}\"\n${original}")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(WRITE ${copy}/${source} "${original}")
  string(REGEX REPLACE "([.+])" "\\\\\\1" header_pattern "${header}")
  if(result EQUAL 0)
    list(APPEND faults "${source} builds with #include \"${header}\"")
  elseif(NOT output MATCHES "${header_pattern}'?:? (No such file or directory|file not found)")
    list(APPEND faults "${source} with #include \"${header}\" fails for another reason:\n${output}")
  else()
    message(STATUS "${source}: #include \"${header}\" is not found")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "Forbidden includes that the build lets through:\n${text}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "Every forbidden include fails the build")
