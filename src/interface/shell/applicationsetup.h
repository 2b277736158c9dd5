#pragma once
// What every process that shows our widgets does right after its application object exists: the
// editor, the interface tests and the screenshot program.

// Names the application, keeps number text locale-independent (Qt switches the C library to the
// user's locale, which would write decimal commas into every file), applies the dark look, loads
// the drawn images, builds the effect prototypes and registers the image codecs.
void prepareApplication();
