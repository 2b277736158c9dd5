// Colour requests (the floating chooser and its click catcher) and the dropper.
#include "interface/shell/mainwindow_fixture.h"
#include "interface/state/editorstate.h"

#include <QPushButton>
#include <QTest>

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

// The tools panel's background swatch clicked: it asks for a colour for itself.
void askForBackgroundColour(qtMainAppWindow* w)
{
    qtImageButton* swatch = w->toolsPanel()->backgroundColorButton;
    QTest::mouseClick(swatch, Qt::LeftButton, Qt::NoModifier, swatch->rect().center());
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
    QWidget* swatch = w->toolsPanel();  // the panel asks for itself
    askForBackgroundColour(w);
    qtColorChooser* popup = mwtest::named<qtColorChooser>(w, "floatingColorChooser");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->floating);
    EXPECT_EQ(popup->size(), w->colorChooser()->size());
    const QPoint swatchTop = swatch->mapTo(w, QPoint(0, 0));
    int y = swatchTop.y() - (popup->height() - swatch->height()) / 2;
    y = std::max(y, w->toolsPanel()->y() + w->toolsPanel()->height() + 10);
    y = std::min(y, w->height() - popup->height() - 10);
    EXPECT_EQ(popup->pos(), QPoint(mwtest::named<QWidget>(w, "rightDivider")->x() - popup->width() - 10, y));
    EXPECT_GE(popup->y(), w->toolsPanel()->geometry().bottom() + 10);
    EXPECT_LE(popup->geometry().bottom(), w->height() - 10);
    EXPECT_EQ(popup->styleSheet(), colorChooserStyleSheet(true));

    popup->move(200, 150);
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
    askForBackgroundColour(w);
    EXPECT_EQ(mwtest::named<qtColorChooser>(w, "floatingColorChooser")->pos(), QPoint(200, 150));
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
}

// The floating chooser edits the requester's colour as one undo step; its palette reaches the
// docked chooser and the document only through the catcher; a second request loses it.
TEST(MainWindowColours, PaletteReturnsOnlyThroughTheCatcher)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = f.addDocument(64, 48);
    w->colorChooser()->setPalette(twoColours());
    askForBackgroundColour(w);
    qtColorChooser* popup = mwtest::named<qtColorChooser>(w, "floatingColorChooser");
    ASSERT_EQ(popup->palette.count(), 2);

    const int steps = doc->undoStack.undoList.count();
    popup->setColor(TWRGBColor{200, 10, 10, 255}, true);  // as a pick in the chooser
    EXPECT_EQ(w->toolsPanel()->backgroundColor().r, 200.0f);
    EXPECT_EQ(w->controller()->documents()->backgroundColor[0], 200.0f);
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);

    popup->addPaletteColor(TWRGBColor{99, 98, 97, 255});
    EXPECT_EQ(w->colorChooser()->palette.count(), 2);
    EXPECT_EQ(doc->palette.size(), 2u);
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
    ASSERT_EQ(w->colorChooser()->palette.count(), 3);
    EXPECT_EQ(doc->palette.size(), 3u);

    askForBackgroundColour(w);
    mwtest::named<qtColorChooser>(w, "floatingColorChooser")->addPaletteColor(TWRGBColor{5, 5, 5, 255});
    askForBackgroundColour(w);
    EXPECT_EQ(mwtest::named<qtColorChooser>(w, "floatingColorChooser")->palette.count(), 3);
    mwtest::named<QPushButton>(w, "colorChooserCatcher")->click();
    EXPECT_EQ(w->colorChooser()->palette.count(), 3);
    EXPECT_FALSE(mwtest::named<QPushButton>(w, "colorChooserCatcher")->isVisible());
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
        w->canvas()->renderDocument(true);
        const QPoint centre = w->canvas()->mapTo(w, w->canvas()->rect().center());

        const QImage shown = w->grab().toImage();
        const QRgb displayed = shown.pixel(centre);
        if (adobe) {
            EXPECT_NE(qRed(displayed), 200);  // the canvas shows the converted colour
        }

        w->runCommand(CommandId::ColorPicker);
        ASSERT_TRUE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
        uitest::press(mwtest::named<qtColorDropper>(w, "colorDropper"), centre);
        EXPECT_FALSE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
        const TWRGBColor picked = w->editorState()->paintColor();
        EXPECT_EQ(picked.r, 200.0f) << adobe;
        EXPECT_EQ(picked.g, 40.0f) << adobe;
        EXPECT_EQ(picked.b, 90.0f) << adobe;
        EXPECT_EQ(w->colorManagementScheme(), 1);
        EXPECT_FALSE(w->canvas()->plainRender);
        EXPECT_TRUE(w->canvas()->toolManager->isVisible());

        // A panel pixel: the tools strip's background.
        w->runCommand(CommandId::ColorPicker);
        const QPoint panel = w->toolsPanel()->mapTo(w, QPoint(3, 3));
        const QRgb expected = mwtest::named<qtColorDropper>(w, "colorDropper")->grabbedImage.pixel(panel);
        uitest::press(mwtest::named<qtColorDropper>(w, "colorDropper"), panel);
        EXPECT_EQ(w->editorState()->paintColor().r, float(qRed(expected)));
    }
}

// With a floating chooser open the pick goes to it (and through it to its requester).
TEST(MainWindowColours, DropperFeedsTheFloatingChooser)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    f.addDocument(64, 48);
    const TWRGBColor paint = w->editorState()->paintColor();
    askForBackgroundColour(w);
    qtImageButton* dropperButton = mwtest::named<qtColorChooser>(w, "floatingColorChooser")->dropperButton;
    QTest::mouseClick(dropperButton, Qt::LeftButton, Qt::NoModifier, dropperButton->rect().center());
    ASSERT_TRUE(mwtest::named<qtColorDropper>(w, "colorDropper")->isVisible());
    const QPoint at = w->toolsPanel()->mapTo(w, QPoint(2, 2));
    const QRgb expected = mwtest::named<qtColorDropper>(w, "colorDropper")->grabbedImage.pixel(at);
    uitest::press(mwtest::named<qtColorDropper>(w, "colorDropper"), at);
    EXPECT_EQ(w->toolsPanel()->backgroundColor().g, float(qGreen(expected)));
    EXPECT_EQ(w->editorState()->paintColor(), paint);  // the paint colour untouched
}
