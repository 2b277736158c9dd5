# The canvas after a real pointer move: the label names the cell under the pointer.
tg_screenshot(canvas-label canvas-label mousemove 420 200 sleep 0.6)
