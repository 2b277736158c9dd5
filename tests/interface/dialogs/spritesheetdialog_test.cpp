/*
 * Drives SpriteSheetDialog through formtest and checks the SpriteGrid that ask returns.
 * formtest::answerEach runs a step on the dialog that ask shows and passes back ask's result. The
 * answer helper types text into line edits found by label, then accepts or rejects. expectGrid
 * flattens the grid into eight integers for comparison. The tests cover the defaults, each field's
 * route into the grid, and the values at which OK turns disabled.
 */
#include "interface/dialogs/spritesheetdialog.h"

#include "interface/dialogs/form_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

using Typed = std::vector<std::pair<const char*, const char*>>;

// Each pair in typed is a field label and the text to type into it. When given, title receives the
// window title. With ok false the dialog is rejected, and the tests expect no grid back.
std::optional<SpriteGrid> answer(int width, int height, const Typed& typed, bool ok, QString* title = nullptr)
{
    const auto step = [&](QDialog* d) {
        if (title)
            *title = d->windowTitle();
        for (const auto& [name, text] : typed) {
            QLineEdit* field = formtest::fieldNamed(d, name);
            // ASSERT_TRUE inside the lambda returns only from the lambda, so a missing field skips
            // the remaining typing and the accept or reject call.
            ASSERT_TRUE(field) << name;
            formtest::type(field, text);
        }
        ok ? d->accept() : d->reject();
    };
    return formtest::answerEach(step, [&] { return SpriteSheetDialog(width, height).ask(nullptr); });
}

// want lists columns, rows, padding X and Y, start X and Y, end X and Y, in the order the vector
// is built here.
void expectGrid(const std::optional<SpriteGrid>& g, std::vector<int> want)
{
    ASSERT_TRUE(g);
    EXPECT_EQ((std::vector<int>{g->columns, g->rows, g->paddingX, g->paddingY, g->startX, g->startY, g->endX, g->endY}),
              want);
}

TEST(SpriteSheetDialog, DefaultsCoverTheWholeImageInOneCell)
{
    QString title;
    // For a 40 x 30 image the defaults are one column and one row with no padding, and an area
    // from (0, 0) to (40, 30).
    expectGrid(answer(40, 30, {}, true, &title), {1, 1, 0, 0, 0, 0, 40, 30});
    EXPECT_EQ(title, "Import Sprite Sheet");
    // A value typed before Cancel still yields nothing.
    EXPECT_FALSE(answer(40, 30, {{"Horizontal Slices", "4"}}, false));
}

// Each field reaches its place in the grid; the area's limits come from the image (a start
// inside it, an end from 1 to its side): OK is refused for a value outside them.
TEST(SpriteSheetDialog, FieldsBecomeTheGridWithinTheImage)
{
    expectGrid(answer(40, 30,
                      {{"Horizontal Slices", "4"},
                       {"Vertical Slices", "2"},
                       {"Slice Padding X", "1"},
                       {"Slice Padding Y", "2"},
                       {"Slice Area Start X", "3"},
                       {"Slice Area Start Y", "4"},
                       {"Slice Area End X", "39"},
                       {"Slice Area End Y", "29"}},
                      true),
               {4, 2, 1, 2, 3, 4, 39, 29});

    // One value for one field, and whether OK must be enabled while that value is in the field.
    struct Limit {
        const char* field;
        const char* text;
        bool acceptable;
    };
    // clang-format off
    const Limit limits[] = {
        {"Horizontal Slices", "10000", true}, {"Horizontal Slices", "10001", false},
        {"Vertical Slices", "0", false},      {"Slice Padding X", "-1", false},
        {"Slice Area Start X", "39", true},   {"Slice Area Start X", "40", false},
        {"Slice Area Start Y", "29", true},   {"Slice Area Start Y", "30", false},
        {"Slice Area End X", "40", true},     {"Slice Area End X", "41", false},
        {"Slice Area End Y", "1", true},      {"Slice Area End Y", "0", false},
    };
    // clang-format on
    const auto step = [&](QDialog* d) {
        // Each value is typed in turn and OK's state is checked. An accepted value is kept, but a
        // refused one is replaced by the previous text, so the next row starts from a valid form.
        for (const Limit& l : limits) {
            QLineEdit* field = formtest::fieldNamed(d, l.field);
            ASSERT_TRUE(field) << l.field;
            const QString before = field->text();
            formtest::type(field, l.text);
            EXPECT_EQ(formtest::okEnabled(d), l.acceptable) << l.field << " " << l.text;
            formtest::type(field, l.acceptable ? QString(l.text) : before);
        }
        // The OK button is clicked rather than calling accept, so its enabled state is what counts
        // here.
        ASSERT_TRUE(formtest::okEnabled(d));
        uitest::buttonNamed(d, QStringLiteral("OK"))->click();
    };
    // The kept values are the last ones accepted: 10000 columns, start (39, 29) and end (40, 1).
    // Vertical Slices stays 1 because 0 was undone, and the padding stays 0.
    expectGrid(formtest::answerEach(step, [] { return SpriteSheetDialog(40, 30).ask(nullptr); }),
               {10000, 1, 0, 0, 39, 29, 40, 1});
}

}  // namespace
