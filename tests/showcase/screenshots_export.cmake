# Screenshots of the export: Ctrl+E typed into the window opens the size dialog, whose format
# list the view then opens; a montage of the frames of an exported GIF as ImageMagick decodes them.
tg_screenshot(export-dialog export-dialog windowfocus --sync WINDOW key ctrl+e sleep 1.5)
tg_screenshot(export-gif-montage export-gif-montage sleep 0.5)
