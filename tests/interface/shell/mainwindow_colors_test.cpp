// Colour requests (the floating chooser and its click catcher) and the dropper.
#include "interface/shell/mainwindow_fixture.h"
#include "interface/state/editorstate.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/widgetdivider.h"
#include "tarrowind_std_core/graphics/colormanager.h"

using mwtest::Window;

namespace {

TWArray<TWRGBColor> twoColours()
{
    TWArray<TWRGBColor> p;
    p.append(TWRGBColor{10, 20, 30, 255});
    p.append(TWRGBColor{40, 50, 60, 255});
    return p;
}

}  // namespace

// The first request opens beside the caller, left of the right-hand column, centred on it (kept
// 10 px below the tools strip and above the bottom); after a close the next opens where the last
// one stood.
TEST(MainWindowColours, FirstRequestPlacementAndRemembering)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    QWidget* swatch = w->toolsWindow;  // the panel asks for itself
    emit w->toolsWindow->requestColorPicker(swatch, TWRGBColor{1, 2, 3, 255});
    qtColorChooser* popup = w->popupColorChooser;
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->floating);
    EXPECT_EQ(popup->size(), w->colorChooser->size());
    const QPoint swatchTop = swatch->mapTo(w, QPoint(0, 0));
    int y = swatchTop.y() - (popup->height() - swatch->height()) / 2;
    y = std::max(y, w->toolsWindow->y() + w->toolsWindow->height() + 10);
    y = std::min(y, w->height() - popup->height() - 10);
    EXPECT_EQ(popup->pos(), QPoint(w->rightDivider->x() - popup->width() - 10, y));
    EXPECT_GE(popup->y(), w->toolsWindow->geometry().bottom() + 10);
    EXPECT_LE(popup->geometry().bottom(), w->height() - 10);
    EXPECT_EQ(popup->styleSheet(), colorChooserStyleSheet(true));

    popup->move(200, 150);
    w->colorChooserCatcher->click();
    EXPECT_EQ(w->popupPosition, QPoint(200, 150));
    emit w->toolsWindow->requestColorPicker(swatch, TWRGBColor{1, 2, 3, 255});
    EXPECT_EQ(w->popupColorChooser->pos(), QPoint(200, 150));
    w->colorChooserCatcherClicked();
}

// The floating chooser edits the requester's colour as one undo step; its palette reaches the
// docked chooser and the document only through the catcher; a second request loses it.
TEST(MainWindowColours, PaletteReturnsOnlyThroughTheCatcher)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    w->colorChooser->setPalette(twoColours());
    emit w->toolsWindow->requestColorPicker(w->toolsWindow, TWRGBColor{70, 70, 70, 255});
    qtColorChooser* popup = w->popupColorChooser;
    ASSERT_EQ(popup->palette.count(), 2);

    const int steps = doc->undoStack.undoList.count();
    popup->setColor(TWRGBColor{200, 10, 10, 255}, true);  // as a pick in the chooser
    EXPECT_EQ(w->toolsWindow->backgroundColor().r, 200.0f);
    EXPECT_EQ(w->documents->backgroundColor[0], 200.0f);
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);

    popup->addPaletteColor(TWRGBColor{99, 98, 97, 255});
    EXPECT_EQ(w->colorChooser->palette.count(), 2);
    EXPECT_EQ(doc->palette.size(), 2u);
    w->colorChooserCatcher->click();
    ASSERT_EQ(w->colorChooser->palette.count(), 3);
    EXPECT_EQ(doc->palette.size(), 3u);

    emit w->toolsWindow->requestColorPicker(w->toolsWindow, TWRGBColor{1, 1, 1, 255});
    w->popupColorChooser->addPaletteColor(TWRGBColor{5, 5, 5, 255});
    emit w->toolsWindow->requestColorPicker(w->toolsWindow, TWRGBColor{1, 1, 1, 255});
    EXPECT_EQ(w->popupColorChooser->palette.count(), 3);
    w->colorChooserCatcher->click();
    EXPECT_EQ(w->colorChooser->palette.count(), 3);
    EXPECT_FALSE(w->colorChooserCatcher->isVisible());
}

// A dropper click on the canvas gives the working-space colour whatever the display profile;
// a click on a panel gives the panel's pixel.
TEST(MainWindowColours, DropperPicksWorkingSpaceValues)
{
    for (int adobe = 0; adobe < 2; ++adobe) {
        uitest::DisplayProfilePin pin(adobe ? adobeRgbProfileBytes() : srgbProfileBytes());
        Window f;
        qtMainAppWindow* w = f.w.get();
        Document* doc = f.addDocument(16, 16);
        doc->pixWidth = 16;
        doc->pixHeight = 16;
        doc->addPixelLayer(false);
        auto* bmp = static_cast<FrameImageDataBitmap*>(doc->currentLayer()->imageAt(-1));
        bmp->expand();
        bmp->image->fill(ColorRGBAd{200.0 / 255.0, 40.0 / 255.0, 90.0 / 255.0, 1.0}, false);
        bmp->updateBounds();
        doc->invalidateRenderCache();
        w->setColorManagementScheme(1);  // work in sRGB, shown through the display profile
        w->canvasWindow->renderDocument(true);
        const QPoint centre = w->canvasWindow->mapTo(w, w->canvasWindow->rect().center());

        const QImage shown = w->grab().toImage();
        const QRgb displayed = shown.pixel(centre);
        if (adobe) {
            EXPECT_NE(qRed(displayed), 200);  // the canvas shows the converted colour
        }

        w->startColorDropper();
        ASSERT_TRUE(w->colorDropper->isVisible());
        uitest::press(w->colorDropper, centre);
        EXPECT_FALSE(w->colorDropper->isVisible());
        const TWRGBColor picked = w->editorState->paintColor();
        EXPECT_EQ(picked.r, 200.0f) << adobe;
        EXPECT_EQ(picked.g, 40.0f) << adobe;
        EXPECT_EQ(picked.b, 90.0f) << adobe;
        EXPECT_EQ(w->colorManagementScheme, 1);
        EXPECT_FALSE(w->canvasWindow->plainRender);
        EXPECT_TRUE(w->canvasWindow->toolManager->isVisible());

        // A panel pixel: the tools strip's background.
        w->startColorDropper();
        const QPoint panel = w->toolsWindow->mapTo(w, QPoint(3, 3));
        const QRgb expected = w->colorDropper->grabbedImage.pixel(panel);
        uitest::press(w->colorDropper, panel);
        EXPECT_EQ(w->editorState->paintColor().r, float(qRed(expected)));
    }
}

// With a floating chooser open the pick goes to it (and through it to its requester).
TEST(MainWindowColours, DropperFeedsTheFloatingChooser)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    const TWRGBColor paint = w->editorState->paintColor();
    emit w->toolsWindow->requestColorPicker(w->toolsWindow, TWRGBColor{1, 1, 1, 255});
    emit w->popupColorChooser->requestDropperInput();
    ASSERT_TRUE(w->colorDropper->isVisible());
    const QPoint at = w->toolsWindow->mapTo(w, QPoint(2, 2));
    const QRgb expected = w->colorDropper->grabbedImage.pixel(at);
    uitest::press(w->colorDropper, at);
    EXPECT_EQ(w->toolsWindow->backgroundColor().g, float(qGreen(expected)));
    EXPECT_EQ(w->editorState->paintColor(), paint);  // the paint colour untouched
}
