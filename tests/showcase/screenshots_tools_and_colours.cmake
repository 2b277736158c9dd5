# Screenshots of the tools strip, the colour chooser and the slider.
tg_screenshot(tools-chooser-slider tools-chooser-slider)
# Hold the shape button (eighth in the strip) past the long-press time: its flyout opens under it.
tg_screenshot(tools-shape-flyout tools-shape-flyout mousemove 343 25 mousedown 1 sleep 1.2)
