# Screenshots of the editor itself (scripts/screenshot --app): a first start in a private home puts
# the window at (100, 100) of the screen, so the xdotool steps use screen coordinates from there.
function(tg_app_screenshot name)
  if(NOT TG_XVFB OR NOT TARGET tilegrove)
    return()
  endif()
  add_test(NAME screenshot_${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/screenshot --build ${CMAKE_BINARY_DIR} --app ${name} - ${ARGN})
  set_tests_properties(screenshot_${name} PROPERTIES
    LABELS "xvfb;screenshot" TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

# A first start shows what is new in a question box first; Escape leaves it for the next start.
# The empty window: start buttons, tools strip, chooser, layers panel, effects tab and timeline.
tg_app_screenshot(main-window-empty key Escape sleep 0.5)
# The Edit menu opened with a click, then the keyboard down to its colour-management submenu.
tg_app_screenshot(main-window-edit-menu key Escape sleep 0.5 mousemove 162 112 click 1 sleep 0.5
                  key --delay 60 Down Down Down Down Down Down Down Down Down Down Down Down Down Down
                  Down Down Down Down Down Down Down Right sleep 0.6)
# The shortcuts dialog opened from the Edit menu's last entry.
tg_app_screenshot(main-window-shortcuts key Escape sleep 0.5 mousemove 162 112 click 1 sleep 0.5 key Up sleep 0.3 key Return sleep 1)
