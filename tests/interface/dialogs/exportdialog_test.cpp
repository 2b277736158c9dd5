/*
 * Drives ExportDialog::ask through formtest::answerEach, answering the size dialog it shows first
 * and the loop count form that may follow, then checks the choice it returns. The answer lambda in
 * runExport tells the two dialogs apart by type: a qtSizeDialog gets the typed width, the row and
 * OK or Cancel, and any other dialog is taken as the loop form. ExportRun carries both the answers
 * to give and what was seen, so each test fills in the answers, runs once and reads back the shown
 * row, the row labels, the loop text and the number of loop forms.
 */
#include "interface/dialogs/exportdialog.h"

#include "interface/dialogs/form_driver.h"
#include "interface/dialogs/sizedialog.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Only the middle row is animated, so only row 1 can bring up the loop form.
TWArray<ExportFormat> formats()
{
    TWArray<ExportFormat> rows;
    for (const char* label : {"PNG", "Animated GIF", "JPEG"}) {
        ExportFormat f;
        f.label = label;
        f.animated = std::string(label) == "Animated GIF";
        rows.append(f);
    }
    return rows;
}

struct ExportRun {
    // What to answer: the width typed (empty: leave it), the row, the loop count form.
    QString width;
    int row = -1;
    bool acceptSize = true;
    const char* loop = nullptr;  // typed into the loop form; nullptr cancels it
    // Seen.
    int shownRow = -1;
    QStringList labels;
    QString shownLoop;
    int forms = 0;
};

std::optional<ExportChoice> runExport(const ExportDialog& dialog, ExportRun& run)
{
    // Called once for each modal dialog that comes up; the size dialog's branch returns early, so
    // only the other dialog is counted in forms.
    const auto answer = [&run](QDialog* d) {
        if (auto* size = dynamic_cast<qtSizeDialog*>(d)) {
            ASSERT_EQ(size->comboBoxes.count(), 1);
            QComboBox* list = *size->comboBoxes.at(0);
            EXPECT_EQ(list->objectName(), "exportFormat");
            run.shownRow = list->currentIndex();
            for (int i = 0; i < list->count(); ++i)
                run.labels << list->itemText(i);
            // setText alone emits no textEdited, so the signal is emitted by hand to have the
            // dialog handle the width as a user's edit.
            if (!run.width.isEmpty()) {
                size->widthEdit->setText(run.width);
                emit size->widthEdit->textEdited(run.width);
            }
            if (run.row >= 0)
                list->setCurrentIndex(run.row);
            // Rejecting here makes ask return no choice, as the cancelled test checks.
            run.acceptSize ? d->accept() : d->reject();
            return;
        }
        ++run.forms;
        EXPECT_EQ(d->windowTitle(), "Animation Loop Count");
        QLineEdit* field = formtest::fieldAt(d, 0);
        ASSERT_TRUE(field);
        run.shownLoop = field->text();
        // A null loop answer cancels the form, which the cases expect to export once through with
        // a loop count of 1.
        if (run.loop) {
            formtest::type(field, run.loop);
            d->accept();
        } else {
            d->reject();
        }
    };
    return formtest::answerEach(answer, [&] { return dialog.ask(nullptr); });
}

// The size fields show the output size (document size x ratio); a typed width keeps the aspect
// and sets the ratio, so 32 x 24 at 4 typed to 64 wide is 64 x 48 at 2.
TEST(ExportDialog, SizeFormatAndLoopCountInTheirOrder)
{
    struct Case {
        const char* name;
        int row;
        const char* loop;  // answer of the loop form (nullptr: cancelled)
        int givenLoop;
        int expectLoop;
        int expectForms;
    };
    // clang-format off
    const Case cases[] = {
        {"a still row asks no loop count and keeps the one given", 2, "9", 7, 7, 0},
        {"an animated row asks it, showing the one given", 1, "5", 7, 5, 1},
        {"a cancelled loop form exports once through", 1, nullptr, 7, 1, 1},
        {"a loop count below 1 is offered as 1", 1, "3", 0, 3, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 32 x 24 document at ratio 4 shows 128 x 96; typing 64 wide keeps the aspect, giving 64
        // x 48 at ratio 2 whichever row is chosen.
        const ExportDialog dialog(formats(), 32, 24, 4.0f, false, 0, c.givenLoop);
        ExportRun run;
        run.width = "64";
        run.row = c.row;
        run.loop = c.loop;
        const std::optional<ExportChoice> choice = runExport(dialog, run);
        ASSERT_TRUE(choice);
        EXPECT_EQ(run.labels, (QStringList{"PNG", "Animated GIF", "JPEG"}));
        EXPECT_EQ(choice->width, 64);
        EXPECT_EQ(choice->height, 48);
        EXPECT_FLOAT_EQ(choice->pixelRatio, 2.0f);
        EXPECT_EQ(choice->row, c.row);
        EXPECT_EQ(choice->loopCount, c.expectLoop);
        EXPECT_EQ(run.forms, c.expectForms);
        if (c.expectForms) {
            // A given loop count of 0 is shown as "1".
            EXPECT_EQ(run.shownLoop, QString::number(std::max(1, c.givenLoop)));
        }
    }
}

TEST(ExportDialog, CancelledSizeDialogChoosesNothingAndAsksNoMore)
{
    // The preselected row 1 is still what the size dialog shows, and no loop form comes up despite
    // the answer "2", since cancelling the size dialog ends ask.
    const ExportDialog dialog(formats(), 10, 10, 1.0f, true, 1, 4);
    ExportRun run;
    run.acceptSize = false;
    run.loop = "2";
    EXPECT_FALSE(runExport(dialog, run));
    EXPECT_EQ(run.shownRow, 1);
    EXPECT_EQ(run.forms, 0);
}

TEST(ExportDialog, PreselectedRowOutsideTheTableIsRowZero)
{
    // Below the table, one past its end and far past it all show row 0; the size dialog is
    // cancelled because only the shown row matters here.
    for (int row : {-1, 3, 42}) {
        const ExportDialog dialog(formats(), 10, 10, 1.0f, false, row, 1);
        ExportRun run;
        run.acceptSize = false;
        runExport(dialog, run);
        EXPECT_EQ(run.shownRow, 0) << row;
    }
}

}  // namespace
