#include "interface/panels/layeroperations.h"

#include <string>

#include "document/document.h"
#include "document/documentchange.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/widgets/messagebox.h"

namespace layerops {

bool duplicateCurrentLayer(Document* document, QWidget* parent, MessageBoxes& boxes)
{
    if (!document)
        return false;
    const DocumentLayer* layer = document->currentLayer();
    if (document->duplicateCurrentLayer())
        return true;
    if (layer) {
        // With a layer to copy, only memory running out stops the copy; nothing was added.
        boxes.showStd(parent,
                      "There is not enough memory to duplicate the layer \"" +
                          htmlEscape(std::string(layer->name.c_str() ? layer->name.c_str() : "")) +
                          "\". Nothing was changed.",
                      {});
    }
    return false;
}

bool deleteCurrentLayer(Document* document)
{
    return document && document->deleteCurrentLayer();
}

bool flipCurrentLayer(Document* document, bool horizontal)
{
    DocumentLayer* layer = document ? document->currentLayer() : nullptr;
    if (!layer)
        return false;
    DocumentEdit edit(document);
    document->transformLayerUndoable();
    const int frame = layer->currentFrame;
    if (frame >= 0 && frame < layer->frames.count()) {
        layer->setKey(KEY_TRANSFORM, true, frame, true);
        LayerTransform& t = layer->frames.at(frame)->transform;
        if (horizontal)
            t.scaleX = -t.scaleX;
        else
            t.scaleY = -t.scaleY;
    }
    edit.note(DocumentChange::wholeLayer(layer, CHANGE_LAYER | CHANGE_STRUCTURE));
    return true;
}

}  // namespace layerops
