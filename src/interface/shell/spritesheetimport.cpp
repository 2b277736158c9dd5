// Sprite-sheet import: one image cut into a grid of equal cells, the cells in reading order
// becoming the frames of one new bitmap layer (the inverse of the sprite-sheet export).

#include "interface/shell/spritesheetimport.h"

#include "document/document.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/spritesheetdialog.h"
#include "interface/services/backgroundwork.h"
#include "interface/services/exportplan.h"
#include "interface/services/largefiles.h"
#include "interface/services/imagefileextensions.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/documentfiles.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

SpriteSheetImport::SpriteSheetImport(DocumentController& controller, PreferencesStore& preferences, MessageBoxes& boxes,
                                     QWidget* parent)
    : controller_(controller), preferences_(preferences), boxes_(boxes), parent_(parent)
{
}

void SpriteSheetImport::importSpritesheet()
{
    reportDiagnosticFormat("import spritesheet...\n");
    TWArray<TWString> extensions = imageFileExtensions();
    extensions.append("svg");
    const TWString folder = preferences_.getString("LastLoadDirectory", "", false);
    const TWString path = openFileDialog(parent_, "Import File", folder, extensions);
    if (path.textLength() == 0)
        return;
    preferences_.setString("LastLoadDirectory", exportplan::folderOf(path.c_str()).c_str(), true);
    reportDiagnosticFormat("import spritesheet 1\n");

    // Read on a worker; the reader's own failure boxes show once it is done. Cancelled (or a
    // large picture declined), the picture goes and nothing is said.
    IntImage image;
    if (readPictureForUser(parent_, boxes_, path.c_str(), image) != ChosenPictureRead::Read || image.getWidth() < 1)
        return;
    const int w = image.getWidth();
    const int h = image.getHeight();

    const std::optional<SpriteGrid> grid = SpriteSheetDialog(w, h).ask(parent_);
    if (!grid)
        return;
    reportDiagnosticFormat("import spritesheet 2\n");
    importSpritesheetImage(image, *grid, path.fileName());
}

bool SpriteSheetImport::importSpritesheetImage(const IntImage& image, const SpriteGrid& grid, const TWString& name)
{
    // Keep the area inside the image whatever the caller passed.
    SpriteGrid g = grid;
    g.startX = std::max(0, std::min(g.startX, image.getWidth()));
    g.startY = std::max(0, std::min(g.startY, image.getHeight()));
    g.endX = std::max(0, std::min(g.endX, image.getWidth()));
    g.endY = std::max(0, std::min(g.endY, image.getHeight()));
    const SpriteCells cells = exportplan::planSpriteCells(g, LAYER_MAX_FRAMES);
    if (cells.result == SpriteCells::Empty)
        return false;
    if (cells.result == SpriteCells::TooManyCells) {
        boxes_.showStd(parent_,
                       "A grid of " + std::to_string(cells.count) + " cells is more than a layer can hold (" +
                           std::to_string(LAYER_MAX_FRAMES) + " frames).",
                       {});
        return false;
    }

    int storedW = 0, storedH = 0;
    exportplan::normalizedCellSize(cells.innerWidth, cells.innerHeight, kMaxImportSize, storedW, storedH);
    IntImage cell;
    IntImage stored;
    const auto noMemory = [&] {
        boxes_.showStd(parent_,
                       "There is not enough memory to import the sprite sheet " +
                           exportplan::quotedFileName(name.c_str() ? name.c_str() : "") + " (" +
                           std::to_string(cells.count) + " cells of " + std::to_string(storedW) + " x " +
                           std::to_string(storedH) + " pixels). Nothing was changed.",
                       {});
        return false;
    };
    if (!cell.init(cells.innerWidth, cells.innerHeight, image.getPixelFormat(), image.getBitDepth()) ||
        !stored.init(storedW, storedH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8))
        return noMemory();
    const bool asIs = storedW == cells.innerWidth && storedH == cells.innerHeight &&
                      image.getPixelFormat() == IntImage::INT_IMG_RGBA && image.getBitDepth() == IntImage::INT_IMG_8;

    // Each cell is copied, brought to 8-bit RGBA at most MAX_IMPORT_SIZE a side, and handed to the
    // layer (which keeps its own copy) before the next one is cut.
    auto cut = [&](int64_t i) -> const IntImage& {
        const int x = int(cells.cellX(i, g));
        const int y = int(cells.cellY(i, g));
        reportDiagnosticFormat("spritePosX %i\n", x);
        image.copyRegion(cell, x, y);
        if (asIs)
            return cell;
        if (storedW == cells.innerWidth && storedH == cells.innerHeight)
            cell.copyRegion(stored, 0, 0);  // format and depth conversion only
        else
            stored.resampleFrom(cell);
        return stored;
    };

    // Each cell's copy must hold its picture: one made while memory ran out would be empty.
    const auto held = [](const FrameImageDataBitmap* content) { return content->image && content->image->hasData(); };
    auto* first = new FrameImageDataBitmap(cut(0));
    DocumentLayer* layer = new DocumentLayer(first, name);
    if (!held(first)) {
        delete layer;
        return noMemory();
    }
    for (int64_t i = 1; i < cells.count; ++i) {
        auto* content = new FrameImageDataBitmap(cut(i));
        if (!held(content)) {
            delete content;
            delete layer;
            return noMemory();
        }
        if (!layer->appendImageFrame(content)) {
            delete content;
            delete layer;
            boxes_.showStd(parent_, "The sprite sheet's frames could not be added to a layer.", {});
            return false;
        }
        layer->setKey(KEY_IMAGE, true, int(i - 1), false);
    }
    reportDiagnosticFormat("import spritesheet 3\n");
    const int count = int(cells.count);

    if (Document* doc = controller_.listCurrent()) {
        layer->setPositionKey(
            Vec3{(float(doc->width) - float(storedW)) * 0.5f, (float(doc->height) - float(storedH)) * 0.5f, 0.0f});
        DocumentEdit edit(doc, true);
        if (doc->frameCount < count)
            doc->setFrameCount(count, true);
        doc->insertLayerUndoable(layer, "");
        doc->equalizeFrameCounts();
    } else {
        // Made whole before the editor takes it.
        auto* created = new Document(storedW, storedH);
        created->setPixelizationScale(1.0f);
        created->setFrameCount(count, false);
        created->insertLayer(layer, "");
        created->equalizeFrameCounts();
        controller_.addDocument(created);
    }
    return true;
}
