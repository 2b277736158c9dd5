/*
 * Exercises the palette part of qtColorChooser: how many rows the swatches take at several widths,
 * and how adding, capping at 128 entries, modifier clicks, gradients, dragging and deleting change
 * the palette, the selection and the emitted signals. The Chooser fixture sizes the widget, sets
 * the palette, paints it once so the swatch rectangles exist, and only then starts recording
 * signals. Each interaction is followed by a grab, because the selection is brought up to date by
 * the paint. Modal gradient dialogs are answered by a timer that is queued before the dialog
 * opens.
 */
#include "interface/widgets/colorchooser.h"

#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace colorchooserpalette_test {

namespace {

using uitest::SignalRecorder;

TWRGBColor rgb(float r, float g, float b)
{
    // Alpha is fixed at 255, so two colours from this helper differ only in their three channels.
    return TWRGBColor(r, g, b, 255.0f);
}

// Distinct colours, one per index.
TWArray<TWRGBColor> distinctColours(int n)
{
    TWArray<TWRGBColor> out;
    // The pair (i % 8, i / 8) is different for every i, so the colours never repeat; for example,
    // i = 9 gives (30, 15, 191).
    for (int i = 0; i < n; ++i)
        out.append(rgb(float(i % 8) * 30.0f, float(i / 8) * 15.0f, float(200 - i)));
    return out;
}

std::vector<int> selectionOf(const qtColorChooser& c)
{
    // Converted to std::vector so that gtest can compare and print it.
    return c.selection.toStdVector();
}

std::vector<TWRGBColor> paletteOf(const qtColorChooser& c)
{
    return c.palette.toStdVector();
}

// A chooser the size of the docked one, its palette laid out by a first paint.
struct Chooser {
    // No parent, so the widget is never shown inside a window; grab() alone drives its painting.
    qtColorChooser w{nullptr};
    SignalRecorder rec;
    explicit Chooser(const TWArray<TWRGBColor>& colours, int width = 200)
    {
        w.resize(width, 260);
        w.setPalette(colours);
        // This first paint fills swatchRects and addButtonRect, which swatch() and clickAdd()
        // read.
        w.grab();
        // Watching starts after setPalette, so the construction's own signals never appear in rec.
        rec.watch(&w, &qtColorChooser::paletteChanged, "palette");
        rec.watch(&w, &qtColorChooser::colorChanged, "color");
        rec.watch(&w, &qtColorChooser::editingStarted, "start");
    }
    // Valid only after a paint has laid out at least i + 1 swatches.
    QPoint swatch(int i) const { return w.swatchRects.at(i)->center(); }
    // A click, then a paint as the screen would show it (the selection follows the paint).
    void click(int i, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        uitest::press(&w, swatch(i), button, mods);
        uitest::release(&w, swatch(i), button, mods);
        w.grab();
    }
    void clickAdd()
    {
        const QPoint p = w.addButtonRect.center();
        uitest::press(&w, p);
        uitest::release(&w, p);
        w.grab();
    }
};

// Answers the next gradient dialog: steps typed into the form, then OK (or Cancel).
void answerGradientDialog(int steps, bool ok = true)
{
    // A zero-delay single shot runs inside the modal dialog's event loop, so this must be called
    // before the call that opens the dialog. An ASSERT failure here leaves only the lambda, not
    // the test.
    QTimer::singleShot(0, [steps, ok]() {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        QLineEdit* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setText(QString::number(steps));
        // setText does not emit editingFinished, so it is emitted by hand so the form takes in the
        // typed step count.
        emit field->editingFinished();
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            // The buttons are matched by their visible text, so this depends on the dialog's
            // button labels.
            if (b->text() == (ok ? "OK" : "Cancel")) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button to answer the dialog";
    });
}

TEST(ColorChooserPalette, RowCountAndSwatchLayout)
{
    struct {
        int width;
        int colours;
        int rows;
    } rows[] = {
        {200, 3, 1},                               // columns = (200 - 10 + 3) / 18 = 10
        {200, 9, 1},                               // add button + 9 swatches fill one row
        {200, 10, 2}, {200, 128, 13}, {60, 3, 2},  // 2 columns
        {20, 3, 4},                                // narrower than two cells: one column, no division by zero
        {0, 3, 4},
    };
    for (auto r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " wide, " + std::to_string(r.colours));
        Chooser c(distinctColours(r.colours), r.width);
        EXPECT_EQ(c.w.paletteRowCount(), r.rows);
        // At widths 20 and 0 only the row count is checked; the geometry checks below are skipped.
        if (r.width < 40)
            continue;
        // Asserted so that the loop below never indexes past swatchRects.
        ASSERT_EQ(c.w.swatchRects.count(), r.colours);
        // The painted layout agrees with the count: as many distinct rows as counted.
        std::vector<int> tops = {c.w.addButtonRect.top()};
        for (int i = 0; i < r.colours; ++i) {
            const QRect s = *c.w.swatchRects.at(i);
            EXPECT_EQ(s.size(), QSize(15, 15));
            // QRect::right() is left + width - 1, so this keeps each swatch inside a 5-pixel right
            // margin.
            EXPECT_LE(s.right(), r.width - 5 - 1);
            // Counting tops that change relies on the swatch rectangles being stored in row order.
            if (s.top() != tops.back())
                tops.push_back(s.top());
        }
        EXPECT_EQ(int(tops.size()), r.rows);
        // Cells 18 apart, the first swatch right after the add button.
        EXPECT_EQ(c.w.swatchRects.at(0)->left(), c.w.addButtonRect.left() + 18);
    }
}

TEST(ColorChooserPalette, Edits)
{
    const TWRGBColor black = rgb(0, 0, 0), white = rgb(255, 255, 255);
    const TWRGBColor a = rgb(200, 10, 10), b = rgb(10, 200, 10);

    struct Case {
        const char* name;
        // Each case builds its own Chooser, so no state carries from one case to the next.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"adding the current colour twice keeps one entry, reports both",
         [&] {
             Chooser c(TWArray<TWRGBColor>{});
             c.w.setColor(a, false);
             c.clickAdd();
             c.clickAdd();
             EXPECT_EQ(paletteOf(c.w), (std::vector<TWRGBColor>{a}));
             // Each click on the add button emits editingStarted and then paletteChanged, even
             // when the colour is already in the palette.
             EXPECT_EQ(c.rec.joined(), "start palette start palette");
             // Index 0 is selected because the current colour a matches that entry.
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{0}));
         }},
        {"a 129th colour is cut off; nothing is selected",
         [&] {
             Chooser c(distinctColours(128));
             const TWRGBColor extra = rgb(1, 2, 3);
             c.w.addPaletteColor(extra);
             c.w.grab();
             EXPECT_EQ(c.w.palette.count(), 128);
             EXPECT_EQ(c.w.color, extra);
             EXPECT_TRUE(selectionOf(c.w).empty());
             // Adding through addPaletteColor emits only paletteChanged: no editingStarted, and no
             // colorChanged even though the current colour became extra.
             EXPECT_EQ(c.rec.joined(), "palette");
         }},
        {"setPalette cuts to 128 and keeps the colour",
         [&] {
             Chooser c(distinctColours(3));
             c.w.setColor(a, false);
             // 140 colours in, and only the first 128 are kept.
             c.w.setPalette(distinctColours(140));
             EXPECT_EQ(c.w.palette.count(), 128);
             EXPECT_EQ(c.w.color, a);
         }},
        {"plain click selects one; Shift and Control extend in click order",
         [&] {
             Chooser c(distinctColours(8));
             c.click(2);
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{2}));
             EXPECT_EQ(c.w.color, *c.w.palette.at(2));
             // A Shift-click appends to the selection, and a Control-click does the same.
             c.click(5, Qt::ShiftModifier);
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{2, 5}));
             const TWArray<TWRGBColor> sel = c.w.selectedPaletteColors();
             ASSERT_EQ(sel.count(), 2);
             EXPECT_EQ(*sel.at(0), *c.w.palette.at(2));
             EXPECT_EQ(*sel.at(1), *c.w.palette.at(5));
             c.click(1, Qt::ControlModifier);
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{2, 5, 1}));
             c.click(5, Qt::ShiftModifier);  // already selected: no duplicate
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{2, 5, 1}));
             // A plain click replaces the whole selection.
             c.click(3);
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{3}));
         }},
        {"a current colour outside the palette clears the selection; loose match selects",
         [&] {
             Chooser c(TWArray<TWRGBColor>(std::vector<TWRGBColor>{a, b}));
             c.click(0);
             c.click(1, Qt::ShiftModifier);
             // (1, 1, 1) matches no entry, so the next paint empties the selection.
             c.w.setColor(rgb(1, 1, 1), false);
             c.w.grab();
             EXPECT_TRUE(selectionOf(c.w).empty());
             // Truncated channels equal, alpha ignored.
             c.w.setColor(TWRGBColor(10.7f, 200.2f, 10.9f, 3.0f), false);
             c.w.grab();
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{1}));
         }},
        {"gradient of 5 between black and white at the front",
         [&] {
             Chooser c(TWArray<TWRGBColor>(std::vector<TWRGBColor>{black, white, a, b}));
             c.click(0);
             c.click(1, Qt::ShiftModifier);
             answerGradientDialog(5);
             // Five steps include both ends, so each step is 255 / 4 = 63.75. The three inner
             // colours go right after black, which pushes white to index 4.
             EXPECT_TRUE(c.w.showGradationDialog(c.w.selectedPaletteColors()));
             EXPECT_EQ(paletteOf(c.w),
                       (std::vector<TWRGBColor>{black, rgb(63.75f, 63.75f, 63.75f), rgb(127.5f, 127.5f, 127.5f),
                                                rgb(191.25f, 191.25f, 191.25f), white, a, b}));
             // Only the two ends stay selected, and the current colour becomes the first one,
             // black.
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{0, 4}));
             EXPECT_EQ(c.w.color, black);
         }},
        {"gradient from white to black in palette order",
         [&] {
             Chooser c(TWArray<TWRGBColor>(std::vector<TWRGBColor>{white, black, a, b}));
             c.click(0);
             c.click(1, Qt::ShiftModifier);
             answerGradientDialog(5);
             EXPECT_TRUE(c.w.showGradationDialog(c.w.selectedPaletteColors()));
             EXPECT_EQ(paletteOf(c.w),
                       (std::vector<TWRGBColor>{white, rgb(191.25f, 191.25f, 191.25f), rgb(127.5f, 127.5f, 127.5f),
                                                rgb(63.75f, 63.75f, 63.75f), black, a, b}));
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{0, 4}));
             EXPECT_EQ(c.w.color, white);
         }},
        {"selected back to front: the gradient still runs in palette order",
         [&] {
             Chooser c(TWArray<TWRGBColor>(std::vector<TWRGBColor>{a, white, b, black}));
             // Selecting in the order 3 then 1 makes selectedPaletteColors return black before
             // white.
             c.click(3);
             c.click(1, Qt::ShiftModifier);
             answerGradientDialog(3);
             EXPECT_TRUE(c.w.showGradationDialog(c.w.selectedPaletteColors()));
             // c0 black (3) after c1 white (1): reversed, inserted where white stood, the
             // entries between them move behind it.
             EXPECT_EQ(paletteOf(c.w), (std::vector<TWRGBColor>{a, white, rgb(127.5f, 127.5f, 127.5f), black, b}));
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{1, 3}));
             // The current colour is the end that comes first in the palette, white at index 1,
             // not the first one selected.
             EXPECT_EQ(c.w.color, white);
         }},
        {"gradient through the context menu; Cancel changes nothing",
         [&] {
             Chooser c(TWArray<TWRGBColor>(std::vector<TWRGBColor>{black, white, a}));
             c.click(0);
             c.click(2, Qt::ShiftModifier);
             // A right-click on a selected swatch opens contextMenu with actions that depend on
             // how many swatches are selected.
             uitest::press(&c.w, c.swatch(2), Qt::RightButton);
             uitest::release(&c.w, c.swatch(2), Qt::RightButton);
             EXPECT_TRUE(c.w.gradientAction->isVisible());
             EXPECT_TRUE(c.w.deleteAction->isVisible());
             // The menu is hidden so that it is not left open while the modal dialog runs.
             c.w.contextMenu->hide();
             answerGradientDialog(4, false);
             // Cleared so that only signals from the cancelled gradient would show up.
             c.rec.clear();
             c.w.gradientAction->trigger();
             EXPECT_EQ(c.w.palette.count(), 3);
             EXPECT_EQ(c.rec.joined(), "");
             // Four steps from black to a put two colours between them, so the palette grows from
             // 3 to 5 entries.
             answerGradientDialog(4);
             c.w.gradientAction->trigger();
             EXPECT_EQ(c.w.palette.count(), 5);  // black, two steps, a; white stays after
             EXPECT_EQ(*c.w.palette.at(4), white);
             // With one selected the menu offers no gradient.
             c.click(1);
             uitest::press(&c.w, c.swatch(1), Qt::RightButton);
             uitest::release(&c.w, c.swatch(1), Qt::RightButton);
             EXPECT_FALSE(c.w.gradientAction->isVisible());
             c.w.contextMenu->hide();
         }},
        {"equal colours and a single colour make no gradient",
         [&] {
             Chooser c(TWArray<TWRGBColor>(std::vector<TWRGBColor>{a, b}));
             answerGradientDialog(5);
             // Two equal ends or one colour make showGradationDialog return false, and the palette
             // stays at its 2 entries.
             EXPECT_FALSE(c.w.showGradationDialog(TWArray<TWRGBColor>(std::vector<TWRGBColor>{a, a})));
             answerGradientDialog(5);
             EXPECT_FALSE(c.w.showGradationDialog(TWArray<TWRGBColor>(std::vector<TWRGBColor>{a})));
             EXPECT_EQ(c.w.palette.count(), 2);
         }},
        {"drag of swatch 0 onto swatch 3, one step per swatch",
         [&] {
             const TWArray<TWRGBColor> p = distinctColours(6);
             Chooser c(p);
             uitest::press(&c.w, c.swatch(0));
             // Cleared after the press, so only the moves and the release are recorded.
             c.rec.clear();
             for (int i = 1; i <= 3; ++i)
                 uitest::move(&c.w, c.swatch(i), Qt::LeftButton);
             uitest::release(&c.w, c.swatch(3));
             EXPECT_EQ(paletteOf(c.w),
                       (std::vector<TWRGBColor>{*p.at(1), *p.at(2), *p.at(3), *p.at(0), *p.at(4), *p.at(5)}));
             // One paletteChanged per swatch crossed: three moves over swatches 1 to 3 give three
             // signals, with the dragged colour moving one place each time.
             EXPECT_EQ(c.rec.joined(), "palette palette palette");
             c.w.grab();
             // The dragged colour stays current, so after the paint its new index 3 is the
             // selection.
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{3}));
         }},
        {"dragging keeps the other selected swatches on their colours",
         [&] {
             const TWArray<TWRGBColor> p = distinctColours(6);
             Chooser c(p);
             c.click(2);
             // A Shift-press adds swatch 0 to the selection {2} before the drag begins.
             uitest::press(&c.w, c.swatch(0), Qt::LeftButton, Qt::ShiftModifier);
             uitest::move(&c.w, c.swatch(4), Qt::LeftButton, Qt::ShiftModifier);
             uitest::release(&c.w, c.swatch(4));
             c.w.grab();
             // Colour 2 now stands at 1.
             EXPECT_EQ(*c.w.palette.at(1), *p.at(2));
             // Moving colour 0 to index 4 shifts colours 1 to 4 down by one, and the selection
             // follows the colours to {1, 4}.
             EXPECT_EQ(selectionOf(c.w), (std::vector<int>{1, 4}));
         }},
        {"delete with nothing selected does nothing",
         [&] {
             Chooser c(distinctColours(4));
             // A colour outside the palette, painted so that the selection is empty before the
             // delete.
             c.w.setColor(rgb(1, 2, 3), false);
             c.w.grab();
             c.rec.clear();
             // The slot is called directly with the action, with no menu involved.
             c.w.menuTriggered(c.w.deleteAction);
             EXPECT_EQ(c.w.palette.count(), 4);
             EXPECT_EQ(c.rec.joined(), "");
         }},
        {"delete removes the selected swatches",
         [&] {
             const TWArray<TWRGBColor> p = distinctColours(5);
             Chooser c(p);
             c.click(1);
             c.click(3, Qt::ShiftModifier);
             c.rec.clear();
             c.w.deleteAction->trigger();
             EXPECT_EQ(paletteOf(c.w), (std::vector<TWRGBColor>{*p.at(0), *p.at(2), *p.at(4)}));
             // Deleting two swatches emits a single paletteChanged.
             EXPECT_EQ(c.rec.joined(), "palette");
             c.w.grab();
             EXPECT_TRUE(selectionOf(c.w).empty());  // the current colour went with swatch 3
             EXPECT_EQ(c.w.color, *p.at(3));
         }},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the name of the case that caused them.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

}  // namespace

}  // namespace colorchooserpalette_test
