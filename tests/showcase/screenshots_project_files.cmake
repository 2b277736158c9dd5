# Screenshots of new project, open and save as.
tg_screenshot(new-project new-project sleep 0.8)
tg_screenshot(opened-document opened-document sleep 0.8)
# The save dialog with a new name typed into its file-name field.
tg_screenshot(save-as-dialog save-as-dialog sleep 1.5 key ctrl+a type --delay 40 "lighthouse-night.tgf")
