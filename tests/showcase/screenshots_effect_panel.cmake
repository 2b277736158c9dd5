# Screenshots of the effect panel.
tg_screenshot(effect-panel-particles effect-panel-particles)
tg_screenshot(effect-panel-text effect-panel-text)
