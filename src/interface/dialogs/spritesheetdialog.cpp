/*
 * Asks for a sprite-sheet grid through the shared multi-data form: ask builds one integer item per
 * grid setting plus a section header, runs the form modal, then reads each value back into a
 * SpriteGrid. The items marked advanced join the header's section, so they appear together under
 * it. The form's order is the order in which the items are pushed into the owning vector.
 */
#include "interface/dialogs/spritesheetdialog.h"

#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <memory>
#include <vector>

namespace {

MultiData* intItem(std::vector<std::unique_ptr<MultiData>>& items, const char* name, int value, int min, int max,
                   bool advanced)
{
    // The vector owns each item; the raw pointer taken next stays valid when the vector grows,
    // because moving a unique_ptr does not move the item it points to.
    items.push_back(std::make_unique<MultiData>(name));
    MultiData* item = items.back().get();
    item->setIntWithLimits(value, min, max);
    if (advanced)
        item->sections.push_back("sectionAdvanced");
    return item;
}

int intValue(const MultiData* item)
{
    const MultiDataIntWithLimits* v = item->asIntWithLimits();
    // 0 when the item no longer holds an integer with limits.
    return v ? v->value : 0;
}

}  // namespace

SpriteSheetDialog::SpriteSheetDialog(int imageWidth, int imageHeight)
    : imageWidth_(imageWidth), imageHeight_(imageHeight)
{
}

std::optional<SpriteGrid> SpriteSheetDialog::ask(QWidget* parent) const
{
    const int w = imageWidth_;
    const int h = imageHeight_;
    std::vector<std::unique_ptr<MultiData>> owned;
    MultiData* columns = intItem(owned, "Horizontal Slices", 1, 1, 10000, false);
    MultiData* rows = intItem(owned, "Vertical Slices", 1, 1, 10000, false);
    MultiData* padX = intItem(owned, "Slice Padding X", 0, 0, 2147483647, false);
    MultiData* padY = intItem(owned, "Slice Padding Y", 0, 0, 2147483647, false);
    owned.push_back(std::make_unique<MultiData>("Advanced Controls"));
    MultiDataSectionHeader header;
    header.title = "Advanced Controls";
    header.sectionName = "sectionAdvanced";
    owned.back()->value = header;
    // The start may go up to one pixel short of the image's edge, and the end ranges from 1 to the
    // full side, so both default to covering the whole image.
    MultiData* startX = intItem(owned, "Slice Area Start X", 0, 0, w - 1, true);
    MultiData* startY = intItem(owned, "Slice Area Start Y", 0, 0, h - 1, true);
    MultiData* endX = intItem(owned, "Slice Area End X", w, 1, w, true);
    MultiData* endY = intItem(owned, "Slice Area End Y", h, 1, h, true);
    std::vector<MultiData*> items;
    for (auto& item : owned)
        items.push_back(item.get());
    // Only a result of 1 counts as accepted; any other result returns nothing.
    if (runMultiDataDialog("Import Sprite Sheet", items, parent) != 1)
        return std::nullopt;

    SpriteGrid grid;
    grid.columns = intValue(columns);
    grid.rows = intValue(rows);
    grid.startX = intValue(startX);
    grid.startY = intValue(startY);
    grid.endX = intValue(endX);
    grid.endY = intValue(endY);
    grid.paddingX = intValue(padX);
    grid.paddingY = intValue(padY);
    return grid;
}
