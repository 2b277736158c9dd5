# Screenshots of the editor itself (scripts/screenshot --app), in a private home (a first start).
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
tg_app_screenshot(main-window-empty WAIT widget OK key Escape GONE widget OK)
# The Edit menu opened with a click, then the keyboard down to its colour-management submenu.
tg_app_screenshot(main-window-edit-menu WAIT widget OK key Escape GONE widget OK CLICK action editMenu
                  HIGHLIGHT colorManagement Down key Right WAIT window colorScheme0)
# The shortcuts dialog opened from the Edit menu's last entry.
tg_app_screenshot(main-window-shortcuts WAIT widget OK key Escape GONE widget OK CLICK action editMenu
                  HIGHLIGHT keyboardShortcuts Up key Return WAIT window "Keyboard Shortcuts")
