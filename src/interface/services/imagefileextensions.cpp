/*
 * Lists the six dotless, lower-case image extensions the open dialogs accept.
 */
#include "interface/services/imagefileextensions.h"

TWArray<TWString> imageFileExtensions()
{
    TWArray<TWString> extensions;
    for (const char* e : {"jpg", "jpeg", "png", "tif", "tiff", "gif"})
        extensions.append(TWString(e));
    return extensions;
}
