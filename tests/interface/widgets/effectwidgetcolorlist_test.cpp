#include "interface/widgets/effectwidgetcolorlist.h"

#include "document/document.h"
#include "document/palette.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/qtimage.h"
#include "interface/widgets/qtimagebutton.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace colorlistwidget_test {

using uitest::ScriptedMessageBoxes;
using uitest::SignalRecorder;

namespace {

TWRGBColor rgb(float r, float g, float b)
{
    return TWRGBColor(r, g, b, 255.0f);
}

ColorRGBAd unitColor(const TWRGBColor& c)
{
    return ColorRGBAd{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

const TWRGBColor kRed = rgb(255, 0, 0);
const TWRGBColor kGreen = rgb(0, 255, 0);
const TWRGBColor kBlue = rgb(0, 0, 255);
const TWRGBColor kYellow = rgb(255, 255, 0);
const TWRGBColor kBlack = rgb(0, 0, 0);

TWParameter colorParameter(const std::vector<TWRGBColor>& colours, bool resizable, int hint)
{
    TWParameter p("colors");
    p.label = "Colors";
    std::vector<ColorRGBAd> unit;
    for (const TWRGBColor& c : colours)
        unit.push_back(unitColor(c));
    p.initColorList(unit, resizable);
    p.uiHint = hint;
    return p;
}

std::vector<TWRGBColor> firstColorsOf(const qtEffectWidgetColorList& list)
{
    std::vector<TWRGBColor> out;
    for (int i = 0; i < list.firstColors.count(); ++i)
        out.push_back(*list.firstColors.at(i));
    return out;
}

// The parameter's colours back on the 0..255 scale (exact for the byte values used here).
std::vector<TWRGBColor> parameterColors(const TWParameter& p)
{
    std::vector<TWRGBColor> out;
    for (const ColorRGBAd& c : p.getColorList().colors)
        out.push_back(TWRGBColor(float(c.r * 255.0), float(c.g * 255.0), float(c.b * 255.0), float(c.a * 255.0)));
    return out;
}

// Clicks a point of a swatch: press and release, as a user would.
void click(qtImageButton* swatch, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    uitest::press(swatch, at, button);
    uitest::release(swatch, at, button);
}

QPoint upperLeftHalf(qtImageButton*)
{
    return QPoint(3, 3);
}

QPoint lowerRightHalf(qtImageButton* s)
{
    return QPoint(s->width() - 3, s->height() - 3);
}

// A list under a host widget (the message boxes' parent), with every signal recorded.
struct Fixture {
    MessageBoxes handed;  // handed to the list; outlives it
    QWidget host;
    qtEffectWidgetColorList* list = nullptr;
    SignalRecorder rec;
    std::vector<TWRGBColor> requested;
    std::vector<int> added;
    std::vector<int> deleted;

    void watch()
    {
        rec.watch(list, &qtEffectWidgetColorList::aboutToChange, "aboutToChange");
        rec.watch(list, &qtEffectWidgetColorList::colorsChanged, "colorsChanged");
        rec.watch(list, &qtEffectWidgetColorList::colorAdded, "colorAdded");
        rec.watch(list, &qtEffectWidgetColorList::colorDeleted, "colorDeleted");
        rec.watch(list, &qtEffectWidgetColorList::mayNeedResize, "mayNeedResize");
        rec.watch(list, &qtEffectWidgetColorList::requestColorPicker, "requestColorPicker");
        QObject::connect(list, &qtEffectWidgetColorList::requestColorPicker, [this](QWidget* caller, TWRGBColor c) {
            EXPECT_EQ(caller, list);
            requested.push_back(c);
        });
        QObject::connect(list, &qtEffectWidgetColorList::colorAdded, [this](int i) { added.push_back(i); });
        QObject::connect(list, &qtEffectWidgetColorList::colorDeleted, [this](int i) { deleted.push_back(i); });
    }
    // The list asks doc for its palette when it needs it.
    static DocumentPaletteSource paletteOf(Document* doc)
    {
        if (!doc)
            return {};
        return [doc] { return doc->palette; };
    }
    void bind(TWParameter* p, Document* doc = nullptr)
    {
        list = new qtEffectWidgetColorList(&host, p, paletteOf(doc));
        list->messageBoxes = &handed;
        list->layoutToWidth(200);
        watch();
    }
    void build(const std::vector<TWRGBColor>& colours, bool buttons, Document* doc = nullptr)
    {
        const TWArray<TWRGBColor> array(colours);
        list = new qtEffectWidgetColorList(&host, &array, paletteOf(doc), buttons);
        list->messageBoxes = &handed;
        list->layoutToWidth(200);
        watch();
    }
    qtImageButton* swatch(int i) { return *list->swatches.at(i); }
    qtImageButton* second(int i) { return *list->secondSwatches.at(i); }
};

struct EdgeCase {
    const char* name;
    std::function<void()> run;
};

TEST(ColorList, EdgeCases)
{
    // clang-format off
    const EdgeCase cases[] = {
        {"one bound colour without buttons: no buttons, no menu, first click opens the chooser",
         [] {
             TWParameter p = colorParameter({kRed}, false, 0);
             Fixture f;
             f.bind(&p);
             EXPECT_EQ(f.list->swatches.count(), 1);
             EXPECT_EQ(f.list->addButton, nullptr);
             EXPECT_EQ(f.list->menuButton, nullptr);
             EXPECT_EQ(f.list->menu, nullptr);
             EXPECT_EQ(f.swatch(0)->pos(), QPoint(2, 2));
             click(f.swatch(0), QPoint(5, 5), Qt::RightButton);
             EXPECT_EQ(f.rec.joined(), "");
             click(f.swatch(0), QPoint(5, 5));
             EXPECT_EQ(f.rec.joined(), "requestColorPicker");
             ASSERT_EQ(f.requested.size(), 1u);
             EXPECT_EQ(f.requested[0], kRed);
         }},
        {"second-click rule: an inactive swatch is only selected, a second click opens the chooser",
         [] {
             Fixture f;
             f.build({kRed, kGreen, kBlue}, true);
             EXPECT_EQ(f.list->activeIndex, 0);
             click(f.swatch(1), QPoint(5, 5));
             EXPECT_EQ(f.list->activeIndex, 1);
             EXPECT_EQ(f.rec.joined(), "");
             EXPECT_EQ(f.list->selector->pos(), f.swatch(1)->pos() - QPoint(2, 2));
             EXPECT_TRUE(f.list->selector->isVisibleTo(&f.host));
             click(f.swatch(1), QPoint(5, 5));
             EXPECT_EQ(f.rec.joined(), "requestColorPicker");
             ASSERT_EQ(f.requested.size(), 1u);
             EXPECT_EQ(f.requested[0], kGreen);
         }},
        {"pairs: the corners pick the halves, and the chosen colour replaces only that half",
         [] {
             TWParameter p = colorParameter({kRed, kGreen, kBlue, kYellow}, true, PARAM_HINT_COLOR_PAIRS);
             Fixture f;
             f.bind(&p);
             ASSERT_EQ(f.list->swatches.count(), 2);
             ASSERT_EQ(f.list->secondSwatches.count(), 2);
             EXPECT_EQ(f.second(1)->pos(), f.swatch(1)->pos());
             // Lower-right half of the active entry: its second colour.
             click(f.second(0), lowerRightHalf(f.second(0)));
             ASSERT_EQ(f.requested.size(), 1u);
             EXPECT_EQ(f.requested[0], kGreen);
             // The masks split the square: the upper-left corner belongs to the first swatch only.
             EXPECT_TRUE(f.swatch(0)->mask().contains(upperLeftHalf(f.swatch(0))));
             EXPECT_FALSE(f.second(0)->mask().contains(upperLeftHalf(f.swatch(0))));
             EXPECT_TRUE(f.second(0)->mask().contains(lowerRightHalf(f.second(0))));
             EXPECT_FALSE(f.swatch(0)->mask().contains(lowerRightHalf(f.second(0))));

             qtColorChooser chooser(nullptr);
             ASSERT_TRUE(mainwindow::connectColorRequester(&chooser, f.list));
             chooser.setColor(rgb(10, 20, 30), true);
             EXPECT_EQ(parameterColors(p), (std::vector<TWRGBColor>{kRed, rgb(10, 20, 30), kBlue, kYellow}));
             // The upper-left half of entry 1 takes the next colour (two clicks: select, open).
             click(f.swatch(1), upperLeftHalf(f.swatch(1)));
             click(f.swatch(1), upperLeftHalf(f.swatch(1)));
             EXPECT_EQ(f.requested.back(), kBlue);
             chooser.setColor(rgb(40, 50, 60), true);
             EXPECT_EQ(parameterColors(p),
                       (std::vector<TWRGBColor>{kRed, rgb(10, 20, 30), rgb(40, 50, 60), kYellow}));
         }},
        {"nothing active: the add button appends opaque black and opens the chooser for it",
         [] {
             Fixture f;
             f.build({kRed, kGreen}, true);
             f.list->colorChooserDisconnecting();
             EXPECT_EQ(f.list->activeIndex, -1);
             EXPECT_FALSE(f.list->selector->isVisibleTo(&f.host));
             click(f.list->addButton, QPoint(5, 5));
             EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kRed, kGreen, kBlack}));
             EXPECT_EQ(f.list->activeIndex, 2);
             EXPECT_EQ(f.requested, std::vector<TWRGBColor>{kBlack});
             EXPECT_EQ(f.added, std::vector<int>{2});
         }},
        {"add with entry 2 of 4 active: a copy at 3 becomes active",
         [] {
             TWParameter p = colorParameter({kRed, kGreen, kBlue, kYellow}, true, 0);
             Fixture f;
             f.bind(&p);
             click(f.swatch(2), QPoint(5, 5));
             f.rec.clear();
             std::vector<size_t> countAtAnnouncement;
             QObject::connect(f.list, &qtEffectWidgetColorList::aboutToChange,
                              [&]() { countAtAnnouncement.push_back(p.getColorList().colors.size()); });
             click(f.list->addButton, QPoint(5, 5));
             EXPECT_EQ(f.rec.joined(), "aboutToChange requestColorPicker colorsChanged colorAdded mayNeedResize");
             EXPECT_EQ(countAtAnnouncement, std::vector<size_t>{4});
             EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kRed, kGreen, kBlue, kBlue, kYellow}));
             EXPECT_EQ(parameterColors(p), firstColorsOf(*f.list));
             EXPECT_EQ(f.list->activeIndex, 3);
             EXPECT_EQ(f.list->lastClickedSwatch, f.swatch(3));
             EXPECT_EQ(f.added, std::vector<int>{3});
             EXPECT_EQ(f.requested.back(), kBlue);
         }},
        {"clear with minimum 1 keeps the first entry",
         [] {
             Fixture f;
             f.build({kRed, kGreen, kBlue}, true);
             click(f.swatch(2), QPoint(5, 5));
             f.list->clearAction->trigger();
             EXPECT_EQ(firstColorsOf(*f.list), std::vector<TWRGBColor>{kRed});
             EXPECT_EQ(f.list->activeIndex, 0);
             EXPECT_EQ(f.deleted, std::vector<int>{2});
             EXPECT_EQ(f.rec.joined(), "aboutToChange colorsChanged colorDeleted mayNeedResize");
             // Already at the minimum: nothing to clear, no empty undo step.
             f.rec.clear();
             f.list->clearAction->trigger();
             EXPECT_EQ(f.rec.joined(), "");
         }},
        {"clear with minimum 0 empties the list; the flow holds only the buttons",
         [] {
             Fixture f;
             f.build({kRed, kGreen, kBlue}, true);
             f.list->minimumCount = 0;
             f.list->clearAction->trigger();
             EXPECT_EQ(f.list->swatches.count(), 0);
             EXPECT_EQ(f.list->activeIndex, -1);
             EXPECT_FALSE(f.list->selector->isVisibleTo(&f.host));
             f.list->layoutToWidth(200);
             EXPECT_EQ(f.list->addButton->pos(), QPoint(2, 2));
             EXPECT_EQ(f.list->menuButton->pos(), QPoint(27, 2));
             EXPECT_EQ(f.list->height(), 2 + 20 + 2);
             // Delete on an empty list does nothing.
             f.rec.clear();
             f.list->deleteAction->trigger();
             EXPECT_EQ(f.rec.joined(), "");
         }},
        {"delete keeps the active place or steps back from the end",
         [] {
             Fixture f;
             f.build({kRed, kGreen, kBlue}, true);
             click(f.swatch(1), QPoint(5, 5));
             f.list->deleteAction->trigger();
             EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kRed, kBlue}));
             EXPECT_EQ(f.list->activeIndex, 1);
             f.list->deleteAction->trigger();
             EXPECT_EQ(firstColorsOf(*f.list), std::vector<TWRGBColor>{kRed});
             EXPECT_EQ(f.list->activeIndex, 0);
             EXPECT_EQ(f.deleted, (std::vector<int>{1, 1}));
             f.rec.clear();
             f.list->deleteAction->trigger();  // at the minimum
             EXPECT_EQ(f.rec.joined(), "");
         }},
        {"pairs from one pair: minimum 2, no delete or clear, a one-colour replace gives it twice",
         [] {
             TWParameter p = colorParameter({kRed, kGreen}, true, PARAM_HINT_COLOR_PAIRS);
             Document doc(8, 8);
             doc.palette = {kBlue};
             Fixture f;
             f.bind(&p, &doc);
             EXPECT_EQ(f.list->minimumCount, 2);
             ASSERT_EQ(f.list->swatches.count(), 1);
             f.list->deleteAction->trigger();
             f.list->clearAction->trigger();
             EXPECT_EQ(f.list->swatches.count(), 1);
             EXPECT_EQ(f.rec.joined(), "");

             ScriptedMessageBoxes boxes(f.handed, {1});  // replace
             f.list->documentPaletteAction->trigger();
             ASSERT_EQ(boxes.requests().size(), 1u);
             EXPECT_EQ(boxes.requests()[0].parent, &f.host);
             EXPECT_EQ(boxes.requests()[0].captions.size(), 2);
             EXPECT_EQ(f.rec.joined(), "aboutToChange colorsChanged mayNeedResize");
             EXPECT_EQ(parameterColors(p), (std::vector<TWRGBColor>{kBlue, kBlue, kBlue, kBlue}));
             EXPECT_EQ(f.list->swatches.count(), 2);
             EXPECT_EQ(f.list->secondSwatches.count(), 2);
         }},
        {"an empty document palette: one message and nothing else",
         [] {
             Document doc(8, 8);
             Fixture f;
             f.build({kRed}, true, &doc);
             ScriptedMessageBoxes boxes(f.handed, {0});
             f.list->documentPaletteAction->trigger();
             ASSERT_EQ(boxes.requests().size(), 1u);
             EXPECT_EQ(boxes.requests()[0].captions.size(), 1);  // OK only
             EXPECT_EQ(boxes.requests()[0].parent, &f.host);
             EXPECT_EQ(f.rec.joined(), "");
             EXPECT_EQ(firstColorsOf(*f.list), std::vector<TWRGBColor>{kRed});
         }},
        {"an appended document palette keeps the entries and the active one",
         [] {
             Document doc(8, 8);
             doc.palette = {kBlue, kYellow};
             Fixture f;
             f.build({kRed}, true, &doc);
             ScriptedMessageBoxes boxes(f.handed, {0});  // append
             f.list->documentPaletteAction->trigger();
             EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kRed, kBlue, kYellow}));
             EXPECT_EQ(f.list->activeIndex, 0);
         }},
        {"five colours in pairs mode show two pairs; the fifth goes at the next write",
         [] {
             TWParameter p = colorParameter({kRed, kGreen, kBlue, kYellow, kBlack}, false, PARAM_HINT_COLOR_PAIRS);
             Fixture f;
             f.bind(&p);
             EXPECT_EQ(f.list->swatches.count(), 2);
             EXPECT_EQ(p.getColorList().colors.size(), 5u);
             f.list->writeParameter();
             EXPECT_EQ(parameterColors(p), (std::vector<TWRGBColor>{kRed, kGreen, kBlue, kYellow}));
         }},
        {"a full list refuses additions",
         [] {
             Fixture f;
             f.build({kRed, kGreen}, true);
             f.list->maximumCount = 2;
             click(f.list->addButton, QPoint(5, 5));
             f.list->addAction->trigger();
             EXPECT_EQ(f.rec.joined(), "");
             EXPECT_EQ(f.list->swatches.count(), 2);
         }},
    };
    // clang-format on
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(ColorList, ChosenColourFromARealChooserIsOpaque)
{
    TWParameter p = colorParameter({kRed, kGreen}, true, 0);
    std::vector<std::vector<TWRGBColor>> writes;
    p.onChanged = [&]() { writes.push_back(parameterColors(p)); };
    Fixture f;
    f.bind(&p);
    qtColorChooser chooser(nullptr);
    EXPECT_TRUE(mainwindow::connectColorRequester(&chooser, f.list));

    std::vector<std::vector<TWRGBColor>> seenBefore;
    QObject::connect(f.list, &qtEffectWidgetColorList::aboutToChange,
                     [&]() { seenBefore.push_back(parameterColors(p)); });
    chooser.setColor(TWRGBColor(10, 20, 30, 128), true);
    EXPECT_EQ(f.rec.joined(), "aboutToChange colorsChanged");
    EXPECT_EQ(seenBefore, (std::vector<std::vector<TWRGBColor>>{{kRed, kGreen}}));
    EXPECT_EQ(writes, (std::vector<std::vector<TWRGBColor>>{{rgb(10, 20, 30), kGreen}}));
    EXPECT_EQ(chooser.color.a, 255.0f);
    EXPECT_EQ(chooser.alpha, 1.0f);

    // The swatch shows the new colour on the next paint.
    const QImage shot = f.list->grab().toImage();
    const QPoint centre = f.swatch(0)->geometry().center();
    EXPECT_EQ(QColor(shot.pixel(centre)), QColor(10, 20, 30));

    // A call without a chooser is ignored.
    f.rec.clear();
    f.list->colorChosen(nullptr);
    EXPECT_EQ(f.rec.joined(), "");
    // The list shrank under the chooser: the active index is past the end.
    f.list->activeIndex = 5;
    chooser.setColor(rgb(1, 2, 3), true);
    EXPECT_EQ(f.rec.joined(), "aboutToChange");
    EXPECT_EQ(parameterColors(p), (std::vector<TWRGBColor>{rgb(10, 20, 30), kGreen}));
}

TEST(ColorList, EachDragIsOneUndoStepAndNoClick)
{
    TWParameter p = colorParameter({kRed, kGreen, kBlue, kYellow}, true, 0);
    Fixture f;
    f.bind(&p);
    // Press swatch 0 and drag it over swatch 2, then 3; moves reach the list through the swatch.
    qtImageButton* dragged = f.swatch(0);
    const QPoint base = dragged->pos();
    uitest::press(dragged, QPoint(5, 5));
    auto over = [&](int i) { return f.swatch(i)->geometry().center() - dragged->pos(); };
    uitest::move(dragged, over(2), Qt::LeftButton);
    EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kGreen, kBlue, kRed, kYellow}));
    uitest::move(dragged, over(3), Qt::LeftButton);
    EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kGreen, kBlue, kYellow, kRed}));
    EXPECT_EQ(f.list->activeIndex, 3);
    EXPECT_EQ(f.swatch(3), dragged);
    EXPECT_NE(dragged->pos(), base);
    uitest::release(dragged, QPoint(5, 5));
    EXPECT_EQ(f.rec.joined(), "aboutToChange colorsChanged colorsChanged");
    EXPECT_EQ(parameterColors(p), firstColorsOf(*f.list));
    EXPECT_EQ(f.list->selector->pos(), dragged->pos() - QPoint(2, 2));

    // A second drag, started on a swatch again, is its own undo step.
    f.rec.clear();
    uitest::press(dragged, QPoint(5, 5));
    uitest::move(dragged, f.swatch(0)->geometry().center() - dragged->pos(), Qt::LeftButton);
    uitest::release(dragged, QPoint(5, 5));
    EXPECT_EQ(f.rec.joined(), "aboutToChange colorsChanged");
    EXPECT_EQ(firstColorsOf(*f.list), (std::vector<TWRGBColor>{kRed, kGreen, kBlue, kYellow}));
}

TEST(ColorList, PaletteFileImports)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";

    // A 40 x 25 PNG of 1000 distinct opaque colours, in raster order.
    QImage img(40, 25, QImage::Format_RGB32);
    std::vector<TWRGBColor> expected;
    for (int i = 0; i < 1000; ++i) {
        const int r = i % 10 * 25, g = i / 10 % 10 * 25, b = i / 100 * 25;
        img.setPixel(i % 40, i / 40, qRgb(r, g, b));
        expected.push_back(rgb(float(r), float(g), float(b)));
    }
    const std::string png = folder + "photo.png";
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    const std::string tgp = folder + "ramp.TGP";
    ASSERT_TRUE(writePaletteFile(tgp, TWArray<TWRGBColor>(std::vector<TWRGBColor>{kBlue, kYellow})));
    const std::string broken = folder + "broken.tgp";
    {
        QFile file(QString::fromStdString(broken));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<document><palette><list name=\"colors\"");
    }

    std::string answer;
    std::vector<FileDialogRequest> dialogs;
    const FileDialogAnswerHook previous = setFileDialogAnswerHook([&](const FileDialogRequest& r) {
        dialogs.push_back(r);
        return QString::fromStdString(answer);
    });

    {
        SCOPED_TRACE("1000 colours appended to one: bounded by the ceiling, said in the question");
        Fixture f;
        f.build({kRed}, true);
        answer = png;
        ScriptedMessageBoxes boxes(f.handed, {0});
        f.list->importAction->trigger();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].parent, f.list);
        EXPECT_TRUE(dialogs[0].filter.contains("*.tgp"));
        EXPECT_TRUE(dialogs[0].filter.contains("*.png"));
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_TRUE(boxes.requests()[0].text.contains("256")) << boxes.requests()[0].text.toStdString();
        EXPECT_EQ(f.list->swatches.count(), 1 + qtEffectWidgetColorList::kImportCeiling);
        std::vector<TWRGBColor> want{kRed};
        want.insert(want.end(), expected.begin(), expected.begin() + qtEffectWidgetColorList::kImportCeiling);
        EXPECT_EQ(firstColorsOf(*f.list), want);
        EXPECT_EQ(f.rec.joined(), "aboutToChange colorsChanged mayNeedResize");
    }
    {
        SCOPED_TRACE("a list with a maximum fills up to it");
        Fixture f;
        f.build({kRed}, true);
        f.list->maximumCount = 10;
        answer = png;
        ScriptedMessageBoxes boxes(f.handed, {1});  // replace
        f.list->importAction->trigger();
        EXPECT_EQ(firstColorsOf(*f.list), std::vector<TWRGBColor>(expected.begin(), expected.begin() + 10));
        EXPECT_TRUE(boxes.requests()[0].text.contains("first 10.")) << boxes.requests()[0].text.toStdString();
    }
    {
        SCOPED_TRACE("a palette file, extension in capitals, replacing");
        TWParameter p = colorParameter({kRed, kGreen, kBlack}, true, 0);
        Fixture f;
        f.bind(&p);
        click(f.swatch(2), QPoint(5, 5));
        answer = tgp;
        ScriptedMessageBoxes boxes(f.handed, {1});
        f.list->importAction->trigger();
        EXPECT_FALSE(boxes.requests()[0].text.contains("256"));
        // The initial three colours are the minimum: the last imported one is repeated.
        EXPECT_EQ(parameterColors(p), (std::vector<TWRGBColor>{kBlue, kYellow, kYellow}));
        EXPECT_EQ(f.list->activeIndex, 2);
    }
    {
        SCOPED_TRACE("cancel, and a palette file that cannot be read");
        Fixture f;
        f.build({kRed}, true);
        answer = "";
        f.list->importAction->trigger();
        EXPECT_EQ(f.rec.joined(), "");
        answer = broken;
        ScriptedMessageBoxes boxes(f.handed, {0});
        f.list->importAction->trigger();
        ASSERT_EQ(boxes.requests().size(), 1u);
        EXPECT_EQ(boxes.requests()[0].captions.size(), 1);
        EXPECT_EQ(f.rec.joined(), "");
        EXPECT_EQ(firstColorsOf(*f.list), std::vector<TWRGBColor>{kRed});
    }
    {
        SCOPED_TRACE("a picture without an opaque pixel is said so; a damaged one is left to the reader");
        QImage clear(4, 3, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const std::string clearPng = folder + "clear.png";
        ASSERT_TRUE(clear.save(QString::fromStdString(clearPng)));
        const std::string damagedPng = folder + "damaged.png";
        {
            QFile file(QString::fromStdString(damagedPng));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("\x89PNG\r\n\x1a\n not a picture");
        }
        Fixture f;
        f.build({kRed}, true);
        uitest::imageFileErrors().clear();
        answer = clearPng;
        {
            ScriptedMessageBoxes boxes(f.handed, {0});
            f.list->importAction->trigger();
            ASSERT_EQ(boxes.requests().size(), 1u);
            EXPECT_EQ(boxes.requests()[0].text.toStdString(),
                      "The image " + clearPng + " holds no opaque colors to import.");
        }
        EXPECT_TRUE(uitest::imageFileErrors().empty());
        answer = damagedPng;
        {
            ScriptedMessageBoxes boxes(f.handed);
            f.list->importAction->trigger();
            EXPECT_TRUE(boxes.requests().empty());
        }
        EXPECT_EQ(uitest::imageFileErrors().size(), 1u);
        uitest::imageFileErrors().clear();
        EXPECT_EQ(f.rec.joined(), "");
        EXPECT_EQ(firstColorsOf(*f.list), std::vector<TWRGBColor>{kRed});
    }
    setFileDialogAnswerHook(previous);
}

struct FlowCase {
    int width;
    int perRow;
};

// Pictures of just fewer, exactly as many and just more distinct colours than a list takes (the
// ceiling of 256, a maximum of 2), appended and replacing: the list takes what it took from the
// unbounded collection (the first colours in order of first occurrence), and says when only part
// is taken.
TEST(ColorList, PictureImportsAroundWhatAListTakes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string answer;
    const FileDialogAnswerHook previous =
        setFileDialogAnswerHook([&](const FileDialogRequest&) { return QString::fromStdString(answer); });
    struct Row {
        int distinct;
        int maximum;  // -1: none, the ceiling applies
    } rows[] = {{255, -1}, {256, -1}, {257, -1}, {1, 2}, {2, 2}, {3, 2}};
    for (const Row& row : rows) {
        std::vector<TWRGBColor> all;
        for (int k = 0; k < row.distinct; ++k)
            all.push_back(rgb(float(k % 256), float(k * 7 % 256), float(k / 256 * 100 + 20)));
        QImage img(20, 16, QImage::Format_RGB32);
        for (int i = 0; i < img.width() * img.height(); ++i) {
            const TWRGBColor& c = all[size_t(i < row.distinct ? i : i * 31 % row.distinct)];
            img.setPixel(i % img.width(), i / img.width(), qRgb(int(c.r), int(c.g), int(c.b)));
        }
        answer = dir.path().toStdString() + "/colours" + std::to_string(row.distinct) + ".png";
        ASSERT_TRUE(img.save(QString::fromStdString(answer)));
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::to_string(row.distinct) + " colours, maximum " + std::to_string(row.maximum) +
                         (replace ? ", replacing" : ", appending"));
            Fixture f;
            f.build({kRed}, true);
            f.list->maximumCount = row.maximum;
            const int room =
                row.maximum > 0 ? (replace ? row.maximum : row.maximum - 1) : qtEffectWidgetColorList::kImportCeiling;
            std::vector<TWRGBColor> expected;
            if (!replace)
                expected.push_back(kRed);
            expected.insert(expected.end(), all.begin(), all.begin() + std::min(row.distinct, room));
            ScriptedMessageBoxes boxes(f.handed, {replace ? 1 : 0});
            f.list->importAction->trigger();
            EXPECT_EQ(firstColorsOf(*f.list), expected);
            ASSERT_EQ(boxes.requests().size(), 1u);
            const std::string text = boxes.requests()[0].text.toStdString();
            const int limit = row.maximum > 0 ? row.maximum : qtEffectWidgetColorList::kImportCeiling;
            const int appendRoom = row.maximum > 0 ? row.maximum - 1 : limit;
            EXPECT_EQ(text.find("Only part of them is taken") != std::string::npos,
                      row.distinct > appendRoom || row.distinct > limit)
                << text;
            if (row.distinct > limit)
                EXPECT_NE(text.find("more than " + std::to_string(limit) + " colors"), std::string::npos) << text;
            else
                EXPECT_NE(text.find("Add the " + std::to_string(row.distinct) + " new color"), std::string::npos)
                    << text;
        }
    }
    setFileDialogAnswerHook(previous);
}

TEST(ColorList, FlowWrapsBeforeTheRightMargin)
{
    // Two buttons and ten swatches, 20 px each, 5 apart: a widget fits while it ends at or
    // before width - 2.
    const FlowCase cases[] = {{100, 4}, {99, 4}, {98, 3}, {200, 8}, {26, 1}, {10, 1}};
    for (const FlowCase& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        Fixture f;
        f.build({kRed, kGreen, kBlue, kYellow, kBlack, kRed, kGreen, kBlue, kYellow, kBlack}, true);
        f.list->layoutToWidth(c.width);
        std::vector<QWidget*> flow{f.list->addButton, f.list->menuButton};
        for (int i = 0; i < 10; ++i)
            flow.push_back(f.swatch(i));
        for (size_t i = 0; i < flow.size(); ++i) {
            const int row = int(i) / c.perRow;
            const int column = int(i) % c.perRow;
            EXPECT_EQ(flow[i]->pos(), QPoint(2 + column * 25, 2 + row * 25)) << "widget " << i;
        }
        const int rows = (12 + c.perRow - 1) / c.perRow;
        EXPECT_EQ(f.list->height(), 2 + (rows - 1) * 25 + 20 + 2);
        EXPECT_EQ(f.list->selector->pos(), f.swatch(0)->pos() - QPoint(2, 2));
        EXPECT_EQ(f.list->selector->size(), QSize(24, 24));
    }
    QWidget host;
    qtEffectWidgetColorList empty(&host, static_cast<const TWArray<TWRGBColor>*>(nullptr), nullptr, false);
    empty.layoutToWidth(100);
    EXPECT_EQ(empty.height(), 4);
    EXPECT_FALSE(empty.selector->isVisibleTo(&host));
}

TEST(ColorList, SwatchesAreTintedWithTheirColoursInPairs)
{
    TWParameter p = colorParameter({kRed, kBlue, rgb(300, -20, 128), kYellow}, false, PARAM_HINT_COLOR_PAIRS);
    Fixture f;
    f.bind(&p);
    const QImage shot = f.list->grab().toImage();
    // Upper-left and lower-right corners of each entry's square.
    for (int i = 0; i < 2; ++i) {
        const QPoint o = f.swatch(i)->pos();
        const QColor first = QColor(shot.pixel(o + QPoint(4, 4)));
        const QColor second = QColor(shot.pixel(o + QPoint(16, 16)));
        if (i == 0) {
            EXPECT_EQ(first, QColor(255, 0, 0));
            EXPECT_EQ(second, QColor(0, 0, 255));
        } else {
            // Channels outside 0..255 are shown clamped.
            EXPECT_EQ(first, QColor(255, 0, 128));
            EXPECT_EQ(second, QColor(255, 255, 0));
        }
    }
}

// A swatch is tinted again whenever its entry's colour differs from the one it shows, also
// back to a colour it showed before.
TEST(ColorList, SwatchesFollowChangedColoursOnThePaintAfter)
{
    Fixture f;
    f.build({kRed, kGreen}, false);
    auto shown = [&f](int i) {
        const QImage shot = f.list->grab().toImage();
        return QColor(shot.pixel(f.swatch(i)->geometry().center()));
    };
    EXPECT_EQ(shown(0), QColor(255, 0, 0));
    *f.list->firstColors.at(0) = kBlue;
    EXPECT_EQ(shown(0), QColor(0, 0, 255));
    EXPECT_EQ(shown(1), QColor(0, 255, 0));
    *f.list->firstColors.at(0) = kRed;
    EXPECT_EQ(shown(0), QColor(255, 0, 0));
    // A swatch added later starts white and takes its colour.
    f.list->addColor(kYellow, -1, kYellow);
    f.list->layoutToWidth(200);
    EXPECT_EQ(shown(2), QColor(255, 255, 0));
}

}  // namespace

}  // namespace colorlistwidget_test
