# Screenshots of the size dialog, the dropper and the chooser palette.
tg_screenshot(size-dialog-choice size-dialog-choice)
tg_screenshot(size-dialog-export size-dialog-export)
tg_screenshot(dropper-magnifier dropper-magnifier)
tg_screenshot(chooser-palette chooser-palette)
tg_screenshot(size-dialog-refused size-dialog-refused)
