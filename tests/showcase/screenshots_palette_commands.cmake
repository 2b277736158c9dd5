# Screenshots of the main window's palette commands.
tg_screenshot(palette-document-colours palette-document-colours sleep 0.8)
tg_screenshot(palette-replace-question palette-replace-question sleep 1)
