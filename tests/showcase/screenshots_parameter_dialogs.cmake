# Screenshots of the parameter dialog and the shortcuts dialog (tg_screenshot NAME VIEW [xdotool steps]).
tg_screenshot(parameter-dialog parameter-dialog sleep 1)
tg_screenshot(shortcuts-dialog shortcuts-dialog sleep 1)
tg_screenshot(loop-count-refused loop-count-refused sleep 1)
