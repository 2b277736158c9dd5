# Screenshots of the curve tool.
tg_screenshot(curves-overlay curves-overlay sleep 1)
tg_screenshot(curves-extend-join curves-extend-join sleep 1)
tg_screenshot(curves-menu curves-menu sleep 1)
