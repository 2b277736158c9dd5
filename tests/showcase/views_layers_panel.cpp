// Views of the layers panel (mid-drag into a group) and the layer-effects window of a vector layer.
#include <QTimer>

#include "document/document.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "interface/panels/layereffectswindow.h"
#include "interface/panels/layerswindow.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace views_layers_panel {

namespace {

// The layer holds a single bitmap frame of the given size, filled with one opaque colour.
DocumentLayer* pixelLayer(const char* name, int w, int h)
{
    IntImage image(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    image.fill(ColorRGBAd{0.3, 0.5, 0.8, 1.0}, false);
    return new DocumentLayer(new FrameImageDataBitmap(image), TWString(name));
}

VectorShape leafShape()
{
    VectorShape shape;
    BezierPath path;
    // Four points on a closed path. Because every handle equals its node position, each segment is
    // straight and the shape is a quadrilateral.
    const float pts[][2] = {{20, 40}, {60, 8}, {100, 40}, {60, 72}};
    for (const auto& p : pts) {
        BezierNode node;
        node.pos = Point2f{p[0], p[1]};
        node.inHandle = node.pos;
        node.outHandle = node.pos;
        path.nodes.push_back(node);
    }
    path.closed = true;
    shape.paths.push_back(path);
    shape.hasStroke = true;
    shape.isFilled = true;
    shape.strokeWidth = 2.0f;
    shape.strokeColor = ColorRGBAd{0.95, 0.75, 0.2, 1.0};
    shape.fillColor = ColorRGBAd{0.25, 0.6, 0.35, 1.0};
    return shape;
}

// Searches the effect prototypes by display name and returns an enabled clone, so the layer gets
// its own copy. It returns nullptr when no prototype has that name.
ImageEffect* effectNamed(const char* name)
{
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        if (std::string((*effectPrototypes.at(i))->displayName()) == name) {
            ImageEffect* e = (*effectPrototypes.at(i))->clone();
            e->enabled = true;
            return e;
        }
    }
    return nullptr;
}

// A small scene: a character group (expanded), a collapsed group of props, a vector leaf, a
// reference sketch and the background. Lives until the program ends.
Document* sceneDocument()
{
    // Built once, on first use; both views in this file show this same document.
    static Document* doc = [] {
        auto* d = new Document(160, 120);
        DocumentLayer* master = &d->master;
        // Inserting at children.count() appends the child after its siblings. The child is
        // returned so it can be kept for further adds.
        auto add = [](DocumentLayer* parent, DocumentLayer* child) {
            parent->insertChild(child, parent->children.count());
            return child;
        };
        // The master's children are appended in the order Clouds, Character, Props, Leaf, Sketch,
        // Sky. Sky comes last, which layersDrag relies on when it takes children.last().
        add(master, pixelLayer("Clouds", 160, 40));
        DocumentLayer* character = add(master, pixelLayer("Character", 48, 64));
        add(character, pixelLayer("Hat", 24, 12));
        add(character, pixelLayer("Body", 32, 48));
        add(character, pixelLayer("Shadow", 32, 8));
        DocumentLayer* props = add(master, pixelLayer("Props", 64, 32));
        add(props, pixelLayer("Crate", 16, 16));
        add(props, pixelLayer("Barrel", 16, 20));
        // Only Props is collapsed, so Crate and Barrel are hidden while Character's three children
        // are listed.
        props->collapsed = true;
        DocumentLayer* leaf = add(master, new DocumentLayer(new FrameImageDataVector(leafShape()), TWString("Leaf")));
        leaf->effects.append(effectNamed("Outline"));
        leaf->effects.append(effectNamed("Shadow"));
        DocumentLayer* sketch = add(master, pixelLayer("Sketch", 160, 120));
        sketch->reference = true;
        add(master, pixelLayer("Sky", 32, 24));
        // The leaf is made current: it is the vector layer that carries the two effects.
        d->setCurrentLayer(leaf);
        return d;
    }();
    return doc;
}

}  // namespace

TG_SHOWCASE_VIEW(layersDrag, "layers-drag")
{
    Document* doc = sceneDocument();
    auto* panel = new qtLayersWindow(nullptr, nullptr);
    panel->resize(300, 330);
    panel->setDocument(doc);
    // The 300 ms delay lets the panel appear and build its rows before the synthetic mouse events
    // arrive.
    QTimer::singleShot(300, panel, [panel, doc] {
        // Drag "Sky" up onto the boundary under the expanded group: it is about to become the
        // group's first child, so the indicator stands one level in.
        DocumentLayer* sky = doc->master.children.last();
        const LayersWindowRow* row = panel->rows.at(panel->rowOf(sky));
        // The press point is the centre of Sky's row, mapped into panel coordinates because the
        // uitest calls take panel positions.
        const QPoint start = row->rowWidget->mapTo(panel, row->rowWidget->rect().center());
        uitest::press(panel, start);
        // A first 8 px move with the button held starts the drag before the pointer jumps to its
        // target.
        uitest::move(panel, start - QPoint(0, 8), Qt::LeftButton);
        // The target is row 2, pressed at 40 px in and 1 px below its bottom edge. That lands on
        // the boundary just under that row.
        const LayersWindowRow* group = panel->rows.at(2);
        const QWidget* w = group->rowWidget;
        uitest::move(panel, w->mapTo(panel, QPoint(40, w->height() + 1)), Qt::LeftButton);
    });
    return panel;
}

TG_SHOWCASE_VIEW(layerEffectsVector, "layer-effects-vector")
{
    Document* doc = sceneDocument();
    auto* window = new qtLayerEffectsWindow(nullptr, nullptr);
    // The combo box and text button styles are appended to the window's existing style sheet
    // rather than replacing it.
    window->setStyleSheet(window->styleSheet() + comboBoxStyleSheet() + textButtonStyleSheet());
    window->resize(340, 760);
    window->setDocument(doc);
    return window;
}

}  // namespace views_layers_panel
