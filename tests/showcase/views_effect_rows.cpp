// Views of the effect parameter rows and the colour-list row.
#include <QLabel>
#include <QTimer>

#include <vector>

#include "document/document.h"
#include "interface/widgets/effectwidgetcolorlist.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"
#include "tarrowind_std_core/data/twparameter.h"

namespace {

// The menu's document palette is the rich document's.
DocumentPaletteSource showcasePalette()
{
    // Returns a lambda rather than a palette, so the rich document's palette is read each time the
    // source is called, not copied once when the row is built.
    return [] { return showcaseRichDocument()->palette; };
}

// Scales 0–255 channels to the 0–1 range with opaque alpha; for example, unit(255, 214, 102) gives
// {1.0, about 0.839, 0.4, 1.0}.
ColorRGBAd unit(int r, int g, int b)
{
    return ColorRGBAd{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

// The parameters of a made-up effect with one parameter of every kind; they live as long as the
// view, as an effect's parameter vector would.
std::vector<TWParameter>& fixtureEffect()
{
    // An immediately invoked lambda builds the vector once, on the first call. Nothing appends to
    // it afterwards, so the element pointers that fixtureParameter hands out stay valid for every
    // view.
    static std::vector<TWParameter> params = [] {
        std::vector<TWParameter> v;
        TWParameter mode("mode");
        mode.label = "Mode";
        mode.initChoice({"Outer glow", "Inner glow", "Both sides"}, 0);
        v.push_back(mode);
        TWParameter radius("radius");
        radius.label = "Radius";
        radius.initInt(6, true, true, 0, 64);
        v.push_back(radius);
        TWParameter softness("softness");
        softness.label = "Softness";
        softness.initDouble(0.35, true, 1.0);
        v.push_back(softness);
        TWParameter strength("strength");
        strength.label = "Strength";
        strength.initDouble(0.65, true, 1.0);
        // The strength row is built as a slider at 135, while softness, which has no hint, gets a
        // plain input.
        strength.uiHint = PARAM_HINT_SLIDER;
        v.push_back(strength);
        TWParameter direction("direction");
        direction.label = "Light direction";
        direction.initPoint2D(Point2f{0.6f, 0.8f});
        // The angle row at 136 is given this direction parameter, with a starting point of (0.6,
        // 0.8).
        direction.uiHint = PARAM_HINT_UNIT_DIRECTION;
        v.push_back(direction);
        TWParameter layerColours("layercolors");
        layerColours.label = "Use layer colors";
        layerColours.initBool();
        // The value is set after initBool, so the checkmark row starts ticked.
        layerColours.value = true;
        v.push_back(layerColours);
        TWParameter colours("colors");
        colours.label = "Colors";
        colours.initColorList({unit(255, 214, 102), unit(239, 71, 111), unit(17, 138, 178), unit(6, 214, 160)}, true);
        v.push_back(colours);
        TWParameter pairs("remap");
        pairs.label = "Remap";
        // Eight colours; with the pair hint below, the colour-list view shows them under the
        // heading "Color → replacement".
        pairs.initColorList({unit(34, 32, 52), unit(69, 40, 60), unit(217, 87, 99), unit(251, 242, 54),
                             unit(91, 110, 225), unit(99, 155, 255), unit(106, 190, 48), unit(153, 229, 80)},
                            true);
        pairs.uiHint = PARAM_HINT_COLOR_PAIRS;
        v.push_back(pairs);
        return v;
    }();
    return params;
}

// A linear search by key that returns nullptr when no key matches. The views pass the result
// straight into row constructors, so their keys must match the ones given at 34–65.
TWParameter* fixtureParameter(const char* key)
{
    for (TWParameter& p : fixtureEffect())
        if (p.key == key)
            return &p;
    return nullptr;
}

// A side panel holding rows stacked top-down, as an effect panel stacks them.
struct PanelBuilder {
    // The top-level widget; the card sits inside it with a 10 px margin.
    QWidget* window = nullptr;
    // The parent of every row; rows are positioned in its coordinates.
    QWidget* card = nullptr;
    // The top of the next row in card coordinates; each add moves it past the row just placed plus
    // a 10 px gap.
    int y = 0;
    // The width every row is laid out to. It is fixed in the constructor.
    int rowWidth = 0;

    PanelBuilder(int width, const char* title)
    {
        window = new QWidget;
        window->setObjectName("window");
        window->setStyleSheet(QStringLiteral("QWidget#window{") + STYLE_PANEL_BACKGROUND + "}" + "QLineEdit{" +
                              STYLE_LINE_EDIT + "}");
        card = new QWidget(window);
        card->setObjectName("card");
        card->setStyleSheet(QStringLiteral("QWidget#card{") + STYLE_WINDOW_BACKGROUND + "border-radius:6px;}");
        card->move(10, 10);
        auto* heading = new QLabel(QString::fromUtf8(title), card);
        heading->setStyleSheet("background:transparent;font-weight:bold;color:#e8e8e8;");
        heading->move(14, 10);
        heading->adjustSize();
        // 20 covers the card's 10 px margin on each side of the window, and 28 covers the 14 px
        // row inset on each side of the card. With width 380 this gives 332, so the card becomes
        // 360 and the window 380 again in finish.
        rowWidth = width - 20 - 28;
        // The first row starts 12 px below the heading, which itself sits 10 px from the card's
        // top.
        y = 10 + heading->height() + 12;
    }
    void add(qtEffectWidget* row)
    {
        // Twice, as panels do: the first layout still sees Qt's initial label height.
        row->layoutToWidth(rowWidth);
        row->layoutToWidth(rowWidth);
        // The x of 14 lines each row up with the heading.
        row->move(14, y);
        y += row->height() + 10;
    }
    QWidget* finish()
    {
        // y already includes the 10 px gap after the last row, so the extra 4 leaves 14 px of card
        // below it.
        card->resize(rowWidth + 28, y + 4);
        window->resize(card->width() + 20, card->height() + 20);
        return window;
    }
};

}  // namespace

TG_SHOWCASE_VIEW(effectRows, "effect-rows")
{
    PanelBuilder b(380, "Glow");
    QWidget* card = b.card;
    b.add(new qtEffectWidgetLabel(card, "Shape"));
    b.add(new qtEffectWidgetDropdown(card, fixtureParameter("mode")));
    b.add(new qtEffectWidgetInput(card, fixtureParameter("radius")));
    b.add(new qtEffectWidgetInput(card, fixtureParameter("softness")));
    b.add(new qtEffectWidgetSlider(card, fixtureParameter("strength")));
    b.add(new qtEffectWidgetAngle(card, fixtureParameter("direction")));
    b.add(new qtEffectWidgetCheckmark(card, fixtureParameter("layercolors")));
    b.add(new qtEffectWidgetLabel(card, "Colors"));
    b.add(new qtEffectWidgetColorList(card, fixtureParameter("colors"), showcasePalette()));
    b.add(new qtEffectWidgetTextEdit(card, "Glow around the opaque pixels of the layer."));
    return b.finish();
}

TG_SHOWCASE_VIEW(colourListPairs, "colour-list-pairs")
{
    PanelBuilder b(300, "Remap Colors");
    QWidget* card = b.card;
    b.add(new qtEffectWidgetLabel(card, "Color \xe2\x86\x92 replacement"));
    auto* list = new qtEffectWidgetColorList(card, fixtureParameter("remap"), showcasePalette());
    // The third colour is marked active and its indicator placed before add lays the row out.
    list->activeIndex = 2;
    list->repositionActiveIndicator();
    b.add(list);
    return b.finish();
}

TG_SHOWCASE_VIEW(colourListMenu, "colour-list-menu")
{
    PanelBuilder b(300, "Palette Restriction");
    QWidget* card = b.card;
    auto* list = new qtEffectWidgetColorList(card, fixtureParameter("colors"), showcasePalette());
    b.add(list);
    // This checkmark row is built from a label and an initial state, with no parameter behind it.
    b.add(new qtEffectWidgetCheckmark(card, "Remap to other colors", false));
    QWidget* window = b.finish();
    // The extra 150 px leaves room below the rows for the menu that opens next.
    window->resize(window->width(), window->height() + 150);
    // The menu opens once the window is on screen, as after a click on the menu button.
    QTimer::singleShot(400, list, [list]() { list->menuButtonClicked(); });
    return window;
}
