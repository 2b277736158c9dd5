# Screenshots of the time-lapse recorder (tg_screenshot NAME VIEW [xdotool steps]).
tg_screenshot(timelapse-settings timelapse-settings sleep 1)
tg_screenshot(timelapse-frame timelapse-frame sleep 0.5)
