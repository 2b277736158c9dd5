/*
 * Sends a picture read through the installed reader when one is set, and otherwise decodes the
 * file on the calling thread. The colour read builds on it, handing the colour collection to the
 * reader as its follow-up work.
 */
#include "interface/widgets/chosenpicture.h"

#include "document/palette.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <utility>

namespace {

ChosenPictureReader& readerSlot()
{
    // A function-local static that stays empty until setChosenPictureReader installs one; an empty
    // reader selects the local read below.
    static ChosenPictureReader reader;
    return reader;
}

}  // namespace

void setChosenPictureReader(ChosenPictureReader reader)
{
    readerSlot() = std::move(reader);
}

ChosenPictureRead readChosenPicture(QWidget* parent, MessageBoxes& boxes, const std::string& path, IntImage& out,
                                    const ChosenPictureWork& then)
{
    if (const ChosenPictureReader& reader = readerSlot())
        return reader(parent, boxes, path, out, then);
    IntImage image;
    if (!loadImageFile(path, image))
        return ChosenPictureRead::Failed;
    // The local read never stops early, so its stop query always answers false. A failing
    // follow-up leaves out untouched.
    if (then && !then(image, [] { return false; }))
        return ChosenPictureRead::Failed;
    out = std::move(image);
    return ChosenPictureRead::Read;
}

PictureColorsRead readChosenPictureColors(QWidget* parent, MessageBoxes& boxes, const std::string& path, int limit,
                                          const TWArray<TWRGBColor>& asked, PictureColors& colours)
{
    // Whether the picture was read: a collection that finds nothing fails the read too.
    bool decoded = false;
    IntImage image;
    const ChosenPictureRead got =
        readChosenPicture(parent, boxes, path, image,
                          [&decoded, &colours, limit, &asked](IntImage& picture, const std::function<bool()>& stopped) {
                              decoded = true;
                              return collectImageColors(picture, limit, colours, asked, stopped);
                          });
    if (got == ChosenPictureRead::Read)
        return PictureColorsRead::Read;
    if (got == ChosenPictureRead::Cancelled)
        return PictureColorsRead::Cancelled;
    // Failed after the picture was decoded means the collection said no, and that is reported as
    // no colours rather than as a failed read.
    return decoded ? PictureColorsRead::NoColors : PictureColorsRead::Failed;
}
