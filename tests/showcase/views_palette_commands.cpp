// The main window's palette commands over a small pixel-art scene: the docked palette filled
// from the scene's colours, and the replace-or-append question they ask over a non-empty palette.
#include <QTimer>

#include "showcase/showcase.h"
#include "showcase/showcase_scene.h"

namespace views_palette_commands {

namespace {

// The scene is 48 × 32 image pixels.
constexpr int kW = 48;
constexpr int kH = 32;

// Writes one opaque pixel. Later calls for the same pixel overwrite earlier ones, so shapes set
// later in the loop lie on top.
void set(IntImage& img, int x, int y, int r, int g, int b)
{
    const uint8_t c[4] = {uint8_t(r), uint8_t(g), uint8_t(b), 255};
    img.setPixel8(x, y, c);
}

// A dusk landscape: a sky in bands, two hills, a tree and a moon; some forty colours.
Document* duskDocument()
{
    IntImage img(kW, kH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    // Every pixel is overwritten by the sky on 502 anyway; the transparent fill only sets a
    // starting state.
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Sky bands are three rows tall, so y runs through bands 0 to 10; for example, y = 30
            // is band 10 and gives (180, 116, 150).
            const int band = y / 3;
            set(img, x, y, 40 + band * 14, 36 + band * 8, 90 + band * 6);
            // ((x*5)%17)/6 is 0 to 2, so the far horizon lies at row 20 to 22; for example, x = 3
            // gives 15/6 = 2, or row 22.
            const int farHill = 20 + ((x * 5) % 17) / 6;
            // The near hill starts at row 25 to 27 in the same way, and is drawn over the far
            // hill.
            const int nearHill = 25 + ((x * 3 + 7) % 13) / 5;
            if (y >= farHill)
                set(img, x, y, 60 + (y - farHill) * 4, 70 + (y - farHill) * 3, 80);
            if (y >= nearHill)
                set(img, x, y, 34 + (x % 3) * 6, 52 + (y - nearHill) * 5, 44);
            // The moon is a disc of squared radius 12 around (36, 7), with a brighter core where
            // the squared distance is at most 4.
            const int dx = x - 36, dy = y - 7;
            if (dx * dx + dy * dy <= 12)
                set(img, x, y, dx * dx + dy * dy <= 4 ? 250 : 226, dx * dx + dy * dy <= 4 ? 244 : 222, 200);
            // Trunk cells cover x 11–12 and y 19–24. The crown drawn next reaches down to y 19 at
            // those columns, so it covers the trunk's top row.
            if (x >= 11 && x <= 12 && y >= 19 && y < 25)
                set(img, x, y, 82, 54, 38);
            const int tx = x - 12, ty = y - 16;
            if (tx * tx + ty * ty <= 10)
                set(img, x, y, 30 + (tx + 3) * 5, 96 + (ty + 3) * 6, 58);
        }
    auto* doc = new Document(img, "Dusk");
    // The layer taken is the first one that allLayers(false) returns.
    doc->setCurrentLayer(*doc->allLayers(false).at(0));
    return doc;
}

// Four fixed colours when withPalette is set, otherwise an empty palette. Either way the palette
// is passed by address.
qtMainAppWindow* duskWindow(bool withPalette)
{
    TWArray<TWRGBColor> palette;
    if (withPalette) {
        const int few[][3] = {{20, 20, 28}, {240, 236, 220}, {178, 62, 56}, {92, 150, 110}};
        for (const auto& c : few)
            palette.append(TWRGBColor{float(c[0]), float(c[1]), float(c[2]), 255.0f});
    }
    return showcase::mainWindow(duskDocument(), &palette);
}

}  // namespace

TG_SHOWCASE_VIEW(paletteDocumentColours, "palette-document-colours")
{
    qtMainAppWindow* w = duskWindow(false);
    // The 300 ms delay lets the window be shown before the command runs.
    QTimer::singleShot(300, w, [w] { w->runCommand(CommandId::AddDocumentColorsToPalette); });
    return w;
}

TG_SHOWCASE_VIEW(paletteReplaceQuestion, "palette-replace-question")
{
    qtMainAppWindow* w = duskWindow(true);
    // This is the same command as in the view above; only the four-colour palette from
    // duskWindow(true) differs.
    QTimer::singleShot(300, w, [w] { w->runCommand(CommandId::AddDocumentColorsToPalette); });
    return w;
}

}  // namespace views_palette_commands
