#pragma once

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

// Extensions (without the dot) of the image files the open and import dialogs accept.
TWArray<TWString> imageFileExtensions();
