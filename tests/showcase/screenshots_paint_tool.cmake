# A real stroke with the paint tool across the sky, then the pointer resting beside it: the
# brush's circle outline follows it (hover preview of a click included).
tg_screenshot(paint-stroke paint-stroke mousemove 120 150 sleep 0.2 mousedown 1 mousemove 180 130 sleep 0.1 mousemove 260 120 sleep 0.1 mousemove 340 140 sleep 0.1 mousemove 420 125 sleep 0.1 mouseup 1 sleep 0.2 mousemove 470 200 sleep 4)
