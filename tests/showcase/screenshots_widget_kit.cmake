# Screenshots of the widget kit (tg_screenshot NAME VIEW [xdotool steps]).
tg_screenshot(widget-kit widget-kit)
# Hold the paint button (third row, first column) past the long-press time.
tg_screenshot(button-flyout button-flyout mousemove 32 170 mousedown 1 sleep 1.2)
tg_screenshot(message-box message-box sleep 1)
# The large-file question: its default button, Cancel, framed in the highlight colour.
tg_screenshot(large-file-question large-file-question sleep 1)
