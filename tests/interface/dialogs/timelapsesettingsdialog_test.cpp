/*
 * Drives TimelapseSettingsDialog: answer opens it through ask with the given settings and records
 * what it shows before any edit. It then runs an optional edit and accepts or rejects. The
 * recorded values are the current index of the lists at rows 0, 2 and 3 and the text of the
 * quality field at row 1. same compares four fields of TimelapseSettings. The cases show how
 * out-of-range settings are brought into the lists and the quality range.
 */
#include "interface/dialogs/timelapsesettingsdialog.h"

#include "interface/dialogs/form_driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// rows holds list indices in the order format, speed, bounds; quality is the field's text.
struct Shown {
    std::vector<int> rows;  // format, speed, bounds
    QString quality;
};

// Rows of the form: 0 format, 1 quality, 2 speed, 3 bounds.
std::optional<TimelapseSettings> answer(const TimelapseSettings& current, Shown& shown,
                                        const std::function<void(QDialog*)>& edit, bool ok = true)
{
    const auto step = [&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Time-Lapse Settings");
        // Row 1 is left out because it holds the quality text field, not a list.
        for (size_t row : {0u, 2u, 3u}) {
            QComboBox* list = formtest::listAt(d, row);
            ASSERT_TRUE(list) << row;
            shown.rows.push_back(list->currentIndex());
        }
        ASSERT_TRUE(formtest::fieldAt(d, 1));
        shown.quality = formtest::fieldAt(d, 1)->text();
        if (edit)
            edit(d);
        ok ? d->accept() : d->reject();
    };
    return formtest::answerEach(step, [&] { return TimelapseSettingsDialog(current).ask(nullptr); });
}

// Only the file type row, quality, speed row and crop flag are compared.
bool same(const TimelapseSettings& a, const TimelapseSettings& b)
{
    return a.fileTypeRow == b.fileTypeRow && a.qualityPercent == b.qualityPercent && a.speedRow == b.speedRow &&
           a.cropToWindow == b.cropToWindow;
}

// The settings given are shown (brought within the tables) and come back as they are when
// nothing is changed; each changed row reaches its field; Cancel gives nothing.
TEST(TimelapseSettingsDialog, ShowsTheSettingsAndGivesTheChosenOnes)
{
    // The settings passed in, the indices and quality text expected on screen, and the settings
    // expected back from a plain OK.
    struct Case {
        TimelapseSettings given;
        std::vector<int> rows;
        const char* quality;
        TimelapseSettings back;
    };
    // clang-format off
    const Case cases[] = {
        {{2, 40, 5, false}, {2, 5, 1}, "40", {2, 40, 5, false}},
        {{0, 100, 0, true}, {0, 0, 0}, "100", {0, 100, 0, true}},
        {{9, 0, -4, true}, {2, 0, 0}, "1", {2, 1, 0, true}},
        {{-1, 250, 42, false}, {0, 6, 1}, "100", {0, 100, 6, false}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh Shown for each case, since answer appends to rows.
        Shown shown;
        const std::optional<TimelapseSettings> back = answer(c.given, shown, {});
        EXPECT_EQ(shown.rows, c.rows);
        EXPECT_EQ(shown.quality, c.quality);
        ASSERT_TRUE(back);
        // The file type row identifies the failing case.
        EXPECT_TRUE(same(*back, c.back)) << c.given.fileTypeRow;
    }

    // This Shown is reused for the cancel call below, where its contents go unchecked.
    Shown shown;
    // The defaults are edited to format row 1, quality 59, speed row 4 and bounds row 1. Bounds
    // row 1 comes back as cropToWindow false, matching the cases above, where true shows as row 0.
    const std::optional<TimelapseSettings> edited = answer(TimelapseSettings{}, shown, [](QDialog* d) {
        formtest::pick(formtest::listAt(d, 0), 1);
        formtest::type(formtest::fieldAt(d, 1), "59");
        formtest::pick(formtest::listAt(d, 2), 4);
        formtest::pick(formtest::listAt(d, 3), 1);
    });
    ASSERT_TRUE(edited);
    EXPECT_TRUE(same(*edited, TimelapseSettings{1, 59, 4, false}));

    // Rejecting after a change gives no settings.
    EXPECT_FALSE(answer(
        TimelapseSettings{}, shown, [](QDialog* d) { formtest::pick(formtest::listAt(d, 0), 2); }, false));
}

}  // namespace
