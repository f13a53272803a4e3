# cmake -DBUILD_DIR=... -DCASES=target|library|header|outcome,... -P check_layering.cmake
# Builds each probe target and checks its outcome: "allowed" must compile,
# "refused" must fail because the header is not found.
string(REPLACE "," ";" cases "${CASES}")
set(failures 0)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 target)
  list(GET parts 1 library)
  list(GET parts 2 header)
  list(GET parts 3 outcome)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}${err}" "${header}: No such file" not_found)
  if(outcome STREQUAL "allowed" AND NOT rc EQUAL 0)
    message("FAIL: ${library} may include ${header}, but the probe did not build:\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  elseif(outcome STREQUAL "refused" AND (rc EQUAL 0 OR not_found EQUAL -1))
    message("FAIL: ${library} must not see ${header}, but the probe "
            "built or failed for another reason:\n${out}${err}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok: ${library} ${outcome} ${header}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering probe(s) failed")
endif()
