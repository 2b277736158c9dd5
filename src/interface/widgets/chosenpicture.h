#pragma once
// How a control reads a picture file the user chose for it (a dither pattern, the colours of a
// colour list): start-up points this at the shell's background reading, so the window keeps
// answering while it reads, behind a progress dialog with Cancel, and a picture larger than a
// file may take without asking is put to the user. Until then (a control standing alone) the
// picture is read here, within the default budget, its failures reported as usual.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"

#include <functional>
#include <string>

class IntImage;
class MessageBoxes;
struct PictureColors;
class QWidget;

enum class ChosenPictureRead {
    Read,       // out holds the picture, and `then` (if any) said yes
    Failed,     // reported by the reader, or `then` said no (the caller says why)
    Cancelled,  // the user cancelled the read or declined a large picture: nothing to say
};

// Runs on the reading thread once the picture is read (the picture, and whether to stop now):
// work on the picture that takes as long as reading it (collecting its colours). False fails.
using ChosenPictureWork = std::function<bool(IntImage& picture, const std::function<bool()>& stopped)>;

using ChosenPictureReader = std::function<ChosenPictureRead(
    QWidget* parent, MessageBoxes& boxes, const std::string& path, IntImage& out, const ChosenPictureWork& then)>;
// Installs the reader (empty: read here again).
void setChosenPictureReader(ChosenPictureReader reader);

// Reads the picture at path for a control over parent; boxes takes the control's questions.
ChosenPictureRead readChosenPicture(QWidget* parent, MessageBoxes& boxes, const std::string& path, IntImage& out,
                                    const ChosenPictureWork& then = {});

enum class PictureColorsRead {
    Read,       // colours holds the picture's opaque colours
    NoColors,   // the picture was read but holds no opaque colour (the caller says so)
    Failed,     // reported by the reader
    Cancelled,  // as a cancelled picture read: nothing to say
};
// Reads the picture at path as readChosenPicture does and collects its first `limit` opaque
// colours, and which of `asked` it holds (collectImageColors), on the reading thread.
PictureColorsRead readChosenPictureColors(QWidget* parent, MessageBoxes& boxes, const std::string& path, int limit,
                                          const TWArray<TWRGBColor>& asked, PictureColors& colours);
