#include "document/layereffectsfile.h"

#include "document/document.h"
#include "document/documentfile.h"
#include "document/effectxml.h"
#include "document/fileimages.h"
#include "document/imageeffect.h"
#include "document/xmlvalues.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twxml.h"
#include "tarrowind_std_core/graphics/imagefile.h"


bool writeLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath)
{
    const DocumentLayer* layer = document.currentLayer();
    if (!layer)
        return false;
    int counter = 0;
    XmlDocument xml;
    XmlElement* root = xml.addChild("document", "");
    root->setAttribute("version", xmlIntText(document.formatVersion));
    XmlElement* list = root->addChild("layereffects", "");
    for (int i = 0; i < layer->effects.count(); ++i)
        if (const ImageEffect* effect = *layer->effects.at(i))
            writeEffectElement(*effect, *list, &counter, tempFolder, "image_", "");
    if (!effectImagesWritten(tempFolder, 0, counter) || !xml.save(tempFolder + "Document.xml"))
        return false;
    return packFolderArchiveReplacing(tempFolder, presetPath);
}

bool readLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath)
{
    DocumentLayer* layer = document.currentLayer();
    if (!layer)
        return false;
    if (!unpackFolderArchive(presetPath, tempFolder))
        return false;
    XmlDocument xml;
    if (!xml.load(tempFolder + "Document.xml") || !xml.closedProperly())  // cut short: damaged
        return false;
    const XmlElement* root = xml.findChild("document");
    const XmlElement* list = root ? root->findChild("layereffects") : nullptr;
    if (!list)
        return false;
    // The effects' images (dither patterns) have the budget of a document's.
    ImageBudgetLeft budget(documentImageBudget());
    // Every pattern the effects name is charged before the first is decoded, and decoded once.
    FileImages store(tempFolder, budget, {});
    store.noteEffects(*list);
    if (!store.chargeDeclared()) {
        reportImageFileError(budget.refusedText());
        return false;
    }
    EffectImageSource images;
    images.folder = tempFolder;
    images.budget = &budget;
    images.store = &store;
    TWArray<ImageEffect*> added;
    for (int i = 0; i < list->childCount() && !budget.refused(); ++i) {
        const XmlElement& child = *list->child(i);
        if (child.tag != "effect")
            continue;
        ImageEffect* effect = readEffectElement(child, images);
        if (!effect)
            continue;
        effect->enabled = xmlParseInt(child.attribute("enabled", "")) != 0;
        added.append(effect);
    }
    if (budget.refused()) {
        reportImageFileError(budget.refusedText());
        for (int i = 0; i < added.count(); ++i)
            delete *added.at(i);
        return false;
    }
    if (added.count() == 0)
        return false;
    document.pushEffectsUndo();
    for (int i = 0; i < added.count(); ++i)
        layer->effects.append(*added.at(i));
    document.invalidateRenderCache();
    return true;
}
