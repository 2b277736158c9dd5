# Screenshots of the area select tool (tg_screenshot NAME VIEW [xdotool steps]).
# The same selection 200 ms apart: the ants have moved one step.
tg_screenshot(selection-ants-1 selection-ants sleep 1.0)
tg_screenshot(selection-ants-2 selection-ants sleep 1.2)
# Shift held over the canvas: the plus sign beside the cursor.
tg_screenshot(selection-hint selection-ants mousemove 560 200 keydown shift mousemove 562 202 sleep 0.6)
# A right press on the canvas opens the selection's menu.
tg_screenshot(selection-menu selection-ants mousemove 300 250 click 3 sleep 0.6)
