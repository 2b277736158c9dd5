# Tests that need a real X server. Xvfb has no window manager: focus windows with
# `xdotool windowfocus` (windowactivate fails) and ask windows to close with WM_DELETE_WINDOW.
#
# tg_add_xvfb_test(NAME name COMMAND cmd args... [ENVIRONMENT k=v...] [LABELS l...])
# runs the command through tg_xvfb_run (tests/support/xvfb_run.cpp) on an X server of its own
# (1600x1000x24) with QT_QPA_PLATFORM=xcb, label "xvfb". The server picks a free display itself,
# so these tests run beside each other and beside every other test.
# TG_XVFB_RUNNER is the runner's path, for other tests on a server of their own (the screenshots).
find_program(TG_XVFB Xvfb)
if(TG_XVFB)
  add_executable(tg_xvfb_run ${PROJECT_SOURCE_DIR}/tests/support/xvfb_run.cpp)
  set(TG_XVFB_RUNNER $<TARGET_FILE:tg_xvfb_run>)
endif()

function(tg_add_xvfb_test)
  cmake_parse_arguments(X "" "NAME" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT TG_XVFB)
    message(STATUS "Xvfb not found: ${X_NAME} is not added")
    return()
  endif()
  add_test(NAME ${X_NAME}
           COMMAND ${TG_XVFB_RUNNER} env QT_QPA_PLATFORM=xcb ${X_COMMAND})
  set_tests_properties(${X_NAME} PROPERTIES
    LABELS "xvfb;${X_LABELS}"
    TIMEOUT 300
    # They mostly wait on the server and the windows: started first, they overlap the tests that
    # need the processor instead of trailing after them.
    COST 100
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${X_ENVIRONMENT}")
endfunction()

# The runner's own check (it starts its own servers).
if(TG_XVFB)
  add_test(NAME xvfb_run_check
           COMMAND ${PROJECT_SOURCE_DIR}/tests/support/xvfb_run_test.sh $<TARGET_FILE:tg_xvfb_run>)
  set_tests_properties(xvfb_run_check PROPERTIES LABELS xvfb TIMEOUT 300 COST 500)
endif()
