#include "interface/panels/layereffectswindow.h"

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/documentreaders.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "interface/panels/effectpanel.h"
#include "interface/shell/mainwindow_helpers.h"
#include "interface/widgets/colorchooser.h"
#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "support/effect_named.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace layereffectswindow_test {

namespace {

DocumentLayer* pixelLayer(const char* name)
{
    IntImage image(8, 6, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{0.0, 1.0, 0.0, 1.0}, false);
    return new DocumentLayer(new FrameImageDataBitmap(image), TWString(name));
}

// Master (one effect), Pix (Glow, Shadow, Outline; opacity 0.5), Vec (stroke off, fill on;
// Glow, Outline), Ref (reference, one effect), Group(Child).
struct Fixture {
    std::unique_ptr<Document> doc = std::make_unique<Document>(40, 30);
    DocumentLayer* pix = pixelLayer("Pix");
    DocumentLayer* vec = nullptr;
    DocumentLayer* ref = pixelLayer("Ref");
    qtLayerEffectsWindow* window = new qtLayerEffectsWindow(nullptr, nullptr);
    uitest::SignalRecorder log;

    Fixture()
    {
        VectorShape shape;
        shape.hasStroke = false;
        shape.isFilled = true;
        shape.strokeColor = ColorRGBAd{0.0, 0.0, 1.0, 1.0};
        shape.fillColor = ColorRGBAd{1.0, 1.0, 0.0, 1.0};
        vec = new DocumentLayer(new FrameImageDataVector(shape), TWString("Vec"));
        DocumentLayer* master = &doc->master;
        master->insertChild(pix, 0);
        master->insertChild(vec, 1);
        master->insertChild(ref, 2);
        ref->reference = true;
        pix->opacity = 0.5f;
        pix->effects.append(effectNamed("Glow"));
        pix->effects.append(effectNamed("Shadow"));
        pix->effects.append(effectNamed("Outline"));
        vec->effects.append(effectNamed("Glow"));
        vec->effects.append(effectNamed("Outline"));
        ref->effects.append(effectNamed("Glow"));
        master->effects.append(effectNamed("Glow"));
        doc->setCurrentLayer(pix);

        window->resize(340, 1400);
        window->show();
        window->setDocument(doc.get());
        log.watch(window, &qtLayerEffectsWindow::changedDrawing, "changedDrawing");
        log.watch(window, &qtLayerEffectsWindow::changedAnimation, "changedAnimation");
        log.watch(window, &qtLayerEffectsWindow::requestColorPicker, "requestColorPicker");
    }
    ~Fixture() { delete window; }

    void select(DocumentLayer* layer)
    {
        doc->setCurrentLayer(layer);
        window->refreshFromLayer();
    }
    std::string effectNames(const DocumentLayer* layer) const
    {
        std::string out;
        for (int i = 0; i < layer->effects.count(); ++i)
            out += std::string(i ? "," : "") + (*layer->effects.at(i))->displayName();
        return out;
    }
    // The middle of a panel's header strip, in window coordinates.
    QPoint headerCentre(int index) const
    {
        const qtLayerEffect* panel = *window->effectPanels.at(index);
        const int left = panel->enableSwitch->geometry().right() + 1 + panel->headerGap;
        const int right = panel->deleteButton->x() - 1;
        return panel->mapTo(window, QPoint((left + right) / 2, panel->enableSwitch->height() / 2));
    }
    // A press as the mouse gives it: to the deepest widget there.
    void pressAt(QPoint pos)
    {
        QWidget* target = window->childAt(pos);
        if (!target)
            target = window;
        uitest::press(target, target->mapFrom(window, pos));
    }
    int undoCount() const { return doc->undoStack.undoList.count(); }
};

void click(QWidget* w)
{
    uitest::press(w, QPointF(4, 4));
    uitest::release(w, QPointF(4, 4));
}

bool shown(const QWidget* w)
{
    return !w->isHidden();
}

}  // namespace

TEST(LayerEffectsWindow, ControlsFollowTheKindOfLayer)
{
    Fixture t;
    struct Row {
        const char* name;
        DocumentLayer* layer;  // null: no document
        bool referenceEnabled, maskEnabled, fxEnabled, blend, opacity, strokeFill, add;
        int panels;
    };
    // clang-format off
    const Row rows[] = {
        {"no document", nullptr, false, false, false, false, false, false, false, 0},
        {"master", &t.doc->master, false, false, false, false, false, false, true, 1},
        {"pixel", t.pix, true, true, true, true, true, false, true, 3},
        {"vector", t.vec, true, true, true, true, true, true, true, 2},
        {"reference", t.ref, true, false, false, false, true, false, false, 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.layer) {
            t.window->setDocument(t.doc.get());
            t.select(r.layer);
        } else {
            t.window->setDocument(nullptr);
        }
        EXPECT_EQ(t.window->referenceToggle->isEnabled(), r.referenceEnabled);
        EXPECT_EQ(t.window->maskToggle->isEnabled(), r.maskEnabled);
        EXPECT_EQ(t.window->fxToChildrenToggle->isEnabled(), r.fxEnabled);
        EXPECT_EQ(shown(t.window->blendModeDropdown), r.blend);
        EXPECT_EQ(shown(t.window->opacitySlider), r.opacity);
        EXPECT_EQ(shown(t.window->strokeSwitch), r.strokeFill);
        EXPECT_EQ(shown(t.window->strokeColorButton), r.strokeFill);
        EXPECT_EQ(shown(t.window->fillSwitch), r.strokeFill);
        EXPECT_EQ(shown(t.window->fillColorButton), r.strokeFill);
        EXPECT_EQ(shown(t.window->addEffectButton), r.add);
        EXPECT_EQ(t.window->effectPanels.count(), r.panels);
    }
    // Values shown: the pixel layer's opacity, blend mode and flags; the vector layer's switches
    // and swatch colours.
    t.pix->blendMode = 5;
    t.pix->parentMasked = true;
    t.pix->fxToChildren = false;
    t.select(t.pix);
    EXPECT_FLOAT_EQ(t.window->opacitySlider->slider->value, 0.5f);
    EXPECT_EQ(t.window->blendModeDropdown->comboBox->currentIndex(), 5);
    EXPECT_EQ(t.window->blendModeDropdown->comboBox->itemText(5).toStdString(), blendModeName(5));
    EXPECT_EQ(t.window->maskToggle->state, 1);
    EXPECT_EQ(t.window->fxToChildrenToggle->state, 0);
    EXPECT_EQ(t.window->referenceToggle->state, 0);
    t.select(t.vec);
    EXPECT_FALSE(t.window->strokeSwitch->isChecked());
    EXPECT_TRUE(t.window->fillSwitch->isChecked());
    const QImage* swatch = t.window->fillColorButton->image;
    EXPECT_EQ(QColor(swatch->pixel(swatch->width() / 2, swatch->height() / 2)).rgb() & 0xffffff, 0xffff00u);
    // Showing values is no edit.
    EXPECT_EQ(t.undoCount(), 0);
    EXPECT_EQ(t.log.joined(), "");
}

TEST(LayerEffectsWindow, AddMenuPutsConversionsInTheirSubmenuByNameOrder)
{
    Fixture t;
    QMenu* menu = t.window->addEffectMenu;
    QMenu* sub = t.window->conversionsMenu;
    std::vector<std::string> subNames;
    for (QAction* a : sub->actions())
        subNames.push_back(a->text().toStdString());
    std::vector<std::string> expectedSub;
    std::vector<std::string> topNames;
    for (int i = 0; i < t.window->effectPrototypes.count(); ++i) {
        const ImageEffect* e = *t.window->effectPrototypes.at(i);
        const int id = e->typeId();
        (id == 1 || id == 2 || id == 6 || id == 8 || id == 10 ? expectedSub : topNames).push_back(e->displayName());
    }
    EXPECT_EQ(subNames, expectedSub);
    EXPECT_EQ(expectedSub.size(), 3u);
    for (const char* name : {"Auto Gradation", "Auto Restrict Colors", "Disable Partial Alpha"})
        EXPECT_NE(std::find(subNames.begin(), subNames.end(), name), subNames.end()) << name;
    // The submenu stands right before the first top-level entry (in prototype order) whose name
    // sorts after its title.
    const QList<QAction*> top = menu->actions();
    ASSERT_EQ(top.size(), int(topNames.size()) + 1);
    int subIndex = -1;
    for (int i = 0; i < top.size(); ++i) {
        if (top[i]->menu() == sub)
            subIndex = i;
    }
    int expectedIndex = int(topNames.size());
    for (size_t i = 0; i < topNames.size(); ++i) {
        if (sub->title() < QString::fromStdString(topNames[i])) {
            expectedIndex = int(i);
            break;
        }
    }
    EXPECT_EQ(subIndex, expectedIndex);
    for (int i = 0, k = 0; i < top.size(); ++i) {
        if (i == subIndex)
            continue;
        EXPECT_EQ(top[i]->text().toStdString(), topNames[k++]);
    }
}

TEST(LayerEffectsWindow, AddedEffectIsLastEnabledAndOneUndoStep)
{
    Fixture t;
    for (const char* name : {"Text", "Auto Gradation"}) {
        SCOPED_TRACE(name);
        const int before = t.undoCount();
        const int count = t.pix->effects.count();
        QAction* action = nullptr;
        for (QAction* a : t.window->addEffectMenu->actions() + t.window->conversionsMenu->actions()) {
            if (a->text() == name)
                action = a;
        }
        ASSERT_TRUE(action);
        t.log.clear();
        action->trigger();  // through the menu's own triggered signal (the submenu's too)
        ASSERT_EQ(t.pix->effects.count(), count + 1);
        const ImageEffect* added = t.pix->effects.last();
        EXPECT_EQ(std::string(added->displayName()), name);
        EXPECT_TRUE(added->enabled);
        EXPECT_EQ(t.undoCount(), before + 1);
        EXPECT_EQ(t.log.joined(), "changedDrawing");
        ASSERT_EQ(t.window->effectPanels.count(), count + 1);
        EXPECT_EQ(t.window->effectPanels.last()->effect, added);
    }
    t.doc->undoStack.undo();
    t.doc->undoStack.undo();
    EXPECT_EQ(t.effectNames(t.pix), "Glow,Shadow,Outline");
}

TEST(LayerEffectsWindow, UndoAfterOpacityDragRestoresOpacityAndEffectsOnly)
{
    Fixture t;
    qtSlider* slider = t.window->opacitySlider->slider;
    const QPoint start = slider->handlePosition + QPoint(3, 3);
    uitest::press(slider, start);
    uitest::move(slider, start + QPoint(20, 0), Qt::LeftButton);
    uitest::move(slider, start + QPoint(40, 0), Qt::LeftButton);
    uitest::release(slider, start + QPoint(40, 0));
    EXPECT_EQ(t.undoCount(), 1);  // one snapshot for the whole drag
    EXPECT_GT(t.pix->opacity, 0.5f);
    EXPECT_FLOAT_EQ(t.pix->opacity, slider->value);

    // Not recorded: blend mode and the reference flag.
    t.window->blendModeDropdown->comboBox->setCurrentIndex(3);
    EXPECT_EQ(t.pix->blendMode, 3);
    click(t.window->referenceToggle);
    EXPECT_TRUE(t.pix->reference);
    EXPECT_EQ(t.undoCount(), 1);
    EXPECT_EQ(t.window->effectPanels.count(), 0);  // a reference layer shows no effects
    click(t.window->referenceToggle);
    EXPECT_EQ(t.log.names().back(), "changedDrawing");

    // The list as it was when the drag started (one effect removed since).
    click((*t.window->effectPanels.at(1))->deleteButton);
    EXPECT_EQ(t.effectNames(t.pix), "Glow,Outline");
    t.doc->undoStack.undo();
    t.doc->undoStack.undo();
    t.window->refreshFromLayer();
    EXPECT_FLOAT_EQ(t.pix->opacity, 0.5f);
    EXPECT_EQ(t.effectNames(t.pix), "Glow,Shadow,Outline");
    EXPECT_EQ(t.pix->blendMode, 3);
    EXPECT_FALSE(t.pix->reference);
    EXPECT_FLOAT_EQ(slider->value, 0.5f);
    EXPECT_EQ(t.window->effectPanels.count(), 3);
}

TEST(LayerEffectsWindow, DraggingHeadersMovesTheEffectWithoutUndo)
{
    {
        Fixture t;
        t.pressAt(t.headerCentre(0));
        EXPECT_EQ(t.window->dragIndex, 0);
        EXPECT_TRUE(t.window->dragIndicator->isVisible());
        uitest::move(t.window, t.headerCentre(1), Qt::LeftButton);
        EXPECT_EQ(t.effectNames(t.pix), "Shadow,Glow,Outline");
        uitest::move(t.window, t.headerCentre(2), Qt::LeftButton);
        uitest::release(t.window, t.headerCentre(2));
        EXPECT_EQ(t.effectNames(t.pix), "Shadow,Outline,Glow");
        EXPECT_EQ(t.log.joined(), "changedDrawing changedDrawing");
        EXPECT_EQ(t.undoCount(), 0);
        EXPECT_FALSE(t.window->dragIndicator->isVisible());
        // Panels follow their effects.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(t.window->effectPanels.at(i)[0]->effect, *t.pix->effects.at(i));

        // Deleting through a panel after the reorder removes that panel's effect.
        ImageEffect* outline = *t.pix->effects.at(1);
        ASSERT_EQ(t.window->effectPanels.at(1)[0]->effect, outline);
        click(t.window->effectPanels.at(1)[0]->deleteButton);
        EXPECT_EQ(t.effectNames(t.pix), "Shadow,Glow");
        EXPECT_EQ(t.undoCount(), 1);
        EXPECT_EQ(t.window->effectPanels.count(), 2);
    }
    {
        // One move straight from the first header to the third.
        Fixture t;
        t.pressAt(t.headerCentre(0));
        uitest::move(t.window, t.headerCentre(2), Qt::LeftButton);
        uitest::release(t.window, t.headerCentre(2));
        EXPECT_EQ(t.effectNames(t.pix), "Shadow,Outline,Glow");
        EXPECT_EQ(t.log.joined(), "changedDrawing");
    }
    {
        // A press on a panel's body starts no drag.
        Fixture t;
        const qtLayerEffect* panel = *t.window->effectPanels.at(0);
        t.pressAt(panel->mapTo(t.window, QPoint(panel->width() / 2, panel->height() - 3)));
        EXPECT_EQ(t.window->dragIndex, -1);
        uitest::move(t.window, t.headerCentre(2), Qt::LeftButton);
        EXPECT_EQ(t.effectNames(t.pix), "Glow,Shadow,Outline");
    }
}

TEST(LayerEffectsWindow, StrokeColourThroughAFloatingChooserIsStoredOpaque)
{
    Fixture t;
    t.select(t.vec);
    VectorShape* shape = &static_cast<FrameImageDataVector*>(t.vec->frames.at(0)->image)->shape;
    std::unique_ptr<qtColorChooser> chooser;
    TWRGBColor requested;
    QObject::connect(t.window, &qtLayerEffectsWindow::requestColorPicker, t.window,
                     [&](QWidget* caller, TWRGBColor start) {
                         requested = start;
                         chooser = std::make_unique<qtColorChooser>(nullptr);
                         chooser->floating = true;
                         // The main window's connection to the requester side.
                         EXPECT_TRUE(mainwindow::connectColorRequester(chooser.get(), caller));
                         chooser->setColor(start, false);
                     });
    uitest::press(t.window->strokeColorButton, QPointF(4, 4));
    ASSERT_TRUE(chooser);
    EXPECT_FLOAT_EQ(requested.b, 255.0f);
    EXPECT_FLOAT_EQ(requested.a, 255.0f);
    EXPECT_TRUE(shape->hasStroke);  // switched on by the press itself
    EXPECT_TRUE(t.window->strokeSwitch->isChecked());
    EXPECT_EQ(t.undoCount(), 1);
    uitest::release(t.window->strokeColorButton, QPointF(4, 4));

    chooser->setColor(TWRGBColor{51.0f, 102.0f, 204.0f, 100.0f}, true);
    EXPECT_DOUBLE_EQ(shape->strokeColor.r, 0.2);
    EXPECT_DOUBLE_EQ(shape->strokeColor.g, 0.4);
    EXPECT_DOUBLE_EQ(shape->strokeColor.b, 0.8);
    EXPECT_DOUBLE_EQ(shape->strokeColor.a, 1.0);
    EXPECT_DOUBLE_EQ(shape->fillColor.r, 1.0);  // the fill is untouched
    const QImage* swatch = t.window->strokeColorButton->image;
    EXPECT_EQ(QColor(swatch->pixel(swatch->width() / 2, swatch->height() / 2)).rgb() & 0xffffff, 0x3366ccu);
    EXPECT_EQ(t.undoCount(), 1);  // the snapshot came with the press

    // Without a chooser nothing is taken.
    t.window->colorChosen(nullptr);
    EXPECT_DOUBLE_EQ(shape->strokeColor.r, 0.2);

    // One undo brings the old colour and the switch back.
    t.doc->undoStack.undo();
    shape = &static_cast<FrameImageDataVector*>(t.vec->frames.at(0)->image)->shape;
    EXPECT_FALSE(shape->hasStroke);
    EXPECT_DOUBLE_EQ(shape->strokeColor.b, 1.0);
    // The refresh after the undo shows the old colour again, and a second one keeps it.
    for (int pass = 0; pass < 2; ++pass) {
        t.window->refreshFromLayer();
        EXPECT_EQ(QColor(swatch->pixel(swatch->width() / 2, swatch->height() / 2)).rgb() & 0xffffff, 0x0000ffu);
    }

    // The fill button switches the fill on even when no colour is chosen; the switches edit the
    // flags without a snapshot.
    shape->isFilled = false;
    t.window->refreshFromLayer();
    uitest::press(t.window->fillColorButton, QPointF(4, 4));
    uitest::release(t.window->fillColorButton, QPointF(4, 4));
    EXPECT_TRUE(shape->isFilled);
    const int steps = t.undoCount();
    t.window->fillSwitch->setChecked(false);
    emit t.window->fillSwitch->checkToggled();
    EXPECT_FALSE(shape->isFilled);
    EXPECT_EQ(t.undoCount(), steps);
}

TEST(LayerEffectsWindow, RefreshKeepsPanelsUntilTheEffectsAreReplaced)
{
    Fixture t;
    const qtLayerEffect* first = *t.window->effectPanels.at(0);
    // A playback refresh with nothing changed keeps the panels (a drag in one survives it).
    t.window->refreshFromLayer();
    t.window->refreshFromLayer();
    EXPECT_EQ(*t.window->effectPanels.at(0), first);
    // An edit in a panel (its snapshot) does not make them stale either.
    click((*t.window->effectPanels.at(0))->enableSwitch);
    EXPECT_FALSE((*t.pix->effects.at(0))->enabled);
    EXPECT_EQ(t.undoCount(), 1);
    t.window->refreshFromLayer();
    EXPECT_EQ(*t.window->effectPanels.at(0), first);

    // Undo replaces the effect objects; dropping the redo frees the old ones.
    t.doc->undoStack.undo();
    t.doc->undoStack.clearRedo();
    // Before any refresh, a header drag must not act on the old panels.
    t.pressAt(t.headerCentre(0));
    uitest::move(t.window, t.headerCentre(1), Qt::LeftButton);
    uitest::release(t.window, t.headerCentre(1));
    EXPECT_EQ(t.effectNames(t.pix), "Glow,Shadow,Outline");
    t.window->refreshFromLayer();
    ASSERT_EQ(t.window->effectPanels.count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.window->effectPanels.at(i)[0]->effect, *t.pix->effects.at(i));
    // An edit through the new panels reaches the live effects (ASan checks the rest).
    EXPECT_TRUE((*t.pix->effects.at(0))->enabled);
    click((*t.window->effectPanels.at(0))->enableSwitch);
    EXPECT_FALSE((*t.pix->effects.at(0))->enabled);
    click((*t.window->effectPanels.at(2))->deleteButton);
    EXPECT_EQ(t.effectNames(t.pix), "Glow,Shadow");

    // Another layer and back: rebuilt for each.
    t.select(t.vec);
    EXPECT_EQ(t.window->effectPanels.count(), 2);
    EXPECT_EQ(t.window->effectPanels.at(0)[0]->effect, *t.vec->effects.at(0));
}

// The panels a layer switch drops are hidden and deleted where they are: none is moved or styled
// again on its way out (moving the rows of every dropped panel to another parent styled each of
// them anew, most of a switch's work on the window's thread).
TEST(LayerEffectsWindow, ASwitchStylesNoRowOfThePanelsItDrops)
{
    struct Counter : QObject {
        int moves = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            moves += e->type() == QEvent::ParentChange || e->type() == QEvent::StyleChange;
            return false;
        }
    } counter;
    Fixture t;
    std::vector<QPointer<qtLayerEffect>> dropped;
    for (int i = 0; i < t.window->effectPanels.count(); ++i) {
        qtLayerEffect* panel = *t.window->effectPanels.at(i);
        dropped.emplace_back(panel);
        panel->installEventFilter(&counter);
        for (QWidget* row : panel->findChildren<QWidget*>())
            row->installEventFilter(&counter);
    }
    ASSERT_EQ(dropped.size(), 3u);
    t.select(t.vec);
    ASSERT_EQ(t.window->effectPanels.count(), 2);
    EXPECT_EQ(counter.moves, 0);
    for (const QPointer<qtLayerEffect>& panel : dropped)
        EXPECT_TRUE(panel && panel->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<qtLayerEffect>& panel : dropped)
        EXPECT_FALSE(panel) << "a dropped panel outlived the switch";
}

TEST(LayerEffectsWindow, FlagsAndOpacityWithoutALayerOrDocument)
{
    Fixture t;
    // Mask and effects-to-children: one snapshot each, undone with the effects.
    click(t.window->maskToggle);
    click(t.window->fxToChildrenToggle);
    EXPECT_TRUE(t.pix->parentMasked);
    EXPECT_FALSE(t.pix->fxToChildren);
    EXPECT_EQ(t.undoCount(), 2);
    t.doc->undoStack.undo();
    t.doc->undoStack.undo();
    EXPECT_FALSE(t.pix->parentMasked);
    EXPECT_TRUE(t.pix->fxToChildren);

    // Without a document every slot returns quietly; the property slot turns two toggles off.
    t.window->setDocument(nullptr);
    t.log.clear();
    t.window->maskToggle->state = 1;
    QMetaObject::invokeMethod(t.window, "layerPropertyButtonClicked");
    EXPECT_EQ(t.window->maskToggle->state, 0);
    EXPECT_EQ(t.log.joined(), "changedDrawing");
    QMetaObject::invokeMethod(t.window, "opacitySliderAboutToChange");
    QMetaObject::invokeMethod(t.window, "opacitySliderChanged");
    QMetaObject::invokeMethod(t.window, "effectAboutToChange");
    QMetaObject::invokeMethod(t.window, "effectWantsDelete");
    QMetaObject::invokeMethod(t.window, "addEffectButtonClicked");
    t.window->colorAboutToStartChanging();
    t.window->colorChooserDisconnecting();
    t.window->menuTriggered(t.window->addEffectMenu->actions().first());
    EXPECT_EQ(t.log.joined(), "changedDrawing");
    EXPECT_EQ(t.window->effectPanels.count(), 0);
}

namespace {

// Stands in for a background renderer: notes what the document held each time it was stopped.
class RecordingReaders : public DocumentReaders {
public:
    std::function<std::string()> state;
    std::vector<std::string> seen;
    void stopReading(const Document&) override { seen.push_back(state()); }
};

// Stands in for the editor's controller: notes the state each edit began on, and each
// announcement.
class RecordingListener : public DocumentEditListener {
public:
    std::function<std::string()> state;
    std::vector<std::string> begun;
    int announced = 0;
    void editBegins(Document&) override { begun.push_back(state()); }
    void documentChanged(Document&, const DocumentChange&) override { ++announced; }
    void documentDestroyed(Document&) override {}
};

using Steps = std::vector<std::pair<std::string, std::function<void()>>>;

// Runs each step with background readers and an edit listener that note `state`: each step
// changes the state, stops the readers on the state before it first, and is one edit, announced
// once when it closes.
void expectStepsAreEditsThatStopReadersFirst(Document& doc, const std::function<std::string()>& state,
                                             const Steps& steps)
{
    RecordingReaders readers;
    readers.state = state;
    setDocumentReaders(&readers);
    RecordingListener listener;
    listener.state = state;
    doc.editListener = &listener;
    struct Restore {
        Document& doc;
        ~Restore()
        {
            doc.editListener = nullptr;
            setDocumentReaders(nullptr);
        }
    } restore{doc};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.first);
        const std::string before = state();
        readers.seen.clear();
        listener.begun.clear();
        listener.announced = 0;
        step.second();
        ASSERT_NE(state(), before) << "the step changed nothing";
        ASSERT_FALSE(readers.seen.empty()) << "no stop before the write";
        EXPECT_EQ(readers.seen.front(), before);
        ASSERT_EQ(listener.begun.size(), 1u) << "the write is not one edit";
        EXPECT_EQ(listener.begun[0], before);
        EXPECT_EQ(listener.announced, 1);
    }
}

std::string parameterText(const DocumentLayer* layer)
{
    std::string out = std::to_string(layer->opacity);
    for (int i = 0; i < layer->effects.count(); ++i)
        for (TWParameter& p : *(*layer->effects.at(i))->parameters())
            if (p.getType() == TYPE_DOUBLE)
                out += "," + std::to_string(p.getDouble());
    return out;
}

}  // namespace

// Every slider step (a drag, a wheel timer's step) is one edit of the document: it stops
// background readers before it writes (what they were stopped on is the state before the step),
// and the change is announced once, when the edit closes.
TEST(LayerEffectsWindow, SliderStepsAreEditsThatStopBackgroundReadersBeforeWriting)
{
    Fixture t;
    std::vector<qtSlider*> sliders{t.window->opacitySlider->slider};
    for (int p = 0; p < t.window->effectPanels.count(); ++p)
        for (int r = 0; r < (*t.window->effectPanels.at(p))->rows.count(); ++r)
            if (auto* row = dynamic_cast<qtEffectWidgetSlider*>(*(*t.window->effectPanels.at(p))->rows.at(r)))
                sliders.push_back(row->slider);
    ASSERT_GE(sliders.size(), 3u);
    Steps steps;
    for (qtSlider* slider : sliders)
        steps.push_back({"slider " + std::to_string(steps.size()), [slider] {
                             const float target =
                                 slider->value == slider->lowerLimit ? slider->upperLimit : slider->lowerLimit;
                             slider->setValue(0.5f * (slider->value + target), true);
                         }});
    expectStepsAreEditsThatStopReadersFirst(
        *t.doc, [&] { return parameterText(t.pix); }, steps);
}

// The layer's own toggles and its blend mode write inside one edit as well: readers stop on the
// state before the write, and the change is announced once.
TEST(LayerEffectsWindow, LayerTogglesAreEditsThatStopBackgroundReadersBeforeWriting)
{
    Fixture t;
    const auto flags = [&] {
        return std::to_string(t.pix->parentMasked) + std::to_string(t.pix->fxToChildren) +
               std::to_string(t.pix->reference) + "," + std::to_string(t.pix->blendMode);
    };
    const Steps steps{
        {"mask", [&] { click(t.window->maskToggle); }},
        {"effects to children", [&] { click(t.window->fxToChildrenToggle); }},
        {"blend mode", [&] { t.window->blendModeDropdown->comboBox->setCurrentIndex(2); }},
        {"reference", [&] { click(t.window->referenceToggle); }},
    };
    expectStepsAreEditsThatStopReadersFirst(*t.doc, flags, steps);
}

// Adding, deleting and dragging effects change the list a background composition reads (a
// deleted effect is freed): each is one edit that stops the readers on the list before it.
TEST(LayerEffectsWindow, EffectListChangesAreEditsThatStopBackgroundReadersBeforeWriting)
{
    Fixture t;
    const auto names = [&] { return t.effectNames(t.pix); };
    const Steps steps{
        {"add", [&] { t.window->menuTriggered(t.window->addEffectMenu->actions().first()); }},
        {"delete", [&] { click((*t.window->effectPanels.at(1))->deleteButton); }},
        {"drag",
         [&] {
             t.pressAt(t.headerCentre(0));
             uitest::move(t.window, t.headerCentre(1), Qt::LeftButton);
             uitest::release(t.window, t.headerCentre(1));
         }},
    };
    expectStepsAreEditsThatStopReadersFirst(*t.doc, names, steps);
}

}  // namespace layereffectswindow_test
