/*
 * Drives qtLayerEffect, the panel that edits one ImageEffect, through its rows and signals with
 * GoogleTest and QTest. A test builds an effect and wraps it in a panel, often through
 * PanelFixture, which relays out on mayNeedResize and records the five panel signals in one
 * ordered string such as "about resize draw". It then pokes a row's control and checks both the
 * value the effect stores and that signal string. The generic tests check that parameter rows
 * follow parameter type and hint and that the layout height adds up, and the hand-built tests
 * compare whole row tables made by describeRow. The dispatch tests check how typed, pasted, slid,
 * dragged and chosen values are parsed, clamped or rejected, and whether the snapshot signal
 * aboutToChange comes before the write. Effects are declared before the panels that edit them, so
 * they outlive them, and the font lister and file-dialog hook are swapped only inside RAII scopes.
 */
#include "interface/panels/effectpanel.h"

#include "core/effectregistry.h"
#include "core/imageeffectanimatetransform.h"
#include "core/imageeffectauto.h"
#include "core/imageeffectdither.h"
#include "core/imageeffectpalette.h"
#include "core/imageeffectparticles.h"
#include "core/imageeffectremap.h"
#include "core/imageeffecttext.h"
#include "interface/widgets/effectwidgetcolorlist.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twparameter.h"
#include "tarrowind_std_core/graphics/intimage.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace effectpanel_test {

using uitest::SignalRecorder;

namespace {

// Records the panel's five signals in one ordered list.
void watchPanel(SignalRecorder& rec, qtLayerEffect* panel)
{
    // Each signal is stored under a short tag, so rec.joined() gives the emission order as
    // space-separated tags; the tests compare against strings like "about picker draw resize
    // resize".
    rec.watch(panel, &qtLayerEffect::changedDrawing, "draw");
    rec.watch(panel, &qtLayerEffect::mayNeedResize, "resize");
    rec.watch(panel, &qtLayerEffect::aboutToChange, "about");
    rec.watch(panel, &qtLayerEffect::requestColorPicker, "picker");
    rec.watch(panel, &qtLayerEffect::deleteEffect, "delete");
}

// Returns an owned copy of the registered prototype for typeId, so a test can change the copy
// without touching the registry. An unknown id records a non-fatal failure and yields an empty
// pointer, which callers stop on with ASSERT_TRUE.
std::unique_ptr<ImageEffect> cloneOfType(int typeId)
{
    // The registry has to be filled before findEffectPrototype can find anything.
    buildEffectPrototypes();
    ImageEffect* proto = findEffectPrototype(typeId);
    EXPECT_NE(proto, nullptr) << typeId;
    return std::unique_ptr<ImageEffect>(proto ? proto->clone() : nullptr);
}

// A panel laid out to a fixed width, relaid out on mayNeedResize as the window does.
struct PanelFixture {
    // The effect pointer is not owned by the fixture, so the effect has to outlive it. Width
    // defaults to 320 and is reused for every relayout.
    explicit PanelFixture(ImageEffect* effect, int width = 320) : width(width)
    {
        panel = std::make_unique<qtLayerEffect>(nullptr, effect, nullptr);
        panel->layoutWidgets(width);
        // The relayout lambda captures this, so a fixture must stay where it was built. Because it
        // is connected before watchPanel adds the recorder, Qt runs it first, and the panel is
        // already relaid out when "resize" is recorded. The panel is the context object, so the
        // connection ends with the panel.
        QObject::connect(panel.get(), &qtLayerEffect::mayNeedResize, panel.get(),
                         [this]() { panel->layoutWidgets(this->width); });
        watchPanel(rec, panel.get());
    }
    template <typename Row>
    Row* row(int i)
    {
        // rows.at returns a pointer to the stored element, hence the dereference. The cast yields
        // null if row i has another type.
        auto* r = dynamic_cast<Row*>(*panel->rows.at(i));
        // This check does not stop the test, so on a mismatch the caller gets null back along with
        // a message naming the row and the expected type.
        EXPECT_NE(r, nullptr) << "row " << i << " is no " << typeid(Row).name();
        return r;
    }
    // Both helpers return null when the control registered under id is missing or is of another
    // widget type, which the callers check with ASSERT_NE.
    QLineEdit* field(int id) { return qobject_cast<QLineEdit*>(panel->controlForId(id)); }
    QComboBox* combo(int id) { return qobject_cast<QComboBox*>(panel->controlForId(id)); }

    // Read by the relayout lambda at each mayNeedResize.
    int width;
    std::unique_ptr<qtLayerEffect> panel;
    SignalRecorder rec;
};

// Types as a user does: every character is one textEdited.
void typeInto(QLineEdit* field, const QString& text)
{
    // Each character is a separate key event, so "120" gives three textEdited signals that read 1,
    // 12 and 120. The dispatch tests count one draw per keystroke this way.
    QTest::keyClicks(field, text);
}

// Replaces the whole text as one edit (paste), one textEdited.
void pasteInto(QLineEdit* field, const QString& text)
{
    // setText alone does not emit textEdited, which Qt keeps for user edits, so the signal is
    // emitted by hand to stand for a single user edit such as a paste.
    field->setText(text);
    emit field->textEdited(text);
}

void focusOut(QWidget* w)
{
    // A synthetic FocusOut sent straight to the widget, with no real focus change. The dispatch
    // tests use it to end the current field edit, so the next keystroke starts a new undo step.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(w, &out);
}

// The first matching cast wins, so the order of these checks decides which tag a widget gets if it
// is of more than one of these classes. An unknown row gives "?", which no table expects.
std::string rowKind(const qtEffectWidget* row)
{
    if (dynamic_cast<const qtEffectWidgetColorList*>(row))
        return "colors";
    if (dynamic_cast<const qtEffectWidgetDropdown*>(row))
        return "dropdown";
    if (dynamic_cast<const qtEffectWidgetCheckmark*>(row))
        return "check";
    if (dynamic_cast<const qtEffectWidgetAngle*>(row))
        return "angle";
    if (dynamic_cast<const qtEffectWidgetSlider*>(row))
        return "slider";
    if (dynamic_cast<const qtEffectWidgetInput*>(row))
        return "field";
    if (dynamic_cast<const qtEffectWidgetTextEdit*>(row))
        return "text";
    if (dynamic_cast<const qtEffectWidgetLabel*>(row))
        return "heading";
    return "?";
}

// Six significant digits in 'g' form, matching how the tables write numbers: 0.123456789 becomes
// "0.123457", 48.5 stays "48.5" and 12.0 becomes "12".
QString num(double v)
{
    return QString::number(v, 'g', 6);
}

// One row as "kind|label|id|value": what the hand-built tables give per row.
std::string describeRow(const qtLayerEffect* panel, int i)
{
    // The id starts as the id of the row itself; headings and the unregistered rows of the tables
    // show 0 here. Dropdown, input and text-edit rows register their inner widget, so for those
    // the id is looked up again on that widget.
    const qtEffectWidget* row = *panel->rows.at(i);
    const std::string kind = rowKind(row);
    QString label, value;
    int id = panel->controlId(row);
    if (auto* r = dynamic_cast<const qtEffectWidgetColorList*>(row)) {
        QStringList colours;
        // Colour components are printed as stored, so a text colour set as 1.0, 0.5, 0.0, 0.25
        // shows up as "255,127.5,0,255".
        for (int k = 0; k < r->firstColors.count(); ++k) {
            const TWRGBColor c = *r->firstColors.at(k);
            colours << QString("%1,%2,%3,%4").arg(num(c.r), num(c.g), num(c.b), num(c.a));
        }
        value = colours.join(' ');
        // A trailing " +" marks a list that has an add button; the gradation list has none, so its
        // entry ends with the second colour.
        value += r->addButton ? " +" : "";
    } else if (auto* r = dynamic_cast<const qtEffectWidgetDropdown*>(row)) {
        label = r->label->text();
        id = panel->controlId(r->comboBox);
        // Written as current index over item count, for example "1/3" for the second of three
        // particle types.
        value = QString("%1/%2").arg(r->comboBox->currentIndex()).arg(r->comboBox->count());
    } else if (auto* r = dynamic_cast<const qtEffectWidgetCheckmark*>(row)) {
        label = r->label->text();
        value = r->isChecked() ? "on" : "off";
    } else if (auto* r = dynamic_cast<const qtEffectWidgetAngle*>(row)) {
        label = r->label->text();
        // upwardValue is read with y pointing up, so a direction stored as (0, 1) reads "0,1".
        value = QString("%1,%2").arg(num(r->upwardValue().x), num(r->upwardValue().y));
    } else if (auto* r = dynamic_cast<const qtEffectWidgetSlider*>(row)) {
        label = r->label->text();
        // Value and range, for example "0.25 in 0..1".
        value = QString("%1 in %2..%3").arg(num(r->slider->value), num(r->slider->minimum), num(r->slider->maximum));
    } else if (auto* r = dynamic_cast<const qtEffectWidgetInput*>(row)) {
        label = r->label->text();
        id = panel->controlId(*r->fields.at(0));
        value = (*r->fields.at(0))->text();
    } else if (auto* r = dynamic_cast<const qtEffectWidgetTextEdit*>(row)) {
        id = panel->controlId(r->textField);
        value = r->textField->toPlainText();
    } else if (auto* r = dynamic_cast<const qtEffectWidgetLabel*>(row)) {
        label = r->label->text();
    }
    // Joins to, for example, "field|     Speed|4|3.5"; the label keeps its leading spaces, which
    // the particle table uses for indentation.
    return (QString::fromStdString(kind) + "|" + label + "|" + QString::number(id) + "|" + value).toStdString();
}

void expectRows(const qtLayerEffect* panel, const std::vector<std::string>& expected)
{
    // A fatal count check, so the loop below never reads past the end of expected.
    ASSERT_EQ(panel->rows.count(), int(expected.size()));
    for (int i = 0; i < panel->rows.count(); ++i)
        EXPECT_EQ(describeRow(panel, i), expected[size_t(i)]) << "row " << i;
}

// An effect made up for the row-choice table: one parameter per case.
class FakeEffect : public ImageEffect {
public:
    // Starts with no parameters; the tests push their own into myParameters before building a
    // panel on it.
    FakeEffect() : ImageEffect(true) {}
    const char* displayName() const override { return "Fake"; }
    ImageEffect* clone() const override { return new FakeEffect; }
};

// Three fonts with paths that do not exist. The font dropdown lists them as family plus style, for
// example "Beta Bold" at index 1.
std::vector<FontFileEntry> threeFonts()
{
    return {{"Alpha", "Regular", "/nonexistent/a.ttf"},
            {"Beta", "Bold", "/nonexistent/b.ttf"},
            {"Gamma", "Italic", "/nonexistent/c.ttf"}};
}

struct FontPin {
    // Swaps in the three-font list for the scope and puts listFontFiles back in the destructor, so
    // later tests see the real lister again.
    FontPin() { ImageEffectText::setFontLister(threeFonts); }
    ~FontPin() { ImageEffectText::setFontLister(listFontFiles); }
};

// The file dialogs answer this for the scope.
struct DialogAnswer {
    // Every dialog request made in the scope is recorded and answered with the given path. An
    // empty path leaves the dither pattern unset, as the dither test expects.
    explicit DialogAnswer(QString path)
    {
        // The previous hook is kept so the destructor can restore it. The lambda captures this, so
        // the object must not be moved while the hook is set.
        previous = setFileDialogAnswerHook([this, path](const FileDialogRequest& r) {
            requests.push_back(r);
            return path;
        });
    }
    ~DialogAnswer() { setFileDialogAnswerHook(previous); }
    FileDialogAnswerHook previous;
    std::vector<FileDialogRequest> requests;
};

}  // namespace

// ---- The generic panel ----

TEST(EffectPanel, EveryEffectBuildsItsRowsByTypeAndHint)
{
    // The prototypes have to exist before the menu list is built from them.
    buildEffectPrototypes();
    TWArray<ImageEffect*> menu;
    buildMenuEffectPrototypes(&menu);
    ASSERT_EQ(menu.count(), MENU_EFFECT_COUNT);
    std::vector<std::unique_ptr<ImageEffect>> effects;
    // Each menu entry is put into a unique_ptr, so the test deletes these objects when the vector
    // goes out of scope.
    for (int i = 0; i < menu.count(); ++i)
        effects.emplace_back(*menu.at(i));
    // The three classes the menu does not offer.
    for (ImageEffect* e : {static_cast<ImageEffect*>(new ImageEffectRemapColorSingle(true)),
                           static_cast<ImageEffect*>(new ImageEffectRestrictPalette(true)),
                           static_cast<ImageEffect*>(new ImageEffectRestrictPaletteTolerance(true))})
        effects.emplace_back(e);
    // 24 in all, so MENU_EFFECT_COUNT must be 21 for this to hold together with the three extra
    // classes.
    ASSERT_EQ(effects.size(), 24u);

    for (auto& effect : effects) {
        SCOPED_TRACE(effect->displayName());
        // Built on the stack inside the loop, so each panel is destroyed before the vector that
        // holds its effect.
        qtLayerEffect panel(nullptr, effect.get(), nullptr);
        panel.layoutWidgets(300);
        EXPECT_EQ(panel.width(), 300);
        // Parameter rows come first, one per edited parameter, in order.
        int r = 0;
        // Rows are matched to parameters by position, skipping string parameters, which get no
        // generic row. A missing row stops the loop at the ASSERT_LT.
        for (TWParameter& p : *effect->parameters()) {
            if (p.getType() == TYPE_STRING)
                continue;
            ASSERT_LT(r, panel.rows.count());
            qtEffectWidget* row = *panel.rows.at(r++);
            EXPECT_EQ(row->parameter, &p);
            std::string expected;
            switch (p.getType()) {
            case TYPE_COLOR_LIST: expected = "colors"; break;
            case TYPE_CHOICE: expected = "dropdown"; break;
            case TYPE_BOOL: expected = "check"; break;
            case TYPE_POINT_2D: expected = "angle"; break;
            case TYPE_INT: expected = "field"; break;
            // A double gets a slider row only with PARAM_HINT_SLIDER and a field otherwise; an int
            // always gets a field here.
            case TYPE_DOUBLE: expected = p.uiHint == PARAM_HINT_SLIDER ? "slider" : "field"; break;
            }
            EXPECT_EQ(rowKind(row), expected) << p.key;
            // No effect gives the slider hint to an int (the slider row edits doubles only).
            EXPECT_FALSE(p.getType() == TYPE_INT && p.uiHint == PARAM_HINT_SLIDER) << p.key;
        }
        // Hand-built rows follow; they carry no parameter.
        for (int k = r; k < panel.rows.count(); ++k)
            EXPECT_EQ((*panel.rows.at(k))->parameter, nullptr);
        // The height is the header plus each shown row and its gap.
        int h = panel.enableSwitch->height();
        // Hidden rows add nothing. A shown row adds a 6-pixel gap plus its own height, is indented
        // 24 pixels, and is at least 276 pixels wide at width 300.
        for (int k = 0; k < panel.rows.count(); ++k) {
            qtEffectWidget* row = *panel.rows.at(k);
            if (!row->isHidden()) {
                h += 6 + row->height();
                EXPECT_EQ(row->x(), 24);
                EXPECT_EQ(row->width() >= 300 - 24, true);
            }
        }
        EXPECT_EQ(panel.height(), h);
        EXPECT_EQ(panel.enableSwitch->state, effect->enabled ? 1 : 0);
        // The delete button sits flush with the right edge.
        EXPECT_EQ(panel.deleteButton->x(), 300 - panel.deleteButton->width());
    }

    // No parameters and no hand-built rows: the header alone.
    ImageEffectAlphaFullOrNone alpha(true);
    // This effect yields neither parameter rows nor hand-built rows, so the panel's height is the
    // header's height alone.
    qtLayerEffect alone(nullptr, &alpha, nullptr);
    alone.layoutWidgets(250);
    EXPECT_EQ(alone.rows.count(), 0);
    EXPECT_EQ(alone.height(), alone.enableSwitch->height());
}

TEST(EffectPanel, RowChoiceTable)
{
    FakeEffect e;
    // The parameter is filled in by the init callback and then copied into myParameters. The panel
    // is built only after every add, so the row pointers into the vector are not invalidated by a
    // later push_back.
    auto add = [&](const char* key, auto init, int hint) {
        TWParameter p(key);
        init(p);
        p.uiHint = hint;
        e.myParameters.push_back(p);
    };
    // clang-format off
    add("double slider", [](TWParameter& p) { p.initDouble(0.5, true, 1.0); }, PARAM_HINT_SLIDER);
    add("double field", [](TWParameter& p) { p.initDouble(0.123456789, true, 1.0); }, 0);
    add("int field", [](TWParameter& p) { p.initInt(7, true, true, 0, 10); }, 0);
    // An int with the slider hint would stop the slider row: it gets a field instead.
    add("int slider hint", [](TWParameter& p) { p.initInt(3, true, true, 0, 10); }, PARAM_HINT_SLIDER);
    // Marked as a string by setting the type field directly; such a parameter gets no row, so ten
    // parameters yield the nine rows below.
    add("string", [](TWParameter& p) { p.value = std::string("x"); p.myType = TYPE_STRING; }, 0);
    add("free vector", [](TWParameter& p) { p.initPoint2D(Point2f{0.25f, 0.5f}); }, 4);
    add("unit vector", [](TWParameter& p) { p.initPoint2D(Point2f{0.0f, 1.0f}); }, PARAM_HINT_UNIT_DIRECTION);
    add("bool", [](TWParameter& p) { p.initBool(); }, 0);
    add("choice", [](TWParameter& p) { p.initChoice({"a", "b"}, 1); }, 0);
    add("pairs", [](TWParameter& p) { p.initColorList({{0, 0, 0, 1}, {1, 1, 1, 1}}, true); }, PARAM_HINT_COLOR_PAIRS);
    // clang-format on

    qtLayerEffect panel(nullptr, &e, nullptr);
    // The fourth entry is "field" although its parameter carries the slider hint, because that
    // parameter is an int.
    const std::vector<std::string> kinds = {"slider", "field", "field",    "field", "angle",
                                            "angle",  "check", "dropdown", "colors"};
    ASSERT_EQ(panel.rows.count(), int(kinds.size()));
    for (int i = 0; i < panel.rows.count(); ++i)
        EXPECT_EQ(rowKind(*panel.rows.at(i)), kinds[size_t(i)]) << i;
    // Doubles are shown with six significant digits, ints as integers.
    EXPECT_EQ((*dynamic_cast<qtEffectWidgetInput*>(*panel.rows.at(1))->fields.at(0))->text(), "0.123457");
    EXPECT_EQ((*dynamic_cast<qtEffectWidgetInput*>(*panel.rows.at(3))->fields.at(0))->text(), "3");
    EXPECT_FALSE(dynamic_cast<qtEffectWidgetAngle*>(*panel.rows.at(4))->unit);
    EXPECT_TRUE(dynamic_cast<qtEffectWidgetAngle*>(*panel.rows.at(5))->unit);
    EXPECT_TRUE(dynamic_cast<qtEffectWidgetColorList*>(*panel.rows.at(8))->pairs);
    // Builders refuse a parameter of another type.
    EXPECT_EQ(panel.addAngleWidget(&e.myParameters[0]), nullptr);
    EXPECT_EQ(panel.addColorListWidget(&e.myParameters[0]), nullptr);
    EXPECT_EQ(panel.rows.count(), int(kinds.size()));
}

TEST(EffectPanel, BoundRowsAnnounceWriteAndReport)
{
    FakeEffect e;
    // These locals are copied into myParameters, so later checks read e.myParameters[i], not s, b
    // or n.
    TWParameter s("s");
    s.initDouble(0.5, true, 1.0);
    s.uiHint = PARAM_HINT_SLIDER;
    e.myParameters.push_back(s);
    TWParameter b("b");
    b.initBool();
    e.myParameters.push_back(b);
    TWParameter n("n");
    n.initInt(4, true, true, 0, 10);
    e.myParameters.push_back(n);
    PanelFixture f(&e);

    double seen = -1.0;
    // Reads the value when aboutToChange fires; a seen value of 0.5 proves the snapshot comes
    // before the slider writes 0.75.
    QObject::connect(f.panel.get(), &qtLayerEffect::aboutToChange, [&]() { seen = e.myParameters[0].getDouble(); });
    auto* slider = f.row<qtEffectWidgetSlider>(0);
    emit slider->slider->editingStarted();
    slider->slider->setValue(0.75f, true);
    EXPECT_EQ(f.rec.joined(), "about draw");
    EXPECT_EQ(seen, 0.5);
    EXPECT_FLOAT_EQ(float(e.myParameters[0].getDouble()), 0.75f);

    f.rec.clear();
    // A checkmark can change which rows are shown, so "resize" comes between the snapshot and the
    // render, unlike the slider and the field.
    uitest::press(f.row<qtEffectWidgetCheckmark>(1)->button, QPoint(3, 3));
    EXPECT_EQ(f.rec.joined(), "about resize draw");
    EXPECT_TRUE(e.myParameters[1].getBool());

    f.rec.clear();
    QLineEdit* field = *f.row<qtEffectWidgetInput>(2)->fields.at(0);
    field->setText("9");
    // Return commits the text that setText put in, giving one snapshot and one render and storing
    // 9.
    uitest::key(field, Qt::Key_Return);
    EXPECT_EQ(f.rec.joined(), "about draw");
    EXPECT_EQ(e.myParameters[2].getInt(), 9);
}

TEST(EffectPanel, RemapMatchHidingToleranceRelaysOutBeforeTheRender)
{
    // The prototype with type id 22, which carries both a match choice and a tolerance parameter.
    auto effect = cloneOfType(22);
    ASSERT_TRUE(effect);
    TWParameter* match = effect->findParameter("match");
    ASSERT_NE(match, nullptr);
    match->setChoice(4);  // colour distance: the tolerance is used
    PanelFixture f(effect.get());
    // The tolerance row is found by comparing each row's parameter pointer with the effect's
    // tolerance parameter.
    int toleranceRow = -1;
    for (int i = 0; i < f.panel->rows.count(); ++i) {
        if ((*f.panel->rows.at(i))->parameter == effect->findParameter("tolerance"))
            toleranceRow = i;
    }
    ASSERT_GE(toleranceRow, 0);
    qtEffectWidget* tolerance = *f.panel->rows.at(toleranceRow);
    ASSERT_FALSE(tolerance->isHidden());
    const int before = f.panel->height();
    const int rowHeight = tolerance->height();
    int heightAtDraw = -1;
    // Records the height at render time to prove the relayout has already happened when
    // changedDrawing fires.
    QObject::connect(f.panel.get(), &qtLayerEffect::changedDrawing, [&]() { heightAtDraw = f.panel->height(); });

    QComboBox* box = nullptr;
    for (int i = 0; i < f.panel->rows.count(); ++i) {
        if ((*f.panel->rows.at(i))->parameter == match)
            box = dynamic_cast<qtEffectWidgetDropdown*>(*f.panel->rows.at(i))->comboBox;
    }
    ASSERT_NE(box, nullptr);
    box->setCurrentIndex(0);  // brightness order: no tolerance
    EXPECT_EQ(f.rec.joined(), "about resize draw");
    EXPECT_TRUE(tolerance->isHidden());
    // The panel shrinks by the hidden row plus its 6-pixel gap; with a height of 400 and a
    // 30-pixel row it would be 364, both after the change and already at render time.
    EXPECT_EQ(f.panel->height(), before - rowHeight - 6);
    EXPECT_EQ(heightAtDraw, before - rowHeight - 6);

    // Back to a distance mode: shown again at its place.
    f.rec.clear();
    box->setCurrentIndex(5);
    EXPECT_EQ(f.rec.joined(), "about resize draw");
    EXPECT_FALSE(tolerance->isHidden());
    EXPECT_EQ(f.panel->height(), before);

    // A choice that changes no visibility asks for no layout.
    f.rec.clear();
    // Going from choice 5 to choice 4 keeps the tolerance shown, so there is no resize between
    // snapshot and render.
    box->setCurrentIndex(4);
    EXPECT_EQ(f.rec.joined(), "about draw");
}

TEST(EffectPanel, EnableSwitchSnapshotsTheOldFlagAndDeleteAsks)
{
    // The prototype with type id 1; only its enabled flag matters here.
    auto effect = cloneOfType(1);
    ASSERT_TRUE(effect);
    effect->enabled = true;
    PanelFixture f(effect.get());
    ASSERT_EQ(f.panel->enableSwitch->state, 1);
    std::vector<bool> flagAtSnapshot, flagAtDraw;
    // The snapshot sees the flag before the toggle and the render sees it after: true then false
    // for the first click, false then true for the second.
    QObject::connect(f.panel.get(), &qtLayerEffect::aboutToChange,
                     [&]() { flagAtSnapshot.push_back(effect->enabled); });
    QObject::connect(f.panel.get(), &qtLayerEffect::changedDrawing, [&]() { flagAtDraw.push_back(effect->enabled); });
    uitest::press(f.panel->enableSwitch, QPoint(4, 4));
    uitest::release(f.panel->enableSwitch, QPoint(4, 4));
    uitest::press(f.panel->enableSwitch, QPoint(4, 4));
    uitest::release(f.panel->enableSwitch, QPoint(4, 4));
    EXPECT_EQ(f.rec.joined(), "about draw about draw");
    EXPECT_EQ(flagAtSnapshot, (std::vector<bool>{true, false}));
    EXPECT_EQ(flagAtDraw, (std::vector<bool>{false, true}));

    f.rec.clear();
    // Delete only emits deleteEffect, with no snapshot and no render; the effect pointer stays in
    // the panel.
    uitest::press(f.panel->deleteButton, QPoint(4, 4));
    uitest::release(f.panel->deleteButton, QPoint(4, 4));
    EXPECT_EQ(f.rec.joined(), "delete");
    // The panel does not delete the effect itself; the owner does.
    EXPECT_EQ(f.panel->effect, effect.get());

    // Slots called directly (no sender) or with a stranger as sender do nothing.
    f.rec.clear();
    // Called with no signal sender, each slot returns without emitting, and the enabled flag stays
    // true.
    f.panel->enableButtonClicked();
    f.panel->deleteButtonClicked();
    f.panel->widgetLineEditChanged();
    f.panel->widgetChoiceChanged(2);
    f.panel->widgetSliderChanged();
    f.panel->widgetCheckToggled();
    f.panel->widgetAngleChanged();
    f.panel->widgetColorsChanged();
    f.panel->widgetColorAdded(0);
    f.panel->widgetColorDeleted(0);
    EXPECT_EQ(f.rec.joined(), "");
    EXPECT_TRUE(effect->enabled);
}

TEST(EffectPanel, PressesOnTheBodyReachTheOwner)
{
    // The window drags panels by their header: the panel and its headings let presses through.
    auto effect = cloneOfType(17);
    // Counts the presses that reach it. Qt passes a mouse press the child ignores on to the
    // parent, which is how presses on the panel body and on headings arrive here.
    struct Owner : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } owner;
    // Parented to owner, so owner deletes the panel. effect is declared before owner, so it lives
    // longer than the panel.
    auto* panel = new qtLayerEffect(&owner, effect.get());
    panel->layoutWidgets(300);
    uitest::press(panel, panel->titleRect().center());
    EXPECT_EQ(owner.presses, 1);
    // Row 1 of this effect is a heading row, a label that lets presses through.
    auto* heading = dynamic_cast<qtEffectWidgetLabel*>(*panel->rows.at(1));
    ASSERT_NE(heading, nullptr);
    uitest::press(heading, QPoint(2, 2));
    EXPECT_EQ(owner.presses, 2);
    // The header strip spans the panel; the title sits between the two buttons.
    EXPECT_EQ(panel->headerRect(), QRect(0, 0, 300, panel->enableSwitch->height()));
    const QRect t = panel->titleRect();
    // The title starts 10 pixels past the enable switch's last pixel: with a 24-pixel switch the
    // left edge is 33. It ends one pixel before the delete button.
    EXPECT_EQ(t.left(), panel->enableSwitch->width() - 1 + 10);
    EXPECT_EQ(t.right(), panel->deleteButton->x() - 1);
    EXPECT_EQ(t.height(), panel->enableSwitch->height());
}

TEST(EffectPanel, TitleIsDrawnClippedBetweenTheButtons)
{
    // A name far longer than the header: nothing of it may reach the delete button.
    class LongName : public FakeEffect {
    public:
        // A name far wider than the 200-pixel header, to force clipping.
        const char* displayName() const override
        {
            return "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
        }
    } e;
    qtLayerEffect panel(nullptr, &e, nullptr);
    panel.layoutWidgets(200);
    // Red text on an opaque black background, with both buttons hidden, so the only red pixels in
    // the header strip come from the title.
    QPalette pal = panel.palette();
    pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    pal.setColor(QPalette::Window, QColor(0, 0, 0));
    panel.setPalette(pal);
    panel.setAutoFillBackground(true);
    panel.deleteButton->hide();
    panel.enableSwitch->hide();
    const QImage img = panel.grab().toImage();
    const QRect t = panel.titleRect();
    int inside = 0, outside = 0;
    for (int y = 0; y < img.height() && y < panel.enableSwitch->height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The threshold also counts anti-aliased edge pixels of the red text, which is what
            // makes any spill past the title rectangle show up.
            if (c.red() > 100 && c.green() < 60) {
                if (t.contains(x, y))
                    ++inside;
                else
                    ++outside;
            }
        }
    }
    // More than 20 red pixels inside shows the title was drawn at all, so the zero count outside
    // is not met just by drawing nothing.
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

// ---- Hand-built rows against the tables ----

TEST(EffectPanelHandBuilt, ParticleRows)
{
    ImageEffectParticles e(true);
    // Every member gets a distinct value, so each table row proves which member it shows.
    e.pParticleType = 1;
    e.pNumParticles = 33;
    e.pEmitterRandomness = 0.25f;
    e.pStartTime = 1.5f;
    e.pLifetime = 2.5f;
    e.pRandomSeed = -7;
    e.pSpeed = 3.5f;
    e.pSpeedRange = 4.5f;
    e.pDirectionRange = 5.5f;
    e.pDirection = Point2f{0.0f, 1.0f};
    e.pRotationSpeed = 6.5f;
    e.pRotationSpeedRange = 7.5f;
    e.pRotationStartRange = 8.5f;
    e.pScaleSpeed = 9.5f;
    e.pScaleSpeedRange = 10.5f;
    e.pScaleStartRange = 11.5f;
    e.pWobbleWidth = 12.5f;
    e.pWobbleSpeed = 13.5f;
    e.pWobbleRandomness = 0.5f;
    e.pFlickerOnTime = 14.5f;
    e.pFlickerOffTime = 15.5f;
    e.pFlickerRandomness = 0.75f;
    e.pOpacityStartAmt = 0.125f;
    e.pOpacityStartAmtRange = 1.5f;
    e.pOpacitySpeed = 16.5f;
    e.pOpacityDelayTime = 17.5f;
    e.pOpacityDelayRange = 18.5f;
    qtLayerEffect panel(nullptr, &e, nullptr);
    // Rows whose label is a single space are spacer headings. Headings and sliders carry only
    // their label or value, while fields, dropdowns and the direction disc also show their control
    // id.
    expectRows(&panel, {
                           "heading| |0|",
                           "heading|Particle Emitter|0|",
                           "dropdown|     Type|22|1/3",
                           "field|     Particles Per Second|2|33",
                           "slider|     Emission Randomness|16|0.25 in 0..1",
                           "field|     Start Time|18|1.5",
                           "field|     Lifetime (0 = Infinite)|17|2.5",
                           "field|     Random Seed|12|-7",
                           "heading| |0|",
                           "heading|Motion (Pixels per second)|0|",
                           "field|     Speed|4|3.5",
                           "field|     Speed Range (+-)|5|4.5",
                           "field|     Direction Range (+-)|3|5.5",
                           "angle|     Direction|23|0,1",
                           "heading| |0|",
                           "heading|Rotation (Degrees per second)|0|",
                           "field|     Speed|7|6.5",
                           "field|     Speed Range(+-)|8|7.5",
                           "field|     Start Range (+-)|6|8.5",
                           "heading| |0|",
                           "heading|Scaling (Size per second)|0|",
                           "field|     Speed|10|9.5",
                           "field|     Speed Range (+-)|11|10.5",
                           "field|     Start Range (+-)|9|11.5",
                           "heading| |0|",
                           "heading|Wobble (Pixels per second)|0|",
                           "field|     Wobble Width|13|12.5",
                           "field|     Wobble Speed|14|13.5",
                           "slider|     Randomness|15|0.5 in 0..1",
                           "heading| |0|",
                           "heading|Flicker (per second)|0|",
                           "field|     On Time|19|14.5",
                           "field|     Off Time|20|15.5",
                           "slider|     Randomness|21|0.75 in 0..1",
                           "heading| |0|",
                           "heading|Opacity (per second)|0|",
                           "slider|     Start Level|25|0.125 in 0..1",
                           "slider|     Start Range|26|1.5 in 0..2",
                           "field|     Speed|24|16.5",
                           "field|     Delay Time|27|17.5",
                           "field|     Delay Time Range (+-)|28|18.5",
                           "heading| |0|",
                           "heading| |0|",
                       });
    // The type names come from the effect library in its order.
    auto* type = qobject_cast<QComboBox*>(panel.controlForId(EFFECT_ID_PARTICLES_TYPE));
    // The type dropdown's items are particleTypeNames in that order.
    const TWArray<TWString> names = particleTypeNames();
    ASSERT_EQ(type->count(), names.count());
    for (int i = 0; i < names.count(); ++i)
        EXPECT_EQ(type->itemText(i).toStdString(), names.at(i)->c_str());
}

TEST(EffectPanelHandBuilt, TextAnimateAndColourEffectRows)
{
    // Pins the font list to three entries, so the font dropdown shows "2/3" and index 1 reads
    // "Beta Bold".
    FontPin fonts;
    {
        ImageEffectText e(true);
        // The alpha of 0.25 is not shown: the colour row reads "255,127.5,0,255", with each
        // component scaled by 255 and alpha shown opaque.
        e.textColor = ColorRGBAd{1.0, 0.5, 0.0, 0.25};
        e.displayText = "Hello\nworld";
        e.alignment = 6;
        e.fontIndex = 2;
        e.fontSize = 48.5f;
        e.lineHeight = 1.25f;
        e.opacity = 0.5f;
        e.antiAliasing = true;
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {
                               "colors||31|255,127.5,0,255",
                               "text||33|Hello\nworld",
                               "dropdown|Alignment|34|6/9",
                               "dropdown|Font|29|2/3",
                               "field|Font Size|30|48.5",
                               "field|Line Height|36|1.25",
                               "slider|Opacity|32|0.5 in 0..1",
                               "check|Enable Antialiasing|35|on",
                           });
        auto* font = qobject_cast<QComboBox*>(panel.controlForId(EFFECT_ID_TEXT_FONT));
        EXPECT_EQ(font->itemText(1), "Beta Bold");
        panel.layoutWidgets(300);
        // After layout at width 300 the multi-line text row is 78 pixels tall.
        EXPECT_EQ((*panel.rows.at(1))->height(), 78);
    }
    {
        ImageEffectAnimateTransform e(true);
        e.duration = 2.5f;
        e.repeatType = 2;
        e.direction = Point2f{0.0f, -1.0f};
        e.speed = 3.25f;
        e.rotationSpeed = -45.0f;
        e.scaleSpeed = 1.5f;
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {
                               "field|Duration (0 = Infinite)|41|2.5",
                               "dropdown|Repeat Type|42|2/3",
                               "angle|Movement Direction|37|0,-1",
                               "field|Movement Speed|38|3.25",
                               "field|Rotation Speed|39|-45",
                               "field|Scale Speed|40|1.5",
                           });
    }
    {
        ImageEffectRestrictPalette e(true);
        e.mainColors.append(TWRGBColor(10, 20, 30, 255));
        e.doRemap = 0;
        // doRemap is 0, so the third row, the remap list, is built but hidden. The main list keeps
        // at least one colour.
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {
                               "colors||0|255,255,255,255 10,20,30,255 +",
                               "check|Remap Colors|0|off",
                               "colors||0|255,255,255,255 +",
                           });
        EXPECT_TRUE((*panel.rows.at(2))->isHidden());
        EXPECT_EQ(dynamic_cast<qtEffectWidgetColorList*>(*panel.rows.at(0))->minimumCount, 1);
    }
    {
        ImageEffectNoise e(true);
        e.density = 0.3f;
        e.mix = 0.6f;
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {
                               "colors||0|0,0,0,255 +",
                               "slider|Density|0|0.3 in 0..1",
                               "slider|Mix|0|0.6 in 0..1",
                           });
        EXPECT_EQ(dynamic_cast<qtEffectWidgetColorList*>(*panel.rows.at(0))->minimumCount, 0);
    }
    {
        ImageEffectDither e(true);
        e.style = 3;
        e.isRelative = true;
        // Replaces the default colours so that the list holds only the one appended here.
        e.colors = TWArray<TWRGBColor>();
        e.colors.append(TWRGBColor(1, 2, 3, 255));
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {
                               "colors||0|1,2,3,255 +",
                               "dropdown|Dither Style|1|3/8",
                               "check|Position Relative to Layer|0|on",
                           });
        auto* list = dynamic_cast<qtEffectWidgetColorList*>(*panel.rows.at(0));
        EXPECT_EQ(list->minimumCount, 0);
        // The dither list allows zero to two colours; the dispatch test relies on this cap when an
        // add at two colours does nothing.
        EXPECT_EQ(list->maximumCount, 2);
    }
    {
        ImageEffectAutoGradation e(true);
        e.levels = 9;
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {
                               "colors||0|100,100,100,255 200,200,200,255",
                               "slider|Levels|0|9 in 2..16",
                           });
    }
    {
        ImageEffectAutoColor e(true);
        e.levels = 12;
        qtLayerEffect panel(nullptr, &e, nullptr);
        expectRows(&panel, {"slider|Colors|0|12 in 1..32"});
    }
}

// ---- Dispatch ----

struct FieldCase {
    // The control id the text is pasted into.
    int id;
    const char* text;  // pasted as one edit
    double stored;     // expected field value afterwards
    // The joined signal string expected from the single edit; empty when the text is rejected.
    const char* emitted;
};

TEST(EffectPanelDispatch, ParticleAndAnimateFieldTable)
{
    // The fields start at 5 so that "no write" shows.
    // clang-format off
    const FieldCase cases[] = {
        {EFFECT_ID_PARTICLES_PER_SECOND, "12.9", 12, "about draw"},
        {EFFECT_ID_PARTICLES_PER_SECOND, "-3.7", -3, "about draw"},
        {EFFECT_ID_PARTICLES_PER_SECOND, "1e12", INT32_MAX, "about draw"},
        {EFFECT_ID_PARTICLES_PER_SECOND, "-1e12", INT32_MIN, "about draw"},
        {EFFECT_ID_PARTICLES_PER_SECOND, "inf", 5, ""},
        {EFFECT_ID_PARTICLES_PER_SECOND, "nan", 5, ""},
        {EFFECT_ID_PARTICLES_PER_SECOND, "", 5, ""},
        {EFFECT_ID_PARTICLES_RANDOM_SEED, "2147483648", INT32_MAX, "about draw"},
        {EFFECT_ID_PARTICLES_RANDOM_SEED, "abc", 0, "about draw"},
        {EFFECT_ID_PARTICLES_SPEED, "2.5", 2.5, "about draw"},
        {EFFECT_ID_PARTICLES_SPEED, "1e12", 1e12f, "about draw"},
        {EFFECT_ID_PARTICLES_SPEED, "1e39", 5, ""},
        {EFFECT_ID_PARTICLES_SPEED, "-inf", 5, ""},
        {EFFECT_ID_PARTICLES_SPEED, "x", 0, "about draw"},
        {EFFECT_ID_PARTICLES_SPEED, "", 5, ""},
        {EFFECT_ID_PARTICLES_OPACITY_DELAY_RANGE, "0.1", 0.1f, "about draw"},
        {EFFECT_ID_ANIMATE_DURATION, "2.5", 2.5, "about draw"},
        {EFFECT_ID_ANIMATE_SCALE_SPEED, "", 5, ""},
        {EFFECT_ID_ANIMATE_ROTATION_SPEED, "nan", 5, ""},
        {EFFECT_ID_ANIMATE_SPEED, "-7", -7, "about draw"},
    };
    // clang-format on
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " \"" + c.text + "\"");
        // Relies on the id order seen in the tables: particle ids come before EFFECT_ID_TEXT_FONT
        // (29), and the animate ids (37 to 42) come after it.
        const bool particles = c.id < EFFECT_ID_TEXT_FONT;
        // Both effects are made fresh each pass and their fields set to 5, so "5" in the table
        // means the field was left alone.
        ImageEffectParticles p(true);
        ImageEffectAnimateTransform a(true);
        p.pNumParticles = 5;
        p.pRandomSeed = 5;
        p.pSpeed = 5.0f;
        p.pOpacityDelayRange = 5.0f;
        a.duration = a.scaleSpeed = a.rotationSpeed = a.speed = 5.0f;
        PanelFixture f(particles ? static_cast<ImageEffect*>(&p) : static_cast<ImageEffect*>(&a));
        QLineEdit* field = f.field(c.id);
        ASSERT_NE(field, nullptr);
        pasteInto(field, c.text);
        EXPECT_EQ(f.rec.joined(), c.emitted);
        // Reads back the member that belongs to the edited id.
        double stored = 0.0;
        switch (c.id) {
        case EFFECT_ID_PARTICLES_PER_SECOND: stored = p.pNumParticles; break;
        case EFFECT_ID_PARTICLES_RANDOM_SEED: stored = p.pRandomSeed; break;
        case EFFECT_ID_PARTICLES_SPEED: stored = p.pSpeed; break;
        case EFFECT_ID_PARTICLES_OPACITY_DELAY_RANGE: stored = p.pOpacityDelayRange; break;
        case EFFECT_ID_ANIMATE_DURATION: stored = a.duration; break;
        case EFFECT_ID_ANIMATE_SCALE_SPEED: stored = a.scaleSpeed; break;
        case EFFECT_ID_ANIMATE_ROTATION_SPEED: stored = a.rotationSpeed; break;
        case EFFECT_ID_ANIMATE_SPEED: stored = a.speed; break;
        }
        // An exact comparison: c.stored holds the float value widened to double (0.1f stays 0.1f),
        // so it equals the float member promoted the same way.
        EXPECT_EQ(stored, c.stored);
    }
}

TEST(EffectPanelDispatch, OneSnapshotPerFieldEditAndARenderPerKeystroke)
{
    ImageEffectParticles e(true);
    PanelFixture f(&e);
    QLineEdit* count = f.field(EFFECT_ID_PARTICLES_PER_SECOND);
    QLineEdit* speed = f.field(EFFECT_ID_PARTICLES_SPEED);
    // clear() emits no textEdited, so nothing is recorded before typing. "120" then gives one
    // snapshot and three renders.
    count->clear();
    typeInto(count, "120");
    EXPECT_EQ(f.rec.joined(), "about draw draw draw");
    EXPECT_EQ(e.pNumParticles, 120);

    // Still the same edit: no new step.
    f.rec.clear();
    // The field is still part of the same edit, so the backspace renders without a snapshot and
    // stores 12.
    QTest::keyClick(count, Qt::Key_Backspace);
    EXPECT_EQ(f.rec.joined(), "draw");
    EXPECT_EQ(e.pNumParticles, 12);

    // Emptying the field writes nothing and renders nothing.
    f.rec.clear();
    // The field becomes empty, which is rejected: 12 stays stored and nothing is emitted.
    count->selectAll();
    QTest::keyClick(count, Qt::Key_Backspace);
    EXPECT_EQ(f.rec.joined(), "");
    EXPECT_EQ(e.pNumParticles, 12);

    // The focus left and came back: a new edit, a new step.
    focusOut(count);
    f.rec.clear();
    typeInto(count, "7");
    EXPECT_EQ(f.rec.joined(), "about draw");

    // Return finishes the edit too.
    uitest::key(count, Qt::Key_Return);
    f.rec.clear();
    typeInto(count, "5");
    EXPECT_EQ(f.rec.joined(), "about draw");
    EXPECT_EQ(e.pNumParticles, 75);

    // Another field is another edit, and after it the first field starts a new one.
    f.rec.clear();
    // Typing into the speed field starts a step, then returning to count starts another; "0"
    // appended gives 750.
    typeInto(speed, "1");
    typeInto(count, "0");
    EXPECT_EQ(f.rec.joined(), "about draw about draw");
    EXPECT_EQ(e.pNumParticles, 750);

    // So does an edit through another control of the panel.
    f.rec.clear();
    auto* slider = dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(4));
    // editingStarted on the slider emits its own snapshot, so the next count keystroke counts as a
    // new edit: "about about draw".
    emit slider->slider->editingStarted();
    typeInto(count, "1");
    EXPECT_EQ(f.rec.joined(), "about about draw");
}

TEST(EffectPanelDispatch, TextFields)
{
    FontPin fonts;
    ImageEffectText e(true);
    PanelFixture f(&e);
    QLineEdit* size = f.field(EFFECT_ID_TEXT_FONT_SIZE);
    QLineEdit* line = f.field(EFFECT_ID_TEXT_LINE_HEIGHT);
    // The size field is a float, so 32.5 is stored exactly.
    pasteInto(size, "32.5");
    EXPECT_FLOAT_EQ(e.fontSize, 32.5f);
    // Text-effect fields store 0 for an empty text.
    pasteInto(size, "");
    EXPECT_EQ(e.fontSize, 0.0f);
    focusOut(size);
    f.rec.clear();
    // A new edit after the focus out; "inf" is rejected, so lineHeight keeps its initial 1.0 and
    // nothing is emitted.
    pasteInto(line, "inf");
    EXPECT_EQ(f.rec.joined(), "");
    EXPECT_EQ(e.lineHeight, 1.0f);
    pasteInto(line, "1.5");
    EXPECT_EQ(e.lineHeight, 1.5f);

    auto* text = qobject_cast<QPlainTextEdit*>(f.panel->controlForId(EFFECT_ID_TEXT_DISPLAY_TEXT));
    ASSERT_NE(text, nullptr);
    f.rec.clear();
    // The display text starts as "Lorem ipsum"; typing at the end appends.
    text->moveCursor(QTextCursor::End);
    // One snapshot for the whole typing run and one render per character.
    QTest::keyClicks(text, "ab");
    EXPECT_EQ(f.rec.joined(), "about draw draw");
    EXPECT_EQ(e.displayText, "Lorem ipsumab");
    // A programmatic setPlainText also writes through, and the non-ASCII text is stored equal to
    // the UTF-8 literal.
    text->setPlainText(QString::fromUtf8("Grüße"));
    EXPECT_EQ(e.displayText, "Grüße");

    // Dropdowns: each choice is one step.
    f.rec.clear();
    f.combo(EFFECT_ID_TEXT_ALIGNMENT)->setCurrentIndex(8);
    f.combo(EFFECT_ID_TEXT_FONT)->setCurrentIndex(1);
    EXPECT_EQ(f.rec.joined(), "about draw about draw");
    EXPECT_EQ(e.alignment, 8);
    EXPECT_EQ(e.fontIndex, 1);

    // The colour is stored opaque, scaled in single precision.
    auto* colour = dynamic_cast<qtEffectWidgetColorList*>(*f.panel->rows.at(0));
    *colour->firstColors.at(0) = TWRGBColor(51.0f, 102.0f, 204.0f, 100.0f);
    f.rec.clear();
    emit colour->colorsChanged();
    EXPECT_EQ(f.rec.joined(), "draw");
    // Each component is scaled by 1/255 in float before being widened to double, so 51 gives
    // exactly double(51.0f * (1.0f / 255.0f)). The alpha of 100 is ignored: 1.0 is stored.
    EXPECT_EQ(e.textColor.r, double(51.0f * (1.0f / 255.0f)));
    EXPECT_EQ(e.textColor.g, double(102.0f * (1.0f / 255.0f)));
    EXPECT_EQ(e.textColor.b, double(204.0f * (1.0f / 255.0f)));
    EXPECT_EQ(e.textColor.a, 1.0);

    // Opacity slider and antialiasing checkmark.
    auto* opacity = dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(6));
    opacity->slider->setValue(0.25f, true);
    EXPECT_EQ(e.opacity, 0.25f);
    auto* aa = dynamic_cast<qtEffectWidgetCheckmark*>(*f.panel->rows.at(7));
    bool flagAtSnapshot = true;
    // Antialiasing starts off, so the snapshot reads false and the press leaves it true.
    QObject::connect(f.panel.get(), &qtLayerEffect::aboutToChange, [&]() { flagAtSnapshot = e.antiAliasing; });
    f.rec.clear();
    uitest::press(aa->button, QPoint(3, 3));
    EXPECT_EQ(f.rec.joined(), "about draw");
    EXPECT_FALSE(flagAtSnapshot);
    EXPECT_TRUE(e.antiAliasing);
}

TEST(EffectPanelDispatch, SlidersAnglesAndChoices)
{
    // The slider's float value is truncated into the int levels: 7.9 becomes 7 and 31.99 becomes
    // 31, while the bounds 2, 16 and 1 pass unchanged.
    struct LevelCase {
        int type;
        float value;
        int stored;
    };
    for (const LevelCase& c : {LevelCase{6, 7.9f, 7}, LevelCase{6, 2.0f, 2}, LevelCase{6, 16.0f, 16},
                               LevelCase{8, 31.99f, 31}, LevelCase{8, 1.0f, 1}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.value));
        auto effect = cloneOfType(c.type);
        PanelFixture f(effect.get());
        // For type 6 the colour list is row 0 and the slider row 1; for type 8 the slider is the
        // only row.
        auto* row = dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(c.type == 6 ? 1 : 0));
        ASSERT_NE(row, nullptr);
        row->slider->setValue(c.value, true);
        const int levels = c.type == 6 ? dynamic_cast<ImageEffectAutoGradation*>(effect.get())->levels
                                       : dynamic_cast<ImageEffectAutoColor*>(effect.get())->levels;
        EXPECT_EQ(levels, c.stored);
        // No editingStarted is emitted, so the slider write renders with no snapshot.
        EXPECT_EQ(f.rec.joined(), "draw");
    }

    ImageEffectNoise noise(true);
    {
        PanelFixture f(&noise);
        // Rows 1 and 2 of the noise panel are the density and mix sliders.
        dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(1))->slider->setValue(0.4f, true);
        dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(2))->slider->setValue(0.7f, true);
        EXPECT_EQ(noise.density, 0.4f);
        EXPECT_EQ(noise.mix, 0.7f);
    }

    ImageEffectParticles particles(true);
    {
        PanelFixture f(&particles);
        // Row 37 is the opacity "Start Range" slider (range 0..2) and row 33 the flicker
        // "Randomness" slider, as in the particle table.
        dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(37))->slider->setValue(1.75f, true);
        EXPECT_EQ(particles.pOpacityStartAmtRange, 1.75f);
        dynamic_cast<qtEffectWidgetSlider*>(*f.panel->rows.at(33))->slider->setValue(0.5f, true);
        EXPECT_EQ(particles.pFlickerRandomness, 0.5f);
        // The disc keeps y down; the effect keeps y up.
        auto* disc = dynamic_cast<qtEffectWidgetAngle*>(f.panel->controlForId(EFFECT_ID_PARTICLES_DIRECTION));
        ASSERT_NE(disc, nullptr);
        // The disc stores (0.6, 0.8) with y pointing down; the effect receives (0.6, -0.8).
        // Changing the disc renders with no snapshot.
        disc->valueX = 0.6f;
        disc->valueY = 0.8f;
        f.rec.clear();
        emit disc->valueChanged();
        EXPECT_EQ(f.rec.joined(), "draw");
        EXPECT_EQ(particles.pDirection.x, 0.6f);
        EXPECT_EQ(particles.pDirection.y, -0.8f);
        f.rec.clear();
        // A dropdown choice is one step: snapshot, then render.
        f.combo(EFFECT_ID_PARTICLES_TYPE)->setCurrentIndex(2);
        EXPECT_EQ(f.rec.joined(), "about draw");
        EXPECT_EQ(particles.pParticleType, 2);
    }

    ImageEffectAnimateTransform animate(true);
    {
        PanelFixture f(&animate);
        auto* disc = dynamic_cast<qtEffectWidgetAngle*>(f.panel->controlForId(EFFECT_ID_ANIMATE_DIRECTION));
        ASSERT_NE(disc, nullptr);
        // A purely horizontal direction, so the flip of y has no effect and x arrives as -1.
        disc->valueX = -1.0f;
        disc->valueY = 0.0f;
        emit disc->valueChanged();
        EXPECT_EQ(animate.direction.x, -1.0f);
        f.combo(EFFECT_ID_ANIMATE_REPEAT)->setCurrentIndex(1);
        EXPECT_EQ(animate.repeatType, 1);
    }
}

TEST(EffectPanelDispatch, DitherPatternFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 4 x 2 pattern written by Qt's own PNG writer: left half opaque, right half clear.
    QImage png(4, 2, QImage::Format_ARGB32);
    png.fill(Qt::transparent);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            png.setPixelColor(x, y, QColor(0, 0, 0, 255));
    const QString pngPath = dir.filePath("pattern.png");
    ASSERT_TRUE(png.save(pngPath));
    const QString junkPath = dir.filePath("junk.png");
    {
        QFile junk(junkPath);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not an image");
    }

    struct Case {
        QString answer;
        bool patternSet;
    };
    // Three dialog answers: an empty path, a file that is not an image, and the valid PNG. Only
    // the last sets a pattern.
    for (const Case& c : {Case{"", false}, Case{junkPath, false}, Case{pngPath, true}}) {
        SCOPED_TRACE(c.answer.toStdString());
        // Cleared per case so the error check at the end sees only this case's report.
        uitest::imageFileErrors().clear();
        ImageEffectDither e(true);
        e.style = 2;
        PanelFixture f(&e);
        QComboBox* box = f.combo(EFFECT_ID_DITHER_STYLE);
        int styleAtSnapshot = -1;
        QObject::connect(f.panel.get(), &qtLayerEffect::aboutToChange, [&]() { styleAtSnapshot = e.style; });
        int styleAtFirstDraw = -1;
        QObject::connect(f.panel.get(), &qtLayerEffect::changedDrawing, [&]() {
            if (styleAtFirstDraw < 0)
                styleAtFirstDraw = e.style;
        });
        DialogAnswer dialog(c.answer);
        // Choosing the file item takes the snapshot at the old style 2, switches to the custom
        // style and renders before the dialog is asked. A loaded pattern adds a second render,
        // hence "about draw draw".
        box->setCurrentIndex(DITHER_STYLE_CHOOSE_FILE);
        // One step, the custom style shown before the dialog opens.
        EXPECT_EQ(f.rec.joined(), c.patternSet ? "about draw draw" : "about draw");
        EXPECT_EQ(styleAtSnapshot, 2);
        EXPECT_EQ(styleAtFirstDraw, DITHER_STYLE_CUSTOM);
        EXPECT_EQ(e.style, DITHER_STYLE_CUSTOM);
        EXPECT_EQ(box->currentIndex(), DITHER_STYLE_CUSTOM);
        ASSERT_EQ(dialog.requests.size(), 1u);
        // The request's filter must offer both PNG and JPEG.
        EXPECT_TRUE(dialog.requests[0].filter.contains("*.png"));
        EXPECT_TRUE(dialog.requests[0].filter.contains("*.jpeg"));
        EXPECT_EQ(e.customPattern.hasData(), c.patternSet);
        if (c.patternSet) {
            EXPECT_EQ(e.customPattern.getWidth(), 4);
            EXPECT_EQ(e.customPattern.getHeight(), 2);
        }
        // The unreadable file is reported by the image reader.
        EXPECT_EQ(!uitest::imageFileErrors().empty(), c.answer == junkPath);
    }

    // An ordinary style is one step too.
    ImageEffectDither e(true);
    PanelFixture f(&e);
    f.combo(EFFECT_ID_DITHER_STYLE)->setCurrentIndex(4);
    EXPECT_EQ(f.rec.joined(), "about draw");
    EXPECT_EQ(e.style, 4);
    auto* relative = dynamic_cast<qtEffectWidgetCheckmark*>(*f.panel->rows.at(2));
    f.rec.clear();
    uitest::press(relative->button, QPoint(3, 3));
    EXPECT_EQ(f.rec.joined(), "about draw");
    EXPECT_TRUE(e.isRelative);
}

TEST(EffectPanelDispatch, ColourListsOfDitherNoiseAndGradation)
{
    {
        ImageEffectDither e(true);
        e.colors = TWArray<TWRGBColor>();
        e.colors.append(TWRGBColor(1, 1, 1, 255));
        e.colors.append(TWRGBColor(2, 2, 2, 255));
        PanelFixture f(&e);
        auto* list = dynamic_cast<qtEffectWidgetColorList*>(*f.panel->rows.at(0));
        // The list already holds its two-colour maximum, so the add does nothing and emits
        // nothing.
        list->addColorButtonClicked();
        EXPECT_EQ(f.rec.joined(), "");
        EXPECT_EQ(list->firstColors.count(), 2);
        // Clearing empties both the widget and the effect, giving a snapshot, a render and then a
        // resize.
        list->menuActionTriggered(list->clearAction);
        EXPECT_EQ(list->firstColors.count(), 0);
        EXPECT_EQ(e.colors.count(), 0);
        EXPECT_EQ(f.rec.joined(), "about draw resize");
    }
    {
        ImageEffectNoise e(true);
        PanelFixture f(&e);
        auto* list = dynamic_cast<qtEffectWidgetColorList*>(*f.panel->rows.at(0));
        // Noise starts with one colour, so two adds make three, and after a clear an add works
        // again.
        list->addColorButtonClicked();
        list->addColorButtonClicked();
        EXPECT_EQ(e.colors.count(), 3);
        list->menuActionTriggered(list->clearAction);
        EXPECT_EQ(e.colors.count(), 0);
        // Adding to the empty list works again.
        list->addColorButtonClicked();
        EXPECT_EQ(e.colors.count(), 1);
    }
    {
        ImageEffectAutoGradation e(true);
        e.firstColor = TWRGBColor(10, 20, 30, 255);
        e.secondColor = TWRGBColor(200, 210, 220, 255);
        PanelFixture f(&e);
        auto* list = dynamic_cast<qtEffectWidgetColorList*>(*f.panel->rows.at(0));
        // The gradation list is fixed at two colours and has no add button.
        EXPECT_EQ(list->addButton, nullptr);
        // Drag the second swatch onto the first.
        qtImageButton* second = *list->swatches.at(1);
        qtImageButton* first = *list->swatches.at(0);
        uitest::press(second, QPoint(5, 5));
        // Dropping the second swatch on the first swaps the two: the first colour gets red 200,
        // and the second gets 10 and 30 from the old first.
        uitest::move(second, first->geometry().center() - second->pos(), Qt::LeftButton);
        uitest::release(second, QPoint(5, 5));
        EXPECT_EQ(f.rec.joined(), "about draw");
        EXPECT_EQ(e.firstColor.r, 200.0f);
        EXPECT_EQ(e.secondColor.r, 10.0f);
        EXPECT_EQ(e.secondColor.b, 30.0f);
    }
}

namespace {

// One red pixel through the effect: what it becomes.
TWRGBColor renderRed(ImageEffectRestrictPalette& e)
{
    // A single 8-bit RGBA pixel of near-red 250, 0, 0, which the palette tests either restrict to
    // the pure red entry or remap through it.
    IntImage img(1, 1, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    const uint8_t red[4] = {250, 0, 0, 255};
    img.setPixel8(0, 0, red);
    e.applyPixels(&img, 0, 1, 1, nullptr);
    uint8_t out[4];
    img.getPixel8(0, 0, out);
    return TWRGBColor(out[0], out[1], out[2], out[3]);
}

}  // namespace

TEST(EffectPanelDispatch, PaletteRestrictionRemapSwitchAndMirroredLists)
{
    ImageEffectRestrictPalette e(true);
    e.mainColors = TWArray<TWRGBColor>();
    e.mainColors.append(TWRGBColor(255, 0, 0, 255));
    e.remapColors = TWArray<TWRGBColor>();
    e.remapColors.append(TWRGBColor(0, 0, 255, 255));
    PanelFixture f(&e);
    auto* main = dynamic_cast<qtEffectWidgetColorList*>(*f.panel->rows.at(0));
    auto* check = dynamic_cast<qtEffectWidgetCheckmark*>(*f.panel->rows.at(1));
    auto* remap = dynamic_cast<qtEffectWidgetColorList*>(*f.panel->rows.at(2));
    // doRemap starts off, so the remap list starts hidden, and closedHeight is the height without
    // it.
    ASSERT_TRUE(remap->isHidden());
    const int closedHeight = f.panel->height();

    // The remap list was edited while hidden: switching on copies it into the effect.
    *remap->firstColors.at(0) = TWRGBColor(0, 255, 0, 255);
    int remapAtSnapshot = -1;
    QObject::connect(f.panel.get(), &qtLayerEffect::aboutToChange, [&]() { remapAtSnapshot = e.doRemap; });
    uitest::press(check->button, QPoint(3, 3));
    EXPECT_EQ(f.rec.joined(), "about resize draw");
    EXPECT_EQ(remapAtSnapshot, 0);
    EXPECT_EQ(e.doRemap, 1);
    EXPECT_EQ(e.remapColors.at(0)->g, 255.0f);
    EXPECT_FALSE(remap->isHidden());
    // Showing the remap row adds its height plus the 6-pixel gap.
    EXPECT_EQ(f.panel->height(), closedHeight + 6 + remap->height());
    EXPECT_EQ(renderRed(e).g, 255.0f);

    // Off again: hidden, the effect's remap colours kept.
    f.rec.clear();
    uitest::press(check->button, QPoint(3, 3));
    EXPECT_EQ(f.rec.joined(), "about resize draw");
    EXPECT_EQ(e.doRemap, 0);
    EXPECT_TRUE(remap->isHidden());
    EXPECT_EQ(e.remapColors.count(), 1);
    EXPECT_EQ(e.remapColors.at(0)->g, 255.0f);
    EXPECT_EQ(f.panel->height(), closedHeight);
    // Turned on again, with no checks, so the next part runs with remapping active.
    uitest::press(check->button, QPoint(3, 3));

    // Adding to the main list: between the write and the mirrored addition the tables differ in
    // length, and the effect restricts without remapping in that moment.
    f.rec.clear();
    std::vector<TWRGBColor> renders;
    std::vector<int> remapCounts;
    QObject::connect(f.panel.get(), &qtLayerEffect::changedDrawing, [&]() {
        renders.push_back(renderRed(e));
        remapCounts.push_back(e.remapColors.count());
    });
    // One add gives: snapshot, colour-picker request, a render with the new main colour, and two
    // resizes. At that render the remap table still has one entry against two main colours, and
    // the red pixel stays red rather than turning green.
    main->addColorButtonClicked();
    EXPECT_EQ(f.rec.joined(), "about picker draw resize resize");
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(e.mainColors.count(), 2);
    EXPECT_EQ(remapCounts[0], 1);
    EXPECT_EQ(renders[0].r, 255.0f);  // restricted to red, not remapped to green
    EXPECT_EQ(renders[0].g, 0.0f);
    // The remap list got the copy at the same place.
    ASSERT_EQ(remap->firstColors.count(), 2);
    // The mirrored remap entry sits at the same index 1 and has red 255.
    EXPECT_EQ(remap->firstColors.at(1)->r, 255.0f);
    // The next colour edit (the new entry turned blue) writes both tables: remapping works again.
    *main->firstColors.at(1) = TWRGBColor(0, 0, 255, 255);
    emit main->colorsChanged();
    EXPECT_EQ(e.remapColors.count(), 2);
    EXPECT_EQ(renderRed(e).g, 255.0f);

    // Deleting from the remap list deletes the same entry from the main list and writes both.
    f.rec.clear();
    // activeIndex picks the entry that the delete action removes.
    remap->activeIndex = 1;
    remap->menuActionTriggered(remap->deleteAction);
    EXPECT_EQ(main->firstColors.count(), 1);
    EXPECT_EQ(e.mainColors.count(), 1);
    EXPECT_EQ(e.remapColors.count(), 1);
    EXPECT_EQ(renderRed(e).g, 255.0f);
    // The delete removes index 1 from both lists and writes both tables, each write followed by a
    // render and a resize.
    EXPECT_EQ(f.rec.joined(), "about draw resize draw resize");
}

TEST(EffectPanelDispatch, ExtremeFieldValuesStayWithinWhatTheEffectsGuard)
{
    // The largest texts the fields accept, in every particle and animate field, then a pass each.
    for (const char* text : {"3.4e38", "-3.4e38", "1e-45", "2147483647", "-2147483648"}) {
        SCOPED_TRACE(text);
        ImageEffectParticles p(true);
        ImageEffectAnimateTransform a(true);
        for (ImageEffect* e : {static_cast<ImageEffect*>(&p), static_cast<ImageEffect*>(&a)}) {
            PanelFixture f(e);
            // Every registered control that is a QLineEdit gets the same text as one pasted edit.
            for (int i = 0; i < f.panel->controlIds.count(); ++i) {
                if (auto* field = qobject_cast<QLineEdit*>(f.panel->controlIds.at(i)->control))
                    pasteInto(field, text);
            }
        }
        IntImage img(8, 8, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        const uint8_t px[4] = {200, 100, 50, 255};
        for (int y = 2; y < 5; ++y)
            for (int x = 2; x < 5; ++x)
                img.setPixel8(x, y, px);
        // An 8 x 8 frame at 1.5 seconds, with a 3 x 3 coloured block in the middle for the
        // particles to work on.
        FrameContext ctx;
        ctx.width = ctx.height = ctx.pixWidth = ctx.pixHeight = 8;
        ctx.seconds = 1.5f;
        p.apply(&img, &ctx);
        TWArray<MatrixOld> out;
        // The animate effect still yields exactly one transform after the extreme values were
        // written.
        EXPECT_EQ(a.frameTransforms(&out, &ctx)->count(), 1);
    }
}

}  // namespace effectpanel_test
