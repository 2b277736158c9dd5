# Screenshots of the animation timeline, its settings popup and the animation preview window.
tg_screenshot(timeline timeline)
# The popup opens 300 ms after the window shows.
tg_screenshot(timeline-settings timeline-settings sleep 1)
tg_screenshot(animation-preview animation-preview sleep 0.7)
