# The transform tool's frame on a turned, stretched layer with a child; the pointer's outline
# after a click on that layer.
tg_screenshot(transform-handles transform-handles sleep 0.5)
tg_screenshot(pointer-outline pointer-outline sleep 1.2)
