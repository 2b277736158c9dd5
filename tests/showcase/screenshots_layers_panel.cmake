# Screenshots of the layers panel mid-drag and the layer-effects window of a vector layer.
tg_screenshot(layers-drag layers-drag sleep 1.2)
tg_screenshot(layer-effects-vector layer-effects-vector sleep 1)
