/*
 * Drives the palette export dialog through formtest::answerEach, which runs the given answer on
 * the modal dialog that PaletteExportDialog::ask opens. The answer records the title and the rows
 * of the first combo box, checks that row 0 is preselected, picks the case's row and then accepts
 * or rejects. Rejecting must give an empty optional.
 */
#include "interface/dialogs/paletteexportdialog.h"

#include "interface/dialogs/form_driver.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(PaletteExportDialog, EachRowIsAKindOfFileAndCancelIsNone)
{
    // One row of the table: the combo row to pick, whether to press OK, and the choice expected
    // back (image flag and swatch size).
    struct Case {
        int row;
        bool accept;
        bool expectChoice;
        bool expectImage;
        int expectSwatch;
    };
    // clang-format off
    const Case cases[] = {
        {0, true, true, false, 1},   {1, true, true, true, 1},     {2, true, true, true, 8},
        {3, true, true, true, 32},   {3, false, false, false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QString title;
        QStringList rows;
        const auto answer = [&](QDialog* d) {
            title = d->windowTitle();
            QComboBox* list = formtest::listAt(d, 0);
            ASSERT_TRUE(list);
            for (int i = 0; i < list->count(); ++i)
                rows << list->itemText(i);
            EXPECT_EQ(list->currentIndex(), 0);
            formtest::pick(list, c.row);
            c.accept ? d->accept() : d->reject();
        };
        const std::optional<PaletteExportChoice> choice =
            formtest::answerEach(answer, [] { return PaletteExportDialog::ask(nullptr); });
        EXPECT_EQ(title, "Export Palette");
        EXPECT_EQ(rows, (QStringList{"Tilegrove palette (.tgp)", "PNG image", "PNG image (8X)", "PNG image (32X)"}));
        // Only the cancelled case returns no choice, so its image and swatch fields are never
        // read.
        ASSERT_EQ(choice.has_value(), c.expectChoice);
        if (!choice)
            continue;
        EXPECT_EQ(choice->image, c.expectImage);
        EXPECT_EQ(choice->swatchSize, c.expectSwatch);
    }
}

}  // namespace
