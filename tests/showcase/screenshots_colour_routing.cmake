# Screenshots of the main window's colour routing, dropper and preview placement.
tg_screenshot(floating-chooser floating-chooser sleep 0.6)
tg_screenshot(dropper-on-canvas dropper-on-canvas sleep 0.6)
tg_screenshot(preview-placed preview-placed sleep 1)
