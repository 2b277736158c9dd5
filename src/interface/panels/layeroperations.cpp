#include "interface/panels/layeroperations.h"

#include <string>

#include "document/document.h"
#include "document/documentlayer.h"
#include "interface/shell/messagebox.h"

namespace layerops {

bool duplicateCurrentLayer(Document* document, QWidget* parent)
{
    if (!document)
        return false;
    const DocumentLayer* layer = document->currentLayer();
    if (document->duplicateCurrentLayer())
        return true;
    if (layer) {
        // With a layer to copy, only memory running out stops the copy; nothing was added.
        showMessageBoxStd(parent,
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

}  // namespace layerops
