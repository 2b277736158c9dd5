/*
 * Edits a list of colours shown as swatch buttons, kept in parallel arrays: a swatch and a colour
 * per entry, plus a second swatch and colour per entry in pairs mode. Every edit keeps these
 * arrays the same length and order. Entries come from a colour-list parameter or a plain array.
 * Edits come from the floating chooser's three callbacks, the add and menu buttons, imports from
 * the document palette or a file, and drag reordering. Each edit holds a beginEdit handle, writes
 * back through writeParameter and emits colorsChanged. layoutToWidth flows the buttons and
 * swatches into rows, and the selector image marks activeIndex.
 */
#include "interface/widgets/effectwidgetcolorlist.h"

#include "core/effectcolor.h"
#include "document/palette.h"
#include "interface/widgets/chosenpicture.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/qtimage.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/data/twcheck.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPolygon>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// This is the colour of an entry added with no colour to copy. Alpha 255 matches the opaque
// colours the chooser writes.
const TWRGBColor kOpaqueBlack(0.0f, 0.0f, 0.0f, 255.0f);

// A linear search with ==, which compares addresses for the pointer arrays. Returns -1 when the
// item is absent.
template <typename T>
int indexOf(const TWArray<T>& array, const T& item)
{
    for (int i = 0; i < array.count(); ++i)
        if (*array.at(i) == item)
            return i;
    return -1;
}

// The item is copied before removeAt, so nothing refers into the array while it changes. `to`
// counts in the shortened array: moving index 1 to 3 in [a,b,c,d] gives [a,c,d] and then
// [a,c,d,b].
template <typename T>
void moveItem(TWArray<T>& array, int from, int to)
{
    const T item = *array.at(from);
    array.removeAt(from);
    array.insertAt(to, item);
}

}  // namespace

// Moving every array the same way keeps swatch i showing colour i. The second arrays are used only
// in pairs mode.
void qtEffectWidgetColorList::moveEntry(int from, int to)
{
    moveItem(swatches, from, to);
    moveItem(firstColors, from, to);
    if (pairs) {
        moveItem(secondSwatches, from, to);
        moveItem(secondColors, from, to);
    }
}

qtEffectWidgetColorList::qtEffectWidgetColorList(QWidget* parent, TWParameter* colours,
                                                 DocumentPaletteSource documentPalette)
    : qtEffectWidget(parent, colours), documentPalette(std::move(documentPalette))
{
    TW_CHECK(colours != nullptr);
    const ColorListData& data = colours->getColorList();
    // Pairs mode comes only from the parameter's UI hint. It decides the masks, the second arrays
    // and the interleaved layout that colors() writes.
    pairs = colours->uiHint == PARAM_HINT_COLOR_PAIRS;
    // An initialCount of 1 or less leaves minimumCount as it was.
    if (data.initialCount > 1)
        minimumCount = data.initialCount;
    setUp(data.resizable);
    const std::size_t n = data.colors.size();
    if (pairs) {
        // An odd last colour has no partner and is dropped at the next write.
        for (std::size_t i = 0; i + 1 < n; i += 2)
            addColor(effectColorFromUnit(data.colors[i]), -1, effectColorFromUnit(data.colors[i + 1]));
    } else {
        // The colour is passed twice, but addColor stores the second one only in pairs mode.
        for (std::size_t i = 0; i < n; ++i)
            addColor(effectColorFromUnit(data.colors[i]), -1, effectColorFromUnit(data.colors[i]));
    }
    finishSetUp();
}

qtEffectWidgetColorList::qtEffectWidgetColorList(QWidget* parent, const TWArray<TWRGBColor>* colours,
                                                 DocumentPaletteSource documentPalette, bool buttons)
    : qtEffectWidget(parent), documentPalette(std::move(documentPalette))
{
    // buttons decides whether the add and menu buttons and the menu exist. A null colours leaves
    // the list empty.
    setUp(buttons);
    if (colours) {
        for (int i = 0; i < colours->count(); ++i)
            addColor(*colours->at(i), -1, *colours->at(i));
    }
    finishSetUp();
}

void qtEffectWidgetColorList::setUp(bool buttons)
{
    registerColorMetaTypes();
    // Without buttons, addButton, menuButton and menu are not created here. The null checks in
    // layoutToWidth, colorClicked and menuButtonClicked cover that case.
    if (buttons) {
        addButton = new qtImageButton(this, ":/img/button_add_color_up.png", ":/img/button_add_color_down.png", nullptr,
                                      qtImageButton::Push);
        connect(addButton, &qtImageButton::buttonClicked, this, &qtEffectWidgetColorList::addColorButtonClicked);
        menuButton = new qtImageButton(this, ":/img/button_menu_color_up.png", ":/img/button_menu_color_down.png",
                                       nullptr, qtImageButton::Push);
        connect(menuButton, &qtImageButton::buttonClicked, this, &qtEffectWidgetColorList::menuButtonClicked);
        menu = new QMenu(this);
        menu->setStyleSheet(menuStyleSheet());
        addAction = menu->addAction(tr("Add Color"));
        deleteAction = menu->addAction(tr("Delete Color"));
        clearAction = menu->addAction(tr("Clear Colors"));
        documentPaletteAction = menu->addAction(tr("Add Document Palette"));
        importAction = menu->addAction(tr("Import Palette\u2026"));
        connect(menu, &QMenu::triggered, this, &qtEffectWidgetColorList::menuActionTriggered);
    }
    // Made before any swatch, so the swatches are drawn over it and it frames the active one
    // from behind.
    selector = new qtImage(this);
    selector->image = new QImage(":/img/button_color_selector.png");
    selector->ownsImage = true;
    selector->halfSize = true;
    selector->setStyleSheet("background:transparent;");
    // The widget is half the image size in each direction, to match halfSize.
    selector->setFixedSize(selector->image->width() / 2, selector->image->height() / 2);
}

void qtEffectWidgetColorList::finishSetUp()
{
    // The first entry starts active. With no entries, repositionActiveIndicator hides the
    // selector.
    activeIndex = 0;
    repositionActiveIndicator();
}

qtImageButton* qtEffectWidgetColorList::makeSwatch()
{
    auto* swatch = new qtImageButton(this, ":/img/button_color_blank.png", ":/img/button_color_blank.png", nullptr,
                                     qtImageButton::Push);
    connect(swatch, &qtImageButton::buttonClicked, this, &qtEffectWidgetColorList::colorClicked);
    connect(swatch, &qtImageButton::buttonPressed, this, &qtEffectWidgetColorList::colorPressed);
    return swatch;
}

bool qtEffectWidgetColorList::addColor(const TWRGBColor& first, int index, const TWRGBColor& second)
{
    // A maximumCount of zero or less means no limit. A full list creates nothing and returns
    // false, and callers stop on that.
    if (maximumCount > 0 && swatches.count() >= maximumCount)
        return false;
    if (pairs)
        reportDiagnosticFormat("addColor second %f %f %f\n", double(second.r), double(second.g), double(second.b));

    qtImageButton* swatch = makeSwatch();
    qtImageButton* secondSwatch = pairs ? makeSwatch() : nullptr;
    // Any index outside 0..count-1, including -1, appends the entry.
    if (index >= 0 && index < swatches.count()) {
        swatches.insertAt(index, swatch);
        firstColors.insertAt(index, first);
        if (pairs) {
            secondSwatches.insertAt(index, secondSwatch);
            secondColors.insertAt(index, second);
        }
    } else {
        swatches.append(swatch);
        firstColors.append(first);
        if (pairs) {
            secondSwatches.append(secondSwatch);
            secondColors.append(second);
        }
    }
    // A child created after its parent is shown stays hidden until show() is called.
    swatch->show();
    if (pairs) {
        // The first colour fills the upper-left half, the second the lower-right half, 2 px
        // apart along the diagonal.
        const int w = swatch->width();
        const int h = swatch->height();
        // For a 40 x 40 swatch, the masks are the triangle (0,0),(38,0),(0,38) and the triangle
        // (40,2),(2,40),(40,40). Both swatches sit at the same place, which layoutToWidth keeps,
        // so together they read as one split square.
        swatch->setMask(QRegion(QPolygon({QPoint(0, 0), QPoint(w - 2, 0), QPoint(0, h - 2)})));
        secondSwatch->setMask(QRegion(QPolygon({QPoint(w, 2), QPoint(2, h), QPoint(w, h)})));
        secondSwatch->show();
    }
    // Repainting is what tints the new swatch with its colour, in paintEvent.
    update();
    return true;
}

// An out-of-range index, such as -1 when nothing is active, appends black. Otherwise the entry's
// first colour is copied, into both halves in pairs mode, and placed right after the original. For
// example, index 1 of 3 is appended at 3, moved to 2, and 2 is returned. A full list returns -1.
int qtEffectWidgetColorList::duplicateColor(int index)
{
    if (index < 0 || index >= firstColors.count()) {
        if (!addColor(kOpaqueBlack, -1, kOpaqueBlack))
            return -1;
        return firstColors.count() - 1;
    }
    const TWRGBColor c = *firstColors.at(index);
    if (!addColor(c, -1, c))
        return -1;
    moveEntry(swatches.count() - 1, index + 1);
    return index + 1;
}

void qtEffectWidgetColorList::deleteColor(int index)
{
    if (index < 0 || index >= swatches.count())
        return;
    qtImageButton* swatch = *swatches.at(index);
    // Clearing lastClickedSwatch keeps colorChosen from comparing against a deleted button.
    // activeIndex is left to the callers.
    if (lastClickedSwatch == swatch)
        lastClickedSwatch = nullptr;
    swatches.removeAt(index);
    firstColors.removeAt(index);
    delete swatch;
    if (pairs && index < secondSwatches.count()) {
        qtImageButton* second = *secondSwatches.at(index);
        if (lastClickedSwatch == second)
            lastClickedSwatch = nullptr;
        secondSwatches.removeAt(index);
        secondColors.removeAt(index);
        delete second;
    }
}

TWArray<TWRGBColor> qtEffectWidgetColorList::colors() const
{
    // In pairs mode the colours are interleaved as first0, second0, first1, and so on, the same
    // order the parameter constructor reads in twos.
    if (!pairs)
        return firstColors;
    TWArray<TWRGBColor> out;
    for (int i = 0; i < firstColors.count(); ++i) {
        out.append(*firstColors.at(i));
        out.append(*secondColors.at(i));
    }
    return out;
}

void qtEffectWidgetColorList::writeParameter()
{
    if (!parameter || parameter->getType() != TYPE_COLOR_LIST)
        return;
    const TWArray<TWRGBColor> all = colors();
    std::vector<ColorRGBAd> out;
    out.reserve(std::size_t(all.count()));
    for (int i = 0; i < all.count(); ++i) {
        const TWRGBColor& c = *all.at(i);
        // Colours are held in 0..255 and the parameter takes 0..1, so 255 becomes 1.0 and 128
        // becomes about 0.502.
        out.push_back(ColorRGBAd{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0});
    }
    parameter->setColorList(out);
}

void qtEffectWidgetColorList::layoutToWidth(int width)
{
    setFixedWidth(width);
    // The buttons come first in the flow, then the first swatches. Second swatches are not in the
    // flow; they are put on their partners afterwards.
    TWArray<QWidget*> flow;
    if (addButton)
        flow.append(addButton);
    if (menuButton)
        flow.append(menuButton);
    for (int i = 0; i < swatches.count(); ++i)
        flow.append(*swatches.at(i));

    int x = margin;
    int y = margin;
    for (int i = 0; i < flow.count(); ++i) {
        QWidget* w = *flow.at(i);
        // A widget wider than the whole row still starts the row it cannot fit in.
        if (width - margin < x + w->width() && x > margin) {
            x = margin;
            y += w->height() + spacing;
        }
        w->move(x, y);
        x += w->width() + spacing;
        // The last widget's height closes the final row, so the fixed height is y + margin. An
        // empty flow is 2 * margin high.
        if (i == flow.count() - 1)
            y += w->height();
    }
    for (int i = 0; i < secondSwatches.count() && i < swatches.count(); ++i)
        (*secondSwatches.at(i))->move((*swatches.at(i))->pos());
    setFixedHeight(y + margin);
    repositionActiveIndicator();
}

void qtEffectWidgetColorList::repositionActiveIndicator()
{
    if (activeIndex >= 0 && activeIndex < swatches.count()) {
        const QPoint p = (*swatches.at(activeIndex))->pos();
        // The selector is moved margin up and left of the swatch. It is created before the
        // swatches, so it frames them from behind.
        selector->move(p.x() - margin, p.y() - margin);
        selector->show();
    } else {
        selector->hide();
    }
}

void qtEffectWidgetColorList::paintEvent(QPaintEvent* event)
{
    // Swatches are white shapes: each paint of the list gives them their entry's colour (only
    // swatches whose entry changed are redone).
    auto tint = [](qtImageButton* swatch, const TWRGBColor& c) {
        tintButtonImages(swatch, truncToByte(c.r), truncToByte(c.g), truncToByte(c.b));
    };
    for (int i = 0; i < swatches.count(); ++i) {
        tint(*swatches.at(i), *firstColors.at(i));
        if (pairs && i < secondSwatches.count())
            tint(*secondSwatches.at(i), *secondColors.at(i));
    }
    QWidget::paintEvent(event);
}

// ---- Selecting and the chooser ----

void qtEffectWidgetColorList::colorPressed()
{
    // sender() is the swatch that emitted buttonPressed. A second swatch is found in
    // secondSwatches at the same index as its entry, because the arrays are parallel. The old
    // index is kept for colorClicked.
    auto* swatch = qobject_cast<qtImageButton*>(sender());
    previousActiveIndex = activeIndex;
    int index = indexOf(swatches, swatch);
    if (index < 0)
        index = indexOf(secondSwatches, swatch);
    activeIndex = index;
    // Every press on a swatch may start a drag of its own: one undo step per drag.
    dragSteps = 0;
    repositionActiveIndicator();
}

void qtEffectWidgetColorList::colorClicked()
{
    auto* swatch = qobject_cast<qtImageButton*>(sender());
    if (!swatch)
        return;
    // A right click opens the menu over the swatch, after the press has already made that entry
    // active.
    if (swatch->rightButtonPress) {
        if (menu)
            menu->popup(swatch->mapToGlobal(swatch->rect().center()));
        return;
    }
    lastClickedSwatch = swatch;
    // A press that dragged the swatch to a new place was a reorder, not a click.
    if (dragSteps > 0)
        return;
    // Only a click on an entry that was already active opens the chooser. If entry 2 is active and
    // swatch 4 is pressed, the first click just selects 4; a second click on it opens the chooser.
    if (activeIndex < 0 || activeIndex != previousActiveIndex || activeIndex >= firstColors.count())
        return;
    // The clicked half decides which colour the chooser starts from.
    const bool second = indexOf(secondSwatches, swatch) >= 0;
    const TWRGBColor c = second ? *secondColors.at(activeIndex) : *firstColors.at(activeIndex);
    emit requestColorPicker(this, c);
}

void qtEffectWidgetColorList::colorAboutToStartChanging()
{
    // The beginEdit handle is held while aboutToChange is emitted, before the chooser's first
    // change.
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
}

void qtEffectWidgetColorList::colorChosen(qtColorChooser* chooser)
{
    if (!chooser)
        return;
    // The list may have shrunk since the chooser was opened.
    if (activeIndex < 0 || activeIndex >= firstColors.count())
        return;
    // Effect colours are opaque, and the chooser shows it.
    chooser->color.a = 255.0f;
    chooser->alpha = 1.0f;
    chooser->update();
    const std::shared_ptr<void> edit = beginEdit();
    const TWRGBColor c(chooser->color.r, chooser->color.g, chooser->color.b, 255.0f);
    // lastClickedSwatch decides which half the chooser edits. In single mode, and after that
    // swatch is deleted, the first colour is edited.
    if (pairs && lastClickedSwatch && indexOf(secondSwatches, lastClickedSwatch) >= 0)
        *secondColors.at(activeIndex) = c;
    else
        *firstColors.at(activeIndex) = c;
    update();
    // The parameter is written on each chooser change, not when the chooser closes.
    writeParameter();
    emit colorsChanged();
}

void qtEffectWidgetColorList::colorChooserDisconnecting()
{
    // With no active entry, the Delete Color item does nothing until an entry is pressed again.
    activeIndex = -1;
    repositionActiveIndicator();
    update();
}

// ---- Buttons and menu ----

void qtEffectWidgetColorList::addColorButtonClicked()
{
    // This duplicates the active entry, or appends black when none is active. A full list does
    // nothing and takes no undo step.
    const int i = duplicateColor(activeIndex);
    if (i < 0)
        return;
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
    // The new entry becomes active, and its first half is the one the chooser edits.
    lastClickedSwatch = *swatches.at(i);
    activeIndex = i;
    emit requestColorPicker(this, *firstColors.at(i));
    writeParameter();
    emit colorsChanged();
    emit colorAdded(i);
    emit mayNeedResize();
    repositionActiveIndicator();
}

void qtEffectWidgetColorList::menuButtonClicked()
{
    if (menu && menuButton)
        menu->popup(menuButton->mapToGlobal(menuButton->rect().center()));
}

void qtEffectWidgetColorList::menuActionTriggered(QAction* action)
{
    if (!action)
        return;
    if (action == addAction)
        addColorButtonClicked();
    else if (action == deleteAction)
        deleteActiveEntry();
    else if (action == clearAction)
        clearEntries();
    else if (action == documentPaletteAction)
        importDocumentPalette();
    else if (action == importAction)
        importPaletteFile();
}

void qtEffectWidgetColorList::deleteActiveEntry()
{
    // Nothing active (the chooser was closed): there is nothing to delete and no undo step.
    const int old = activeIndex;
    // The list never goes below minimumCount through this item.
    if (swatches.count() <= minimumCount || old < 0 || old >= swatches.count())
        return;
    deleteColor(old);
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
    // Deleting index 2 of 3 makes index 1 active. Deleting index 0 keeps 0 active, now on the
    // former second entry.
    activeIndex = old < firstColors.count() ? old : firstColors.count() - 1;
    writeParameter();
    emit colorsChanged();
    emit colorDeleted(old);
    emit mayNeedResize();
    repositionActiveIndicator();
}

void qtEffectWidgetColorList::clearEntries()
{
    // A list already at its minimum changes nothing: no empty undo step.
    if (firstColors.count() <= minimumCount)
        return;
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
    const int old = activeIndex;
    // Entries are removed from the end, so the first minimumCount entries are kept. The last of
    // them becomes active, or -1 when none are left.
    while (firstColors.count() > minimumCount)
        deleteColor(firstColors.count() - 1);
    activeIndex = firstColors.count() - 1;
    writeParameter();
    emit colorsChanged();
    // The index that was active before clearing is emitted.
    emit colorDeleted(old);
    emit mayNeedResize();
    repositionActiveIndicator();
}

void qtEffectWidgetColorList::importDocumentPalette()
{
    // An empty source function is treated like an empty palette and gets the same message.
    const std::vector<TWRGBColor> palette = documentPalette ? documentPalette() : std::vector<TWRGBColor>();
    if (palette.empty()) {
        TWArray<TWString> ok;
        handedMessageBoxes(messageBoxes)
            .show(parentWidget(),
                  tr("The document palette holds no colors yet. Colors can be added to it with the "
                     "color chooser.")
                      .toUtf8()
                      .constData(),
                  ok);
        return;
    }
    importColors(TWArray<TWRGBColor>(palette));
}

void qtEffectWidgetColorList::importPaletteFile()
{
    const TWArray<TWString> extensions = paletteImportExtensions();
    std::vector<std::string> names;
    for (int i = 0; i < extensions.count(); ++i)
        names.push_back(extensions.at(i)->c_str());
    // An empty path ends the import without a message.
    const std::string path = getOpenFilePath(this, tr("Import Palette").toStdString(), "", names);
    if (path.empty())
        return;

    // A message naming the file (%1), with an OK button only.
    auto report = [this, &path](const QString& text) {
        handedMessageBoxes(messageBoxes)
            .showStd(parentWidget(), text.arg(htmlEscape(QString::fromStdString(path))).toStdString(), {});
    };
    PictureColors read;
    // Files ending in tgp, in any letter case, are read as palette files. Any other extension goes
    // through the picture reader.
    if (equalsIgnoringAsciiCase(pathExtension(path), "tgp")) {
        if (!loadPaletteFile(path, read.colors)) {
            report(tr("The palette file %1 could not be read."));
            return;
        }
    } else {
        // Read, and its colours collected, away from the window's thread; the image reader
        // reports its own failures, and a cancelled read says nothing. Only as many colours as
        // either answer can take are collected.
        const QPointer<qtEffectWidgetColorList> alive(this);
        const PictureColorsRead got =
            readChosenPictureColors(parentWidget(), handedMessageBoxes(messageBoxes), path,
                                    maximumCount > 0 ? maximumCount : kImportCeiling, TWArray<TWRGBColor>(), read);
        if (!alive || got == PictureColorsRead::Cancelled || got == PictureColorsRead::Failed)
            return;
        if (got == PictureColorsRead::NoColors) {
            report(tr("The image %1 holds no opaque colors to import."));
            return;
        }
    }
    // Reached by a palette file that was read but is empty; an image with no colours has already
    // returned.
    if (read.colors.count() == 0) {
        report(tr("The palette file %1 holds no colors."));
        return;
    }
    importColors(read.colors, read.more);
}

void qtEffectWidgetColorList::importColors(const TWArray<TWRGBColor>& colours, bool more)
{
    const int n = colours.count();
    if (n == 0)
        return;
    // How many entries each answer may add: up to the maximum when the list has one, else the
    // ceiling beyond what the list holds.
    const int count = firstColors.count();
    // With maximumCount 8 and 5 entries, appendRoom is 3 and replaceRoom is 8. For 10 colours the
    // note then says that appending adds 3 and replacing keeps 8.
    const int appendRoom = maximumCount > 0 ? std::max(maximumCount - count, 0) : kImportCeiling;
    const int replaceRoom = maximumCount > 0 ? maximumCount : kImportCeiling;

    QString question =
        more ? tr("The picture holds more than %1 colors. Add them to the colors of this list, or replace them?").arg(n)
             : tr("Add the %n new color(s) to the colors of this list, or replace them?", nullptr, n);
    if (more || n > appendRoom || n > replaceRoom) {
        question += QStringLiteral("<br><br>") +
                    tr("Only part of them is taken: appending adds the first %1 and replacing keeps the first %2.")
                        .arg(std::min(n, appendRoom))
                        .arg(std::min(n, replaceRoom));
    }
    const int answer =
        handedMessageBoxes(messageBoxes)
            .questionStd(parentWidget(), tr("Append or Replace Colors").toStdString(), question.toStdString(),
                         {tr("Append").toStdString(), tr("Replace").toStdString()}, -1, 0);
    const std::shared_ptr<void> edit = beginEdit();
    emit aboutToChange();
    int room = appendRoom;
    // Only answer 1, Replace, replaces. Any other answer appends.
    if (answer == 1) {
        // Replacing empties the list, even below minimumCount, which the loop below restores.
        while (firstColors.count() > 0)
            deleteColor(firstColors.count() - 1);
        room = replaceRoom;
    }
    for (int i = 0; i < n && i < room; ++i) {
        const TWRGBColor& c = *colours.at(i);
        if (!addColor(c, -1, c))
            break;
    }
    // The list is padded to minimumCount by repeating its last colour, or black when it is empty.
    while (firstColors.count() < minimumCount) {
        const TWRGBColor c = firstColors.count() > 0 ? *firstColors.at(firstColors.count() - 1) : kOpaqueBlack;
        if (!addColor(c, -1, c))
            break;
    }
    // The active entry is kept when it still exists; otherwise the last entry becomes active.
    if (activeIndex < 0 || activeIndex >= firstColors.count())
        activeIndex = firstColors.count() - 1;
    writeParameter();
    emit colorsChanged();
    emit mayNeedResize();
    repositionActiveIndicator();
}

// ---- Dragging to reorder ----

void qtEffectWidgetColorList::mousePressEvent(QMouseEvent* event)
{
    // A press on the list's background starts with no drag steps. Accepting the press keeps it
    // from going to the parent.
    dragSteps = 0;
    event->accept();
}

void qtEffectWidgetColorList::mouseMoveEvent(QMouseEvent* event)
{
    // Only moves with a button held drag the active entry.
    if (event->buttons() == Qt::NoButton)
        return;
    if (activeIndex < 0 || activeIndex >= swatches.count())
        return;
    int target = -1;
    for (int i = 0; i < swatches.count(); ++i) {
        // Only first swatches are hit-tested, and the active entry's own swatch is skipped.
        if (i != activeIndex && (*swatches.at(i))->geometry().contains(event->pos())) {
            target = i;
            break;
        }
    }
    if (target < 0)
        return;
    const std::shared_ptr<void> edit = beginEdit();
    // aboutToChange is emitted only on the first step, so a whole drag makes one undo step.
    // colorPressed and mousePressEvent reset dragSteps for each press.
    if (dragSteps == 0)
        emit aboutToChange();
    ++dragSteps;
    // Dragging entry 1 over entry 3 moves it to index 3, and the active index follows it.
    moveEntry(activeIndex, target);
    activeIndex = target;
    // Laying out again moves the swatches, so the next move is hit-tested against their new
    // places.
    layoutToWidth(width());
    update();
    writeParameter();
    emit colorsChanged();
}
