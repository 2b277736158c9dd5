/*
 * Drives GridAppearanceDialog::ask through formtest::answerEach: the step in runGrid records both
 * fields' text, types each row and text pair in order, then presses OK or Cancel, while the
 * preview callback collects every settings value it is handed. The first test checks the previews
 * and the returned settings; the second checks that OK is disabled for values outside each field's
 * limits.
 */
#include "interface/dialogs/gridappearancedialog.h"

#include "interface/dialogs/form_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

struct GridRun {
    std::vector<std::pair<int, const char*>> typed;  // row (0 spacing, 1 opacity), text
    bool ok = true;
    QStringList shown;
    std::vector<CanvasGridSettings> previews;
};

std::optional<CanvasGridSettings> runGrid(const CanvasGridSettings& current, GridRun& run)
{
    const auto step = [&run](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Grid appearance");
        // Read before typing, so shown holds what the dialog took from the current settings.
        for (size_t row : {0u, 1u}) {
            QLineEdit* field = formtest::fieldAt(d, row);
            ASSERT_TRUE(field);
            run.shown << field->text();
        }
        for (const auto& [row, text] : run.typed)
            formtest::type(formtest::fieldAt(d, size_t(row)), text);
        run.ok ? d->accept() : d->reject();
    };
    return formtest::answerEach(step, [&] {
        return GridAppearanceDialog(current).ask(nullptr,
                                                 [&run](const CanvasGridSettings& s) { run.previews.push_back(s); });
    });
}

// Spacing in cells (at least 1) and opacity in percent; every finished edit is previewed at once,
// OK gives the last one and Cancel none.
TEST(GridAppearanceDialog, EditsArePreviewedAndOkKeepsTheLast)
{
    GridRun run;
    run.typed = {{0, "4"}, {1, "25"}, {0, "7"}};
    // Opacity 0.5 shows as "50"; typing "4", "25" and "7" gives the previews {4, 0.5}, {4, 0.25}
    // and {7, 0.25}.
    const std::optional<CanvasGridSettings> chosen = runGrid(CanvasGridSettings{2, 0.5f}, run);
    EXPECT_EQ(run.shown, (QStringList{"2", "50"}));
    // The field that has the focus finishes its edit again as the dialog closes.
    ASSERT_GE(run.previews.size(), 3u);
    EXPECT_EQ(run.previews[0], (CanvasGridSettings{4, 0.5f}));
    EXPECT_EQ(run.previews[1], (CanvasGridSettings{4, 0.25f}));
    for (size_t i = 2; i < run.previews.size(); ++i)
        EXPECT_EQ(run.previews[i], (CanvasGridSettings{7, 0.25f}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (CanvasGridSettings{7, 0.25f}));

    GridRun cancelled;
    cancelled.typed = {{0, "3"}};
    cancelled.ok = false;
    // Cancel returns nothing even though the typed spacing was already previewed.
    EXPECT_FALSE(runGrid(CanvasGridSettings{2, 0.5f}, cancelled));
    ASSERT_FALSE(cancelled.previews.empty());
    EXPECT_EQ(cancelled.previews[0], (CanvasGridSettings{3, 0.5f}));
}

TEST(GridAppearanceDialog, OkIsRefusedOutsideTheLimits)
{
    struct Limit {
        size_t row;
        const char* text;
        bool acceptable;
    };
    // Spacing 0 is refused while 1 and 500 pass; opacity -1 and 101 are refused while 0 and 100
    // pass.
    const Limit limits[] = {{0, "0", false}, {0, "1", true},   {0, "500", true}, {1, "-1", false},
                            {1, "0", true},  {1, "100", true}, {1, "101", false}};
    const auto step = [&](QDialog* d) {
        for (const Limit& l : limits) {
            formtest::type(formtest::fieldAt(d, l.row), l.text);
            EXPECT_EQ(formtest::okEnabled(d), l.acceptable) << l.row << " " << l.text;
            // "1" is acceptable in both rows, so each case starts from a form whose OK is enabled.
            formtest::type(formtest::fieldAt(d, l.row), "1");
        }
        d->reject();
    };
    // The step always rejects, so ask must return nothing; an empty preview callback is passed.
    EXPECT_FALSE(
        formtest::answerEach(step, [] { return GridAppearanceDialog(CanvasGridSettings{}).ask(nullptr, {}); }));
}

}  // namespace
