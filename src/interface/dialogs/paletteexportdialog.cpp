/*
 * Asks for the palette file format in a one-field form and turns the chosen entry into an export
 * choice.
 */
#include "interface/dialogs/paletteexportdialog.h"

#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

std::optional<PaletteExportChoice> PaletteExportDialog::ask(QWidget* parent)
{
    MultiData format("Palette file format");
    format.setStringArray({"Tilegrove palette (.tgp)", "PNG image", "PNG image (8X)", "PNG image (32X)"}, 0);
    if (runMultiDataDialog("Export Palette", {&format}, parent) != 1)
        return std::nullopt;
    const int option = format.asStringArray() ? int(format.asStringArray()->selectedIndex) : 0;
    PaletteExportChoice choice;
    // Entries 1 to 3 are PNG strips with swatches of 1, 8 and 32 pixels; entry 0, or no string
    // selection, keeps the palette file.
    choice.image = option >= 1 && option <= 3;
    if (choice.image)
        choice.swatchSize = option == 1 ? 1 : option == 2 ? 8 : 32;
    return choice;
}
