# Screenshots of the effect parameter rows and the colour-list row.
tg_screenshot(effect-rows effect-rows)
tg_screenshot(colour-list-pairs colour-list-pairs)
tg_screenshot(colour-list-menu colour-list-menu)
