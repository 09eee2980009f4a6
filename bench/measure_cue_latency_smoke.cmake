# Runs the cue latency tool briefly (10 answers in quick succession, 2 after a pause) and checks that it
# reports both distributions, the processor share and the frame intervals; the figures are not judged.
execute_process(COMMAND ${TOOL} --quick 10 --paused 2 --idle-seconds 2
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 100)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "measure_cue_latency ended with ${rc}")
endif()
foreach(expected
    "quick succession[^\n]*\n  key -> onset +median +-?[0-9.]+ ms  p95 +-?[0-9.]+ ms[^\n]* n 10\n  frame -> onset +median +-?[0-9.]+ ms  p95 +-?[0-9.]+ ms[^\n]* n 10"
    "after a pause[^\n]*\n  key -> onset +median +-?[0-9.]+ ms  p95 +-?[0-9.]+ ms[^\n]* n 2\n  frame -> onset +median +-?[0-9.]+ ms  p95 +-?[0-9.]+ ms[^\n]* n 2"
    "longest frame interval: around a cue [0-9.]+ ms, over a pause[^\n]* [0-9.]+ ms"
    "playing \\(quick succession\\): [0-9.]+ % of a core"
    "title after the run: [0-9.]+ % of a core[^\n]*[0-9]+ wake-ups")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the report lacks: ${expected}")
  endif()
endforeach()
