# Tests that need a real X server. Xvfb has no window manager: focus windows with
# `xdotool windowfocus` (windowactivate fails) and ask windows to close with WM_DELETE_WINDOW.
#
# tg_add_xvfb_test(NAME name COMMAND cmd args... [ENVIRONMENT k=v...] [LABELS l...])
# runs the command under `xvfb-run -a -s "-screen 0 1600x1000x24 -noreset"` with
# QT_QPA_PLATFORM=xcb, label "xvfb", and one RESOURCE_LOCK shared by every such test (xvfb-run -a
# picks its display number racily, so they never start together).
# -noreset: an X server resets when its last client hangs up, and refuses connections while it
# does; a test polling with short-lived clients (xdotool) before its program has connected would
# now and then find no display.
set(TG_XVFB_SCREEN "-screen 0 1600x1000x24 -noreset")
find_program(TG_XVFB_RUN xvfb-run)

function(tg_add_xvfb_test)
  cmake_parse_arguments(X "" "NAME" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  if(NOT TG_XVFB_RUN)
    message(STATUS "xvfb-run not found: ${X_NAME} is not added")
    return()
  endif()
  add_test(NAME ${X_NAME}
           COMMAND ${TG_XVFB_RUN} -a -s "${TG_XVFB_SCREEN}" env QT_QPA_PLATFORM=xcb ${X_COMMAND})
  set_tests_properties(${X_NAME} PROPERTIES
    LABELS "xvfb;${X_LABELS}"
    RESOURCE_LOCK xvfb
    TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${X_ENVIRONMENT}")
endfunction()
