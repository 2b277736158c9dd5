/*
 * Carries out the palette commands on the editor state's palette and on the colour choosers
 * reached through the shared context c_. A change is a whole new list handed to
 * editorState->setPalette, with the docked chooser's selection cleared first. Document colours and
 * imports first ask whether to replace or append, gather at most paletteRoom colours, and merge
 * them in applyPaletteColors. Export writes either a palette file or a PNG strip of swatches, and
 * the load and save folders are remembered in the preferences.
 */
#include "interface/shell/paletteoperations.h"

#include <QCursor>
#include <algorithm>
#include <string>
#include <unordered_set>

#include "document/document.h"
#include "document/palette.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/paletteexportdialog.h"
#include "interface/services/exportplan.h"
#include "interface/widgets/chosenpicture.h"
#include "interface/services/preferencesstore.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/messagebox.h"
#include "media/readproblem.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace {

// For example NaN and -3 give 0, 254.9 gives 254 and 300 gives 255; the negated test also catches
// NaN, for which every comparison is false.
uint8_t channelByte(float v)
{
    // Truncated like a cast, with out-of-range and non-finite values held to the byte range.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return uint8_t(v);
}

}  // namespace

qtColorChooser* PaletteOperations::activePaletteChooser() const
{
    qtColorChooser* active = c_.editorState->activeColorChooser();
    return active ? active : c_.dockedChooser;
}

void PaletteOperations::stepPaletteColor(int delta)
{
    qtColorChooser* chooser = activePaletteChooser();
    const int i = chooser->paletteIndexOf(chooser->color);
    chooser->selection = TWArray<int>();
    const int n = chooser->palette.count();
    int target;
    // A colour not in the palette starts at an end: forward picks the first entry, backward the
    // last; an empty palette is only repainted.
    if (i < 0 || i >= n) {
        if (n == 0) {
            chooser->update();
            return;
        }
        target = delta > 0 ? 0 : n - 1;
    } else {
        // Only delta's sign counts and the step wraps: with 5 colours, forward from index 4 gives
        // 0 and backward from 0 gives (5 + 0 - 1) % 5 = 4.
        target = delta > 0 ? (i + 1) % n : (n + i - 1) % n;
    }
    chooser->setColor(*chooser->palette.at(target), true);
    chooser->update();
}

void PaletteOperations::nextPaletteColor()
{
    stepPaletteColor(1);
}

void PaletteOperations::previousPaletteColor()
{
    stepPaletteColor(-1);
}

void PaletteOperations::clearDockedSelection()
{
    c_.dockedChooser->selection = TWArray<int>();
    c_.dockedChooser->update();
}

void PaletteOperations::removeCurrentColorFromPalette()
{
    const TWRGBColor current = c_.editorState->paintColor();
    const TWArray<TWRGBColor>& palette = c_.editorState->palette();
    TWArray<TWRGBColor> kept;
    // Every entry equal to the paint colour in all four channels is dropped, so duplicates go too.
    for (int i = 0; i < palette.count(); ++i)
        if (!(*palette.at(i) == current))
            kept.append(*palette.at(i));
    clearDockedSelection();
    c_.editorState->setPalette(kept);
}

void PaletteOperations::makePaletteGradient()
{
    qtColorChooser* chooser = c_.dockedChooser;
    TWArray<TWRGBColor> two = chooser->selectedPaletteColors();
    // Exactly two selected colours are needed, except that a palette of exactly two colours is
    // used whole.
    if (two.count() != 2) {
        if (chooser->palette.count() == 2) {
            two = chooser->palette;
        } else {
            c_.messageBoxes->showStd(c_.dialogParent,
                                     "Select two colors in the palette to make a gradient between them.", {});
            return;
        }
    }
    chooser->showGradationDialog(two);
}

void PaletteOperations::addCurrentColorToPalette()
{
    qtColorChooser* chooser = activePaletteChooser();
    // While the dropper shows, the pixel under the cursor is added instead of the chooser's
    // colour, with alpha set to 255 and channels on the 0-255 scale.
    if (c_.dropper->isVisible()) {
        const QRgb pixel = c_.dropper->grabbedPixel(c_.dialogParent->mapFromGlobal(QCursor::pos()));
        chooser->addPaletteColor(TWRGBColor{float(qRed(pixel)), float(qGreen(pixel)), float(qBlue(pixel)), 255.0f});
        return;
    }
    chooser->addPaletteColor(chooser->color);
}

void PaletteOperations::clearPalette()
{
    // An empty palette is left alone without asking; answer 1 is the Cancel caption.
    if (c_.editorState->palette().count() == 0)
        return;
    const int answer = c_.messageBoxes->questionStd(c_.dialogParent, "Clear Palette",
                                                    "Clear all colors of the palette?<br>This cannot be undone.",
                                                    {"Continue", "Cancel"}, 1, 1);
    if (answer == 1)
        return;
    c_.editorState->setPalette(TWArray<TWRGBColor>());
}

int PaletteOperations::askReplaceOrAppend(const TWString& question)
{
    // With an empty palette replacing and appending give the same result, so 0 (Replace) is
    // returned without asking; otherwise 0 is Replace, 1 Append and 2 Cancel.
    if (c_.editorState->palette().count() == 0)
        return 0;
    TWArray<TWString> captions;
    captions.append("Replace");
    captions.append("Append");
    captions.append("Cancel");
    return c_.messageBoxes->question(c_.dialogParent, QStringLiteral("Replace or Append Colors"), question, captions, 2,
                                     1);
}

int PaletteOperations::paletteRoom() const
{
    return c_.dockedChooser->maxPaletteIndex + 1;
}

void PaletteOperations::applyPaletteColors(const TWArray<TWRGBColor>& colours, bool append,
                                           const TWArray<TWRGBColor>& alsoHeld)
{
    const TWArray<TWRGBColor>& palette = c_.editorState->palette();
    TWArray<TWRGBColor> result;
    // Append keeps, in their order, the old entries that are neither among the new colours nor in
    // alsoHeld, and the new colours follow: palette A, B, C with new B, D gives A, C, B, D.
    if (append) {
        // Exact (all four channels) matches against a set, so a long new list costs one pass.
        struct Hash {
            size_t operator()(const TWRGBColor& c) const
            {
                return std::hash<float>()(c.r) * 31u ^ std::hash<float>()(c.g) * 17u ^ std::hash<float>()(c.b) * 7u ^
                       std::hash<float>()(c.a);
            }
        };
        struct Equal {
            bool operator()(const TWRGBColor& x, const TWRGBColor& y) const { return x == y; }
        };
        std::unordered_set<TWRGBColor, Hash, Equal> incoming;
        for (const TWArray<TWRGBColor>* source : {&colours, &alsoHeld})
            for (int i = 0; i < source->count(); ++i)
                incoming.insert(*source->at(i));
        for (int i = 0; i < palette.count(); ++i)
            if (!incoming.count(*palette.at(i)))
                result.append(*palette.at(i));
    }
    // Only the first 128 entries survive the cut below; a long list is not copied whole.
    const int room = std::max(0, paletteRoom() - result.count());
    // room never goes below zero: if the kept entries already fill the chooser, no new colour is
    // added.
    for (int i = 0; i < colours.count() && i < room; ++i)
        result.append(*colours.at(i));
    clearDockedSelection();
    c_.editorState->setPalette(result);
}

void PaletteOperations::autoSortPalette()
{
    clearDockedSelection();
    c_.editorState->setPalette(sortPaletteColors(c_.editorState->palette()));
}

void PaletteOperations::addAllDocumentColorsToPalette()
{
    const int answer =
        askReplaceOrAppend("Replace the existing palette with the colors of the document, or append them to it?");
    if (answer == 2)
        return;
    // The question comes before the document check, so with no document a chosen answer changes
    // nothing.
    Document* doc = c_.controller->document();
    if (!doc)
        return;
    // The render uses the pixelized size when pixelize is on, at least 1 by 1, and is cleared to
    // transparent before frame -1 is drawn into it.
    const int w = std::max(1, doc->pixelize ? doc->pixWidth : doc->width);
    const int h = std::max(1, doc->pixelize ? doc->pixHeight : doc->height);
    IntImage render(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    render.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
    doc->renderFrame(&render, true, FrameTime{-1, 0.0f}, nullptr);
    // Only the start of the sorted chain fits the palette, and appending drops the old entries
    // the render holds anywhere.
    const bool append = answer == 1;
    PictureColors colours;
    if (!collectSortedImageColors(render, paletteRoom(), colours,
                                  append ? c_.editorState->palette() : TWArray<TWRGBColor>()))
        colours = PictureColors();
    // A failed collection applies an empty list: replacing then empties the palette, appending
    // leaves it as it was.
    applyPaletteColors(colours.colors, append, colours.held);
}

void PaletteOperations::importPalette()
{
    const int answer =
        askReplaceOrAppend("Replace the existing palette with the imported palette, or append its colors to it?");
    if (answer == 2)
        return;
    const TWString folder = c_.preferences->getString("LastLoadDirectory", "");
    const TWString chosen = openFileDialog(c_.dialogParent, "Import palette", folder, paletteImportExtensions());
    // A cancelled dialog gives an empty or null name, which ends the import.
    const std::string path = chosen.c_str() ? chosen.c_str() : "";
    if (path.empty())
        return;
    const bool append = answer == 1;
    PictureColors colours;
    bool read = false;
    std::string cause;  // empty when the image reader has reported the failure itself
    // .tgp files, in any letter case, are read directly as palette files; every other extension
    // goes to the picture reader.
    if (equalsIgnoringAsciiCase(pathExtension(path), "tgp")) {
        read = loadPaletteFile(path, colours.colors);
        if (!read) {
            cause = fileReadProblem(path);
            if (cause.empty())
                cause = "is not a palette file, or is damaged";
        }
    } else {
        // Read, and its colours collected, on a worker behind the opening dialog: a cancelled
        // read changes nothing and says nothing. Only the first colours fit the palette, and
        // appending drops the old entries the picture holds anywhere (a copy: the worker reads it).
        const TWArray<TWRGBColor> asked = append ? c_.editorState->palette() : TWArray<TWRGBColor>();
        const PictureColorsRead got =
            readChosenPictureColors(c_.dialogParent, *c_.messageBoxes, path, paletteRoom(), asked, colours);
        read = got == PictureColorsRead::Read;
        if (got == PictureColorsRead::NoColors)
            cause = "has no opaque pixels to take colors from";
    }
    // The folder is remembered even when reading fails.
    c_.preferences->setString("LastLoadDirectory", exportplan::folderOf(path).c_str());
    if (read) {
        applyPaletteColors(colours.colors, append, colours.held);
    } else if (!cause.empty()) {
        c_.messageBoxes->showStd(
            c_.dialogParent,
            "No colors could be read from " + exportplan::quotedFileName(path) + ": it " + htmlEscape(cause) + ".", {});
    }
}

void PaletteOperations::exportPalette()
{
    // The palette is held in a local array, not a reference, for the whole export.
    const TWArray<TWRGBColor> palette = c_.editorState->palette();
    if (palette.count() == 0) {
        c_.messageBoxes->showStd(c_.dialogParent, "The palette has no colors to export.", {});
        return;
    }
    const std::optional<PaletteExportChoice> choice = PaletteExportDialog::ask(c_.dialogParent);
    if (!choice)
        return;
    const TWString start = c_.preferences->getString("LastSaveDirectory", "");

    const bool asImage = choice->image;
    const TWString chosen = askSaveFileName(c_.dialogParent, "Export palette", start, asImage ? "png" : "tgp");
    const std::string path = chosen.c_str() ? chosen.c_str() : "";
    if (path.empty())
        return;
    bool written = false;
    if (!asImage) {
        written = writePaletteFile(path, palette);
    } else {
        const int s = choice->swatchSize;
        const int n = palette.count();
        // The strip is one swatch high and n swatches wide in RGB, so alpha is dropped: 5 colours
        // at swatch size 16 make an 80 by 16 image, colour 2 filling x 32 to 47.
        IntImage strip(s * n, s, IntImage::INT_IMG_RGB, IntImage::INT_IMG_8);
        for (int i = 0; i < n; ++i) {
            const TWRGBColor& c = *palette.at(i);
            const uint8_t px[3] = {channelByte(c.r), channelByte(c.g), channelByte(c.b)};
            for (int y = 0; y < s; ++y)
                for (int x = i * s; x < (i + 1) * s; ++x)
                    std::copy(px, px + 3, strip.data + strip.sampleIndex(x, y));
        }
        written = saveImageFile(path, strip, 100.0f, nullptr);
    }
    // The folder is remembered whether or not writing succeeded.
    c_.preferences->setString("LastSaveDirectory", exportplan::folderOf(path).c_str());
    if (!written) {
        c_.messageBoxes->showStd(c_.dialogParent,
                                 "The palette could not be written to " + exportplan::quotedFileName(path) +
                                     ". Any file already there was left as it was.",
                                 {});
    }
}
