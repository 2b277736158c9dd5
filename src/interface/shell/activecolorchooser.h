#pragma once
// The process-wide pointer to the docked colour chooser, which the area-selection tool's colour
// pick reads. GUI thread only.

class qtColorChooser;

void setActiveColorChooser(qtColorChooser* chooser);
qtColorChooser* activeColorChooser();  // null until set
