# Screenshots of the canvas (tg_screenshot NAME VIEW [xdotool steps]).
tg_screenshot(canvas-zoom8-grid canvas-zoom8-grid sleep 0.5)
tg_screenshot(canvas-onion canvas-onion sleep 0.5)
tg_screenshot(canvas-tiled canvas-tiled sleep 0.5)
tg_screenshot(canvas-busy canvas-busy sleep 0.5)
