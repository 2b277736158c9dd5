// The main window's palette commands: stepping, edits, the document's colours, palette files and
// PNG strips, and which chooser each command works on.
#include "interface/shell/mainwindow_file_support.h"
#include "interface/state/editorstate.h"

#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <deque>
#include <gtest/gtest.h>

#include "document/palette.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/colordropper.h"
#include "interface/shell/paletteoperations.h"
#include "interface/shell/coloroperations.h"
#include "support/palette_plain_sort.h"
#include "support/tool_process.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace mainwindow_palette_test {

using filetest::QueuedDialogs;
using mwtest::Window;

namespace {

TWRGBColor rgb(float r, float g, float b)
{
    return TWRGBColor{r, g, b, 255.0f};
}

std::vector<TWRGBColor> list(const TWArray<TWRGBColor>& a)
{
    std::vector<TWRGBColor> out;
    for (int i = 0; i < a.count(); ++i)
        out.push_back(*a.at(i));
    return out;
}

TWArray<TWRGBColor> arr(const std::vector<TWRGBColor>& v)
{
    return TWArray<TWRGBColor>(v);
}

// Answers the next modal form: picks the option of its combo box (or types into its field) and
// presses OK or Cancel.
void answerForm(int comboIndex, const QString& text, bool ok)
{
    QTimer::singleShot(0, [=]() {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        if (comboIndex >= 0) {
            QComboBox* combo = dialog->findChild<QComboBox*>();
            ASSERT_NE(combo, nullptr);
            ASSERT_EQ(combo->count(), 4);
            EXPECT_EQ(combo->currentIndex(), 0);
            // A user's pick: the arrow key steps the closed box through its entries.
            for (int i = 0; i < comboIndex; ++i)
                QTest::keyClick(combo, Qt::Key_Down);
            EXPECT_EQ(combo->currentIndex(), comboIndex);
        }
        if (!text.isEmpty()) {
            QLineEdit* field = dialog->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            // Typed over, then left: the field finishes its edit as the focus goes.
            field->selectAll();
            QTest::keyClicks(field, text);
            QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(field, &left);
        }
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == (ok ? "OK" : "Cancel")) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button to answer the form";
    });
}

class Palette : public ::testing::Test {
protected:
    void SetUp() override
    {
        mwtest::removePreferences();
        window = std::make_unique<Window>();
        w = window->w.get();
    }
    void TearDown() override
    {
        window.reset();
        mwtest::removePreferences();
    }

    // A document of one pixel layer holding img at its full size, made current.
    Document* documentOf(const IntImage& img)
    {
        Document* doc = new Document(img, "P");
        doc->setCurrentLayer(*doc->allLayers(false).at(0));
        w->controller()->addDocument(doc);
        return doc;
    }

    // Exports the docked palette through the format form and the save dialog.
    void exportAs(int option, const QString& path, QueuedDialogs& dialogs)
    {
        dialogs.answers.push_back(path);
        answerForm(option, QString(), true);
        w->runCommand(CommandId::ExportPalette);
    }

    std::unique_ptr<Window> window;
    qtMainAppWindow* w = nullptr;
    QTemporaryDir dir;
};

const TWRGBColor X = rgb(10, 20, 30), Y = rgb(100, 110, 120), Z = rgb(200, 210, 220);

}  // namespace

// Next and previous on the docked chooser: wrapping, a colour outside the palette, an empty
// palette, and a loosely equal colour (same integers) counting as the entry.
TEST_F(Palette, SteppingTable)
{
    struct Case {
        const char* name;
        std::vector<TWRGBColor> palette;
        TWRGBColor current;
        bool next;
        TWRGBColor expected;
    } cases[] = {
        {"next steps on", {X, Y, Z}, X, true, Y},
        {"next wraps", {X, Y, Z}, Z, true, X},
        {"previous wraps", {X, Y, Z}, X, false, Z},
        {"previous steps back", {X, Y, Z}, Z, false, Y},
        {"next from outside takes the first", {X, Y, Z}, rgb(1, 1, 1), true, X},
        {"previous from outside takes the last", {X, Y, Z}, rgb(1, 1, 1), false, Z},
        {"loosely equal to Z counts as Z", {X, Y, Z}, rgb(200.6f, 210.2f, 220.9f), true, X},
        {"empty palette: nothing", {}, rgb(5, 6, 7), true, rgb(5, 6, 7)},
        {"empty palette: nothing backwards", {}, rgb(5, 6, 7), false, rgb(5, 6, 7)},
    };
    window->addDocument(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->colorChooser()->setPalette(arr(c.palette));
        w->colorChooser()->setColor(c.current, false);
        w->colorChooser()->selection.append(0);
        if (c.next)
            w->runCommand(CommandId::NextPaletteColor);
        else
            w->runCommand(CommandId::PreviousPaletteColor);
        EXPECT_EQ(w->colorChooser()->color, c.expected);
        EXPECT_EQ(w->colorChooser()->selection.count(), 0);
        if (!c.palette.empty()) {  // the docked chooser's colour is the paint colour
            EXPECT_EQ(w->editorState()->paintColor().r, c.expected.r);
        }
    }
}

// With a floating chooser open, stepping and adding work on it and leave the docked one alone;
// every other command keeps to the docked chooser.
TEST_F(Palette, FloatingChooserStepsAndAdds)
{
    window->addDocument(16, 16);
    w->colorChooser()->setPalette(arr({X, Y, Z}));
    w->colorChooser()->setColor(X, false);
    // The background swatch asks for a colour, starting at its own.
    w->toolsPanel()->setBackgroundColor(Y);
    QTest::mouseClick(w->toolsPanel()->backgroundColorButton, Qt::LeftButton);
    qtColorChooser* popup = mwtest::named<qtColorChooser>(w, "floatingColorChooser");
    ASSERT_TRUE(popup);
    w->runCommand(CommandId::NextPaletteColor);
    EXPECT_EQ(popup->color, Z);
    w->runCommand(CommandId::PreviousPaletteColor);
    w->runCommand(CommandId::PreviousPaletteColor);
    EXPECT_EQ(popup->color, X);
    EXPECT_EQ(w->colorChooser()->color, X);

    popup->setColor(rgb(7, 8, 9), false);
    w->runCommand(CommandId::AddColorToPalette);
    EXPECT_EQ(list(popup->palette), (std::vector<TWRGBColor>{X, Y, Z, rgb(7, 8, 9)}));
    EXPECT_EQ(w->colorChooser()->palette.count(), 3);

    w->colorChooser()->setColor(Y, false);
    w->runCommand(CommandId::RemoveColorFromPalette);
    EXPECT_EQ(list(w->colorChooser()->palette), (std::vector<TWRGBColor>{X, Z}));
    EXPECT_EQ(popup->palette.count(), 4);
    w->colorOperations()->colorChooserCatcherClicked();
}

// The edits of the docked palette, each reaching the document's palette without an undo step.
TEST_F(Palette, EditsTable)
{
    Document* doc = window->addDocument(16, 16);
    const TWRGBColor A = rgb(50, 60, 70), nearA = rgb(50.25f, 60, 70), P = rgb(1, 2, 3), Q = rgb(4, 5, 6),
                     R = rgb(7, 8, 9), S = rgb(10, 11, 12);
    qtColorChooser* c = w->colorChooser();
    struct Case {
        const char* name;
        std::vector<TWRGBColor> palette;
        std::vector<int> selection;
        std::function<void()> command;
        std::vector<int> answers;  // message boxes expected, in order
        std::vector<TWRGBColor> expected;
    };
    std::vector<TWRGBColor> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(rgb(float(i), 0, 0));
    const std::vector<TWRGBColor> unsorted = {rgb(250, 250, 250), rgb(0, 0, 0), rgb(240, 10, 10), rgb(5, 5, 5),
                                              rgb(245, 245, 245)};
    // clang-format off
    Case cases[] = {
        {"remove takes every exact duplicate, not a near colour", {A, nearA, X, A}, {1},
         [&] { c->setColor(A, false); w->runCommand(CommandId::RemoveColorFromPalette); }, {}, {nearA, X}},
        {"remove with only a near colour present removes nothing", {nearA, X}, {},
         [&] { c->setColor(A, false); w->runCommand(CommandId::RemoveColorFromPalette); }, {}, {nearA, X}},
        {"gradient with three of five selected shows the message", {X, Y, Z, P, Q}, {0, 1, 2},
         [&] { w->runCommand(CommandId::MakePaletteGradient); }, {0}, {X, Y, Z, P, Q}},
        {"gradient of a two-colour palette without selection", {rgb(0, 0, 0), rgb(200, 100, 40)}, {},
         [&] {
             answerForm(-1, "5", true);
             w->runCommand(CommandId::MakePaletteGradient);
         },
         {},
         {rgb(0, 0, 0), rgb(50, 25, 10), rgb(100, 50, 20), rgb(150, 75, 30), rgb(200, 100, 40)}},
        {"clear on an empty palette asks nothing", {}, {}, [&] { w->runCommand(CommandId::ClearPalette); }, {}, {}},
        {"clear cancelled keeps the palette", {X, Y}, {}, [&] { w->runCommand(CommandId::ClearPalette); }, {1}, {X, Y}},
        {"clear continued empties it", {X, Y}, {}, [&] { w->runCommand(CommandId::ClearPalette); }, {0}, {}},
        {"append (P, Q) onto (Q, R, S)", {Q, R, S}, {}, [&] { w->paletteOperations()->applyPaletteColors(arr({P, Q}), true); }, {},
         {R, S, P, Q}},
        {"replace", {Q, R, S}, {}, [&] { w->paletteOperations()->applyPaletteColors(arr({P, Q}), false); }, {}, {P, Q}},
        {"a long list is cut at 128", {X}, {}, [&] { w->paletteOperations()->applyPaletteColors(arr(many), true); }, {},
         std::vector<TWRGBColor>(many.begin(), many.begin() + 127)},
        {"auto-sort", unsorted, {2}, [&] { w->runCommand(CommandId::AutoSortPalette); }, {}, list(sortPaletteColors(arr(unsorted)))},
        {"add current colour appends once", {X}, {},
         [&] {
             c->setColor(Y, false);
             w->runCommand(CommandId::AddColorToPalette);
             w->runCommand(CommandId::AddColorToPalette);
         },
         {}, {X, Y}},
    };
    // clang-format on
    // The long-list case: X survives in front (it is not among the new colours).
    cases[9].expected.insert(cases[9].expected.begin(), X);
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->setPalette(arr(k.palette));
        for (int i : k.selection)
            c->selection.append(i);
        const int steps = doc->undoStack.undoList.count();
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), k.answers);
        k.command();
        EXPECT_EQ(boxes.requests().size(), k.answers.size());
        EXPECT_EQ(list(c->palette), k.expected);
        EXPECT_EQ(doc->palette, k.expected);
        EXPECT_EQ(doc->undoStack.undoList.count(), steps);
        if (std::string(k.name).rfind("gradient", 0) != 0 && std::string(k.name).rfind("remove with", 0) != 0) {
            EXPECT_EQ(c->selection.count(), 0);
        }
    }
    EXPECT_EQ(sortPaletteColors(arr(unsorted)).at(0)->r, 0.0f);  // darkest first
}

// The dropper's grabbed pixel under the pointer is added, opaque.
TEST_F(Palette, AddWhileDropperShowsTakesGrabbedPixel)
{
    window->addDocument(16, 16);
    QImage grabbed(w->size(), QImage::Format_ARGB32);
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            grabbed.setPixel(x, y, qRgba(x % 256, y % 256, 77, 100));
    w->colorChooser()->setPalette(arr({X}));
    mwtest::named<qtColorDropper>(w, "colorDropper")->setGeometry(w->rect());
    mwtest::named<qtColorDropper>(w, "colorDropper")->show();
    mwtest::named<qtColorDropper>(w, "colorDropper")->grabbedImage = grabbed;
    QCursor::setPos(w->mapToGlobal(QPoint(123, 45)));
    const QPoint at = w->mapFromGlobal(QCursor::pos());
    ASSERT_TRUE(w->rect().contains(at));
    w->runCommand(CommandId::AddColorToPalette);
    ASSERT_EQ(w->colorChooser()->palette.count(), 2);
    EXPECT_EQ(*w->colorChooser()->palette.at(1), rgb(float(at.x() % 256), float(at.y() % 256), 77));
    w->colorOperations()->hideColorDropper();
}

// The document's colours, darkest first along the nearest-colour chain; the question comes only
// with a palette to replace, and cancel leaves it.
TEST_F(Palette, DocumentColoursOfFortyColourFixture)
{
    IntImage img = layertest::rgba(8, 6);
    std::vector<TWRGBColor> colours;
    for (int i = 0; i < 40; ++i) {
        const uint8_t r = uint8_t((i * 53) % 256), g = uint8_t((i * 97 + 11) % 256), b = uint8_t((i * 31 + 7) % 256);
        layertest::put(img, i % 8, i / 8, r, g, b, 255);
        colours.push_back(rgb(r, g, b));
    }
    // Row 5 and the rest of row 4 stay transparent: no colour of their own.
    documentOf(img);
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    const std::vector<TWRGBColor> expected = list(sortPaletteColors(arr(colours)));
    {
        uitest::ScriptedMessageBoxes none(w->messageBoxes());
        w->runCommand(CommandId::AddDocumentColorsToPalette);
        EXPECT_TRUE(none.requests().empty());
    }
    EXPECT_EQ(list(w->colorChooser()->palette), expected);

    w->colorChooser()->setPalette(arr({X}));
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {2, 1});
    w->runCommand(CommandId::AddDocumentColorsToPalette);  // cancel
    EXPECT_EQ(list(w->colorChooser()->palette), (std::vector<TWRGBColor>{X}));
    w->runCommand(CommandId::AddDocumentColorsToPalette);  // append
    std::vector<TWRGBColor> appended = {X};
    appended.insert(appended.end(), expected.begin(), expected.end());
    EXPECT_EQ(list(w->colorChooser()->palette), appended);
    ASSERT_EQ(boxes.requests().size(), 2u);
    EXPECT_EQ(boxes.requests()[0].captions, (QStringList{"Replace", "Append", "Cancel"}));
}

// A picture of 262,144 distinct colours: the palette is the first 128 steps of the chain, checked
// against a brute-force chain of plain scans.
TEST_F(Palette, DocumentColoursOfManyColoursKeepsChainStart)
{
    IntImage img = layertest::rgba(512, 512);
    std::vector<TWRGBColor> collected;  // in row order
    collected.reserve(512 * 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint8_t r = uint8_t(x % 256), g = uint8_t(y % 256), b = uint8_t(100 + (x / 256) + 2 * (y / 256));
            layertest::put(img, x, y, r, g, b, 255);
            collected.push_back(rgb(r, g, b));
        }
    documentOf(img);
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    w->runCommand(CommandId::AddDocumentColorsToPalette);

    // Brute force: darkest (lowest max channel, first) then always the nearest remaining, ties to
    // the earlier colour.
    std::vector<char> taken(collected.size(), 0);
    size_t current = 0;
    for (size_t i = 1; i < collected.size(); ++i)
        if (std::max({collected[i].r, collected[i].g, collected[i].b}) <
            std::max({collected[current].r, collected[current].g, collected[current].b}))
            current = i;
    std::vector<TWRGBColor> chain;
    while (chain.size() < 128) {
        chain.push_back(collected[current]);
        taken[current] = 1;
        float best = 1e30f;
        size_t next = 0;
        for (size_t i = 0; i < collected.size(); ++i) {
            if (taken[i])
                continue;
            const float dr = collected[current].r - collected[i].r, dg = collected[current].g - collected[i].g,
                        db = collected[current].b - collected[i].b;
            const float d = std::sqrt(dr * dr + dg * dg + db * db);
            if (d < best) {
                best = d;
                next = i;
            }
        }
        current = next;
    }
    EXPECT_EQ(list(w->colorChooser()->palette), chain);
}

// Import palette and Add all document colours on pictures of just fewer, exactly as many, just
// more and many more distinct colours than the palette keeps (128), replacing and appending: the
// palette is what the unbounded collection gave, each path's rule written plainly here (every
// colour in order of first occurrence, sorted for the document, cut to 128; appending drops the
// old entries the picture holds anywhere, here one first met after all others).
TEST_F(Palette, PictureColoursAroundThePaletteLimitAsTheUnboundedCollectionTook)
{
    const TWRGBColor notInPicture = rgb(1.5f, 2, 3), translucent = TWRGBColor{0, 0, 0, 200};
    for (const int distinct : {127, 128, 129, 300}) {
        // Colour k first shows at pixel k, the last of them also in the old palette.
        const int width = 24, height = 16;
        IntImage img = layertest::rgba(width, height);
        std::vector<TWRGBColor> all;
        for (int k = 0; k < distinct; ++k)
            all.push_back(rgb(float(k % 256), float(k * 7 % 256), float(k / 256 * 100 + 20)));
        QImage picture(width, height, QImage::Format_RGB32);
        for (int i = 0; i < width * height; ++i) {
            const TWRGBColor& c = all[size_t(i < distinct ? i : i * 31 % (distinct - 1))];
            layertest::put(img, i % width, i / width, uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255);
            picture.setPixel(i % width, i / width, qRgb(int(c.r), int(c.g), int(c.b)));
        }
        const QString path = dir.path() + QString("/colours%1.png").arg(distinct);
        ASSERT_TRUE(picture.save(path));
        const std::vector<TWRGBColor> old = {notInPicture, all.back(), translucent};
        documentOf(img);

        for (const bool document : {false, true}) {
            const std::vector<TWRGBColor> incoming = document ? plainPaletteSort(all) : all;
            for (const bool append : {false, true}) {
                SCOPED_TRACE(std::to_string(distinct) + (document ? " document" : " import") +
                             (append ? " append" : " replace"));
                std::vector<TWRGBColor> expected;
                if (append)
                    for (const TWRGBColor& c : old)
                        if (std::find(incoming.begin(), incoming.end(), c) == incoming.end())
                            expected.push_back(c);
                for (size_t i = 0; i < incoming.size() && expected.size() < 128; ++i)
                    expected.push_back(incoming[i]);

                w->colorChooser()->setPalette(arr(old));
                uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {append ? 1 : 0});
                QueuedDialogs dialogs;
                if (!document)
                    dialogs.answers = {path};
                w->runCommand(document ? CommandId::AddDocumentColorsToPalette : CommandId::ImportPalette);
                ASSERT_EQ(boxes.requests().size(), 1u);
                EXPECT_EQ(list(w->colorChooser()->palette), expected);
            }
        }
    }
}

// Palette files and PNG strips: the 8X strip read back by ImageMagick, a ".tgp" round trip, the
// extension rules of import, and failures shown in one message each.
TEST_F(Palette, FilesAndStrips)
{
    window->addDocument(16, 16);
    QueuedDialogs dialogs;
    const TWRGBColor C0 = rgb(255, 0, 0), C1 = rgb(0, 128, 255), C2 = rgb(17.9f, 34.2f, 51.5f);
    w->colorChooser()->setPalette(arr({C0, C1, C2}));

    const QString strip = dir.path() + "/strip.png";
    exportAs(2, strip, dialogs);
    ASSERT_TRUE(QFile::exists(strip));
    EXPECT_EQ(QString::fromUtf8(runTool("identify", {"-format", "%w %h %[channels]", strip}).out).trimmed(),
              "24 8 srgb");
    // colour type 2: RGB without alpha, 8 bits a sample
    EXPECT_TRUE(QString::fromUtf8(runTool("file", {"-b", strip}).out).contains("24 x 8, 8-bit/color RGB,"));
    const ToolRun txt = runTool("convert", {strip, "-depth", "8", "txt:-"});
    ASSERT_TRUE(txt.ok()) << txt.describe();
    const QStringList lines = QString::fromUtf8(txt.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1 + 24 * 8);
    const char* want[3] = {"#FF0000", "#0080FF", "#112233"};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_TRUE(lines[1 + y * 24 + x].contains(want[x / 8]))
                << x << "," << y << " " << lines[1 + y * 24 + x].toStdString();

    // The native file keeps every colour, fractions included; "TGP" in capitals is one too.
    const QString native = dir.path() + "/pal.tgp";
    exportAs(0, native, dialogs);
    ASSERT_TRUE(QFile::copy(native, dir.path() + "/CAPS.TGP"));
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    dialogs.answers = {native};
    w->runCommand(CommandId::ImportPalette);
    EXPECT_EQ(list(w->colorChooser()->palette), (std::vector<TWRGBColor>{C0, C1, C2}));
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    dialogs.answers = {dir.path() + "/CAPS.TGP"};
    w->runCommand(CommandId::ImportPalette);
    EXPECT_EQ(list(w->colorChooser()->palette), (std::vector<TWRGBColor>{C0, C1, C2}));
    EXPECT_TRUE(dialogs.requests.back().filter.contains("*.tgp"));

    // A PNG without an extension is read as an image.
    QImage two(2, 1, QImage::Format_RGB32);
    two.setPixel(0, 0, qRgb(9, 8, 7));
    two.setPixel(1, 0, qRgb(6, 5, 4));
    ASSERT_TRUE(two.save(dir.path() + "/noextension", "PNG"));
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    dialogs.answers = {dir.path() + "/noextension"};
    w->runCommand(CommandId::ImportPalette);
    EXPECT_EQ(list(w->colorChooser()->palette), (std::vector<TWRGBColor>{rgb(9, 8, 7), rgb(6, 5, 4)}));

    // Failures: a strip into a missing folder, a file that is neither, an empty palette.
    uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0, 0, 0});
    exportAs(1, dir.path() + "/missing/strip.png", dialogs);
    EXPECT_EQ(boxes.requests().size(), 1u);
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing/strip.png"));
    {
        QFile junk(dir.path() + "/junk.tgp");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a palette");
    }
    w->colorChooser()->setPalette(TWArray<TWRGBColor>());
    dialogs.answers = {dir.path() + "/junk.tgp"};
    w->runCommand(CommandId::ImportPalette);
    EXPECT_EQ(boxes.requests().size(), 2u);
    EXPECT_TRUE(boxes.requests()[1].text.contains("junk.tgp"));
    EXPECT_EQ(w->colorChooser()->palette.count(), 0);
    w->runCommand(CommandId::ExportPalette);
    EXPECT_EQ(boxes.requests().size(), 3u);

    // Cancelling the form asks for no path.
    w->colorChooser()->setPalette(arr({X}));
    const size_t asked = dialogs.requests.size();
    answerForm(3, QString(), false);
    w->runCommand(CommandId::ExportPalette);
    EXPECT_EQ(dialogs.requests.size(), asked);
}

}  // namespace mainwindow_palette_test
