// The side panels and the tools panel follow one document controller: after every kind of change
// made through the document or the controller (and nothing else: no panel is told by hand), each
// shows the current document as it is. What each panel holds is compared with the document
// itself, and the timeline's cells with a layout made afresh.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "document/undostack.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/animationtimeline.h"
#include "interface/panels/effectpanel.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/panels/toolswindow.h"
#include "interface/widgets/effectwidgets.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/slider.h"
#include "support/effect_named.h"
#include "support/ui_harness.h"

#include <QLineEdit>

namespace panels_follow_test {

namespace {

// A 40 x 30 document of two pixel layers, "Low" and "High" (current), and two frames.
Document* twoLayerDocument()
{
    auto* doc = new Document(40, 30);
    doc->addPixelLayer(false);
    (*doc->master.children.at(0))->name = "Low";
    doc->addPixelLayer(false);
    doc->currentLayer()->name = "High";
    doc->setFrameCount(2, false);
    doc->undoStack.clear();
    return doc;
}

struct Panels {
    DocumentController controller{std::make_unique<DocumentList>()};
    qtLayersWindow* layers = new qtLayersWindow(nullptr, nullptr);
    qtLayerEffectsWindow* effects = new qtLayerEffectsWindow(nullptr, nullptr);
    qtAnimationTimeline* timeline = new qtAnimationTimeline(nullptr);
    qtToolsWindow* tools = new qtToolsWindow(nullptr);

    Panels()
    {
        layers->resize(300, 400);
        effects->resize(300, 500);
        timeline->resize(600, 200);
        tools->resize(1200, 40);
        layers->follow(&controller);
        effects->follow(&controller);
        timeline->follow(&controller);
        tools->follow(&controller);
    }
    ~Panels()
    {
        controller.closeAll();
        delete layers;
        delete effects;
        delete timeline;
        delete tools;
    }

    // Empty when every panel shows the controller's current document as it is now; else what
    // differs first.
    std::string mismatch()
    {
        Document* doc = controller.document();
        if (layers->document != doc || effects->document != doc || timeline->document != doc)
            return "a panel holds another document";
        if (!doc)
            return tools->pixelWidthEdit->text() == "0" ? "" : "the tools panel shows sizes without a document";

        // Layers: a row per layer in pre-order, each eye as its layer's visibility key.
        const TWArray<DocumentLayer*> all = DocumentLayer::selfAndDescendants(&doc->master);
        if (layers->rows.count() != all.count())
            return "the layers panel has " + std::to_string(layers->rows.count()) + " rows for " +
                   std::to_string(all.count()) + " layers";
        for (int i = 0; i < all.count(); ++i) {
            const LayersWindowRow* row = layers->rows.at(i);
            DocumentLayer* layer = *all.at(i);
            if (row->layer != layer)
                return "row " + std::to_string(i) + " shows another layer";
            if (row->nameLabel->text().toStdString() != (layer->name.c_str() ? layer->name.c_str() : ""))
                return "row " + std::to_string(i) + " shows another name";
            const FrameRecord* key = layer->visibilityKeyFrame(-1);
            if (row->eyeButton->state != (!key || key->visible ? 1 : 0))
                return "the eye of row " + std::to_string(i) + " is not the layer's visibility";
        }

        // Layer effects: a panel per effect of the current layer, its opacity.
        DocumentLayer* current = doc->currentLayer();
        if (current && current != &doc->master && !current->reference) {
            if (effects->effectPanels.count() != current->effects.count())
                return "the layer-effects window has " + std::to_string(effects->effectPanels.count()) +
                       " panels for " + std::to_string(current->effects.count()) + " effects";
            for (int i = 0; i < current->effects.count(); ++i)
                if ((*effects->effectPanels.at(i))->effect != *current->effects.at(i))
                    return "effect panel " + std::to_string(i) + " shows another effect";
            if (effects->opacitySlider->slider->value != current->opacity)
                return "the opacity slider is not the layer's opacity";
        }

        // Timeline: its cells are those a layout made now gives, at the current frame.
        if (timeline->cachedFrame != doc->currentFrame)
            return "the timeline is at another frame";
        std::vector<const DocumentLayer*> names;
        for (const auto& cell : timeline->nameCells)
            names.push_back(cell.layer);
        const size_t headers = timeline->headerCells.size();
        timeline->computeLayout();
        std::vector<const DocumentLayer*> fresh;
        for (const auto& cell : timeline->nameCells)
            fresh.push_back(cell.layer);
        if (names != fresh)
            return "the timeline's rows are not the layers'";
        if (headers != timeline->headerCells.size())
            return "the timeline's frames are not the document's";

        // Tools panel: the sizes and the preview mode.
        if (tools->pixelWidthEdit->text() != QString::number(doc->pixWidth) ||
            tools->pixelHeightEdit->text() != QString::number(doc->pixHeight))
            return "the tools panel's fields are not the pixelization";
        if ((doc->pixelize ? tools->pixelPreviewButton : tools->hdPreviewButton)->state != 1)
            return "the tools panel lights the other preview";
        return std::string();
    }
};

}  // namespace

// Each kind of change, made as the editor makes it, reaches every panel by itself.
TEST(PanelsFollow, EveryKindOfChangeReachesEveryPanel)
{
    Panels p;
    EXPECT_EQ(p.mismatch(), "") << "with no document";
    const struct {
        const char* name;
        std::function<void(Panels&)> change;
    } steps[] = {
        {"a document opened", [](Panels& q) { q.controller.addDocument(twoLayerDocument()); }},
        {"a layer added", [](Panels& q) { q.controller.document()->addVectorLayer(0, 0, 0, 1); }},
        {"a layer hidden",
         [](Panels& q) {
             Document* doc = q.controller.document();
             DocumentLayer* low = *doc->master.children.at(0);
             DocumentEdit edit(doc);
             doc->setLayerVisibilityUndoable(low);
             low->visibilityKeyFrame(-1)->visible = false;
             edit.note(DocumentChange::wholeLayer(low, CHANGE_LAYER));
         }},
        {"another current layer",
         [](Panels& q) { q.controller.setCurrentLayer(*q.controller.document()->master.children.at(0)); }},
        {"effects added and the opacity changed",
         [](Panels& q) {
             Document* doc = q.controller.document();
             DocumentLayer* layer = doc->currentLayer();
             DocumentEdit edit(doc);
             doc->pushEffectsUndo();
             layer->effects.append(effectNamed("Glow"));
             layer->effects.append(effectNamed("Outline"));
             layer->setOpacity(0.25f);
             edit.note(DocumentChange::wholeLayer(layer, CHANGE_EFFECTS | CHANGE_LAYER));
         }},
        {"the undo of the effects", [](Panels& q) { q.controller.undo(); }},
        {"the redo of the effects", [](Panels& q) { q.controller.redo(); }},
        {"a frame more", [](Panels& q) { q.controller.document()->setFrameCount(4, true); }},
        {"another frame", [](Panels& q) { q.controller.setCurrentFrame(3); }},
        {"the pixelization and the preview mode",
         [](Panels& q) {
             Document* doc = q.controller.document();
             DocumentEdit edit(doc);
             doc->pixWidth = 10;
             doc->pixHeight = 7;
             doc->pixelize = !doc->pixelize;
             edit.note(DocumentChange::all(CHANGE_SIZES));
         }},
        {"a layer deleted", [](Panels& q) { q.controller.document()->deleteCurrentLayer(); }},
        {"undo after undo",
         [](Panels& q) {
             for (int i = 0; i < 3; ++i)
                 q.controller.undo();
         }},
        {"another document",
         [](Panels& q) {
             Document* other = twoLayerDocument();
             other->pixWidth = 8;
             other->pixHeight = 6;
             q.controller.addDocument(other);
         }},
        {"back to the first", [](Panels& q) { q.controller.setCurrentIndex(0); }},
        {"the current document closed", [](Panels& q) { q.controller.closeDocument(q.controller.document()); }},
        {"every document closed", [](Panels& q) { q.controller.closeAll(); }},
    };
    for (const auto& step : steps) {
        step.change(p);
        EXPECT_EQ(p.mismatch(), "") << "after " << step.name;
    }
}

// The layer-effects window's own edits come back to it as announcements while the control that
// made them is still at work: its panels stay, even when a change it did not follow (a stroke's
// undo step) came before. A change from elsewhere (undo) still gives new panels.
TEST(PanelsFollow, TheLayerEffectsWindowKeepsItsPanelsThroughItsOwnEdits)
{
    Panels p;
    p.effects->show();
    Document* doc = twoLayerDocument();
    DocumentLayer* layer = doc->currentLayer();
    layer->effects.append(effectNamed("Glow"));
    p.controller.addDocument(doc);
    ASSERT_EQ(p.effects->effectPanels.count(), 1);
    qtLayerEffect* panel = *p.effects->effectPanels.at(0);

    {
        DocumentEdit stroke(doc);
        stroke.push(new UndoCommandLambda([] { return true; }, [] { return true; }, [] {}));
        stroke.note(DocumentChange::layerPixels(layer, IntRect{0, 0, 2, 2}));
    }
    // A click on the panel's switch: its undo snapshot, the change, the announcement.
    uitest::press(panel->enableSwitch, QPointF(4, 4));
    uitest::release(panel->enableSwitch, QPointF(4, 4));
    ASSERT_FALSE((*layer->effects.at(0))->enabled);
    ASSERT_EQ(p.effects->effectPanels.count(), 1);
    EXPECT_EQ(*p.effects->effectPanels.at(0), panel);
    EXPECT_FALSE(panel->isHidden());

    p.controller.undo();
    EXPECT_TRUE((*layer->effects.at(0))->enabled);
    EXPECT_EQ(p.mismatch(), "");
}

}  // namespace panels_follow_test
