// The palette part of the colour chooser: adding, picking, selecting, reordering and deleting
// swatches, and the gradient between two selected colours.
#include "interface/widgets/colorchooser.h"

#include "interface/widgets/styles.h"
#include "tarrowind_std_core/data/multidata.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

namespace {
// Red, green and blue equal once truncated to whole numbers; alpha ignored. Compared as floats
// so that colours stored outside the byte range (or NaN) need no integer conversion.
bool looselyEqual(const TWRGBColor& x, const TWRGBColor& y)
{
    return std::trunc(x.r) == std::trunc(y.r) && std::trunc(x.g) == std::trunc(y.g) &&
           std::trunc(x.b) == std::trunc(y.b);
}

// Adds v only when absent, so the list stays free of duplicates and keeps the order in which
// indices were first added; the selection relies on that order.
void appendUnique(TWArray<int>& list, int v)
{
    if (list.indexOf(v) < 0)
        list.append(v);
}
}  // namespace

// The menu is parented to the chooser. palettePress sets which actions are visible before each
// popup, and menuTriggered tells the actions apart by pointer.
void qtColorChooser::setUpPaletteMenu()
{
    contextMenu = new QMenu(this);
    contextMenu->setStyleSheet(menuStyleSheet());
    deleteAction = contextMenu->addAction(tr("Delete selected colours"));
    gradientAction = contextMenu->addAction(tr("Make gradient between the two colours"));
    connect(contextMenu, &QMenu::triggered, this, &qtColorChooser::menuTriggered);
}

void qtColorChooser::setPalette(const TWArray<TWRGBColor>& colours)
{
    palette = colours;
    // The selection is cleared first, so the clamp below only has to cut the palette to
    // maxPaletteIndex + 1 entries.
    selection = TWArray<int>();
    clampPaletteSelection();
    emit paletteChanged();
    update();
}

void qtColorChooser::addPaletteColor(const TWRGBColor& c)
{
    selection = TWArray<int>();
    if (palette.indexOf(c) < 0)
        palette.append(c);
    // The selection was emptied above, so the next paint's syncPaletteSelection selects only this
    // colour's swatch. On a palette already at its limit, the entry appended above falls to the
    // clamp below, but the colour still becomes current.
    setColor(c, false);
    clampPaletteSelection();
    emit paletteChanged();
    update();
}

TWArray<TWRGBColor> qtColorChooser::selectedPaletteColors() const
{
    TWArray<TWRGBColor> out;
    for (int i = 0; i < selection.count(); ++i) {
        const int index = *selection.at(i);
        // Indices outside the palette are skipped, so the result can be shorter than the
        // selection.
        if (index >= 0 && index < palette.count())
            out.append(*palette.at(index));
    }
    return out;
}

int qtColorChooser::paletteIndexOf(const TWRGBColor& c) const
{
    for (int i = 0; i < palette.count(); ++i) {
        if (looselyEqual(*palette.at(i), c))
            return i;
    }
    return -1;
}

void qtColorChooser::clampPaletteSelection()
{
    const int limit = maxPaletteIndex + 1;
    // Truncates in place by lowering the count: 130 entries become 128 when maxPaletteIndex is
    // 127.
    if (palette.count() > limit)
        palette.itemCount = limit;
    TWArray<int> kept;
    for (int i = 0; i < selection.count(); ++i) {
        if (*selection.at(i) <= maxPaletteIndex)
            kept.append(*selection.at(i));
    }
    selection = kept;
}

void qtColorChooser::syncPaletteSelection()
{
    // Indices left over from a palette that has since shrunk select nothing.
    TWArray<int> kept;
    for (int i = 0; i < selection.count(); ++i) {
        const int index = *selection.at(i);
        if (index >= 0 && index < palette.count())
            kept.append(index);
    }
    selection = kept;
    // The current colour's swatch is always selected; a colour outside the palette selects
    // nothing.
    const int current = paletteIndexOf(color);
    // The current colour's index goes last in selection order, so after a Shift or Control click
    // the clicked swatch follows the swatches that were kept.
    if (current < 0)
        selection = TWArray<int>();
    else
        appendUnique(selection, current);
}

bool qtColorChooser::showGradationDialog(const TWArray<TWRGBColor>& twoColours)
{
    MultiData steps("Gradation Steps");
    // The default is 3 and the allowed range is 3..32. The count includes both ends, so 3 gives
    // one colour in the middle.
    steps.setIntWithLimits(3, 3, 32);
    auto* form = new qtMultiDataWidget(this, {&steps});
    form->resize(form->sizeHint());
    const int result = runWidgetDialog("Palette Gradient", form, this);
    delete form;

    const MultiDataIntWithLimits* v = steps.asIntWithLimits();
    if (result != 1 || !v || twoColours.count() != 2)
        return false;
    const int n = v->value;
    if (n <= 2 || n > 32)
        return false;
    const TWRGBColor c0 = *twoColours.at(0);
    const TWRGBColor c1 = *twoColours.at(1);
    if (c0 == c1)
        return false;

    TWArray<TWRGBColor> list;
    list.append(c0);
    for (int i = 1; i <= n - 2; ++i) {
        // For n = 5, t is 0.25, 0.5 and 0.75, which gives three middle colours between c0 and c1.
        // The middle colours are opaque; the two ends keep their own alpha.
        const float t = float(i) / float(n - 1);
        list.append(TWRGBColor(c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t, c0.b + (c1.b - c0.b) * t, 255.0f));
    }
    list.append(c1);

    // K and P are exact-match positions. The gradient goes in at K when c0 comes first, and at P,
    // reversed, when c1 comes first. When either end is absent, it is appended at the end.
    const int K = palette.indexOf(c0);
    const int P = palette.indexOf(c1);
    int Q = palette.count();
    if (K >= 0 && K < P) {
        Q = K;
    } else if (P >= 0 && P < K) {
        // The gradient runs in the palette's direction.
        TWArray<TWRGBColor> reversed;
        for (int i = list.count() - 1; i >= 0; --i)
            reversed.append(*list.at(i));
        list = reversed;
        Q = P;
    }

    int i = 0;
    // Removes every entry equal to any gradient colour, the two ends included. Each removal before
    // Q moves Q down by one so it keeps its place. For example, [a, c0, b, c1] with Q = 1 becomes
    // [a, b], and the gradient then goes between a and b.
    while (i < palette.count()) {
        if (list.indexOf(*palette.at(i)) >= 0) {
            palette.removeAt(i);
            if (i < Q)
                --Q;
        } else {
            ++i;
        }
    }
    for (int k = 0; k < list.count(); ++k)
        palette.insertAt(Q + k, *list.at(k));

    // list.at(0) is whichever end now comes first in the palette. It becomes the current colour,
    // and both ends, Q and Q + n - 1, become selected.
    setColor(*list.at(0), false);
    selection = TWArray<int>();
    selection.append(Q);
    selection.append(Q + n - 1);
    clampPaletteSelection();
    emit paletteChanged();
    update();
    return true;
}

void qtColorChooser::menuTriggered(QAction* mAct)
{
    if (mAct == deleteAction && selection.count() > 0) {
        TWArray<TWRGBColor> kept;
        // Unselected entries keep their order. The current colour is unchanged, and the next paint
        // reselects it if it is still in the palette.
        for (int i = 0; i < palette.count(); ++i) {
            if (selection.indexOf(i) < 0)
                kept.append(*palette.at(i));
        }
        palette = kept;
        selection = TWArray<int>();
        emit paletteChanged();
        update();
    } else if (mAct == gradientAction && selection.count() == 2) {
        // The colours come in selection order, so the swatch selected first becomes c0.
        showGradationDialog(selectedPaletteColors());
    }
}

int qtColorChooser::swatchIndexAt(const QPoint& position) const
{
    // Rows laid out past the edge of a chooser too small for them cannot be seen or hit.
    if (!rect().contains(position))
        return -1;
    for (int i = 0; i < swatchRects.count(); ++i) {
        // swatchRects comes from the last paint, and its order is palette order, so i is a palette
        // index.
        if (swatchRects.at(i)->contains(position))
            return i;
    }
    return -1;
}

bool qtColorChooser::palettePress(QMouseEvent* event)
{
    const QPoint p = event->pos();
    if (addButtonRect.contains(p) && rect().contains(p)) {
        // The press ends here; a drag from the add button edits nothing.
        dragTarget = 2;
        announceEdit();
        // The edit is announced before addPaletteColor's silent setColor, so a receiver takes one
        // snapshot for the add.
        addPaletteColor(color);
        return true;
    }
    pressedSwatch = swatchIndexAt(p);
    // The rectangles can outnumber the entries after the palette shrinks but before the next
    // paint.
    if (pressedSwatch < 0 || pressedSwatch >= palette.count()) {
        pressedSwatch = -1;
        return false;
    }
    if (event->button() != Qt::RightButton) {
        const TWArray<int> previous = selection;
        setColor(*palette.at(pressedSwatch), true);
        const Qt::KeyboardModifiers mods = event->modifiers();
        // Only Shift alone or Control alone counts; with either one, the earlier selection is
        // merged back into the selection.
        if (mods == Qt::ShiftModifier || mods == Qt::ControlModifier) {
            for (int i = 0; i < previous.count(); ++i)
                appendUnique(selection, *previous.at(i));
        }
        // The next paint selects the clicked swatch after the kept ones.
        dragTarget = 2;
        return true;
    }
    // A right click only opens the menu. It returns false, so the rest of the press is still
    // handled.
    gradientAction->setVisible(selection.count() == 2);
    deleteAction->setVisible(true);
    contextMenu->popup(mapToGlobal(swatchRects.at(pressedSwatch)->center()));
    return false;
}

void qtColorChooser::paletteDragMove(const QPoint& position)
{
    const int j = swatchIndexAt(position);
    // Moves that stay on the same swatch, leave the swatches, or hit a stale index do nothing.
    if (j < 0 || j == pressedSwatch || j >= palette.count() || pressedSwatch >= palette.count())
        return;
    const int from = pressedSwatch;
    const TWRGBColor moved = *palette.at(from);
    palette.removeAt(from);
    palette.insertAt(j, moved);
    // Selected swatches keep their colours: indices between the two places shift by one.
    TWArray<int> remapped;
    for (int i = 0; i < selection.count(); ++i) {
        int k = *selection.at(i);
        if (k == from)
            continue;
        // For a move from 2 to 5, selected indices 3..5 become 2..4, and the moved swatch is added
        // last, at 5.
        if (from < j && k > from && k <= j)
            --k;
        else if (j < from && k >= j && k < from)
            ++k;
        appendUnique(remapped, k);
    }
    remapped.append(j);
    selection = remapped;
    // Further moves in the same drag start from the swatch's new place.
    pressedSwatch = j;
    update();
    emit paletteChanged();
}
