/*
 * Saves and loads one layer's effect stack as a preset archive. Writing builds an XML tree of the
 * current layer's effects, checks the images they wrote into the temporary folder, saves the XML
 * and packs the folder over the preset path. Reading unpacks the archive and charges every image
 * the effects name against the image budget before any is decoded. It then parses the effects into
 * a private list, and hands them to the current layer after one undo step only when nothing
 * stopped or refused the read. On the other exits after parsing, the parsed effects are deleted
 * and the layer is left as it was.
 */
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
    // One counter runs through every effect's writeEffectElement call, and its final value, with
    // 0, is the range effectImagesWritten checks.
    int counter = 0;
    XmlDocument xml;
    XmlElement* root = xml.addChild("document", "");
    root->setAttribute("version", xmlIntText(document.formatVersion));
    XmlElement* list = root->addChild("layereffects", "");
    for (int i = 0; i < layer->effects.count(); ++i)
        if (const ImageEffect* effect = *layer->effects.at(i))
            writeEffectElement(*effect, *list, &counter, tempFolder, "image_", "");
    // Packing comes last, after the images are checked and the XML is saved, so a failure in
    // either step never reaches presetPath.
    if (!effectImagesWritten(tempFolder, 0, counter) || !xml.save(tempFolder + "Document.xml"))
        return false;
    return packFolderArchiveReplacing(tempFolder, presetPath);
}

bool readLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath)
{
    // With an empty check and no budget request, Cancelled and OverBudget cannot come back, so
    // only Added counts as success.
    return readLayerEffectsFile(document, tempFolder, presetPath, {}) == LayerEffectsRead::Added;
}

LayerEffectsRead readLayerEffectsFile(Document& document, const std::string& tempFolder, const std::string& presetPath,
                                      const std::function<bool()>& cancelled, DocumentBudgetRead* budgetRead)
{
    // An empty cancelled never stops the read.
    const auto stopped = [&cancelled]() { return cancelled && cancelled(); };
    // A step that fails after the check was set gives Cancelled, since the check may be what cut
    // it short.
    const auto failed = [&stopped]() { return stopped() ? LayerEffectsRead::Cancelled : LayerEffectsRead::Failed; };
    DocumentLayer* layer = document.currentLayer();
    if (!layer)
        return LayerEffectsRead::Failed;
    if (!unpackFolderArchive(presetPath, tempFolder, cancelled))
        return failed();
    XmlDocument xml;
    if (!xml.load(tempFolder + "Document.xml", cancelled) || !xml.closedProperly())  // cut short: damaged
        return failed();
    const XmlElement* root = xml.findChild("document");
    const XmlElement* list = root ? root->findChild("layereffects") : nullptr;
    if (!list)
        return failed();
    // The effects' images (dither patterns) have the budget of a document's. Every pattern the
    // effects name is charged before the first is decoded, and decoded once.
    const DocumentImageBudget limits = budgetRead ? budgetRead->budget : documentImageBudget();
    ImageBudgetLeft budget(limits);
    FileImages store(tempFolder, budget, cancelled);
    store.noteEffects(*list);
    if (!store.chargeDeclared()) {
        if (stopped())
            return LayerEffectsRead::Cancelled;
        // Refused for the images' cost alone, from their headers: the user may allow it.
        if (budgetRead && budgetRead->mayAsk &&
            imagesNeedOffered(budget, limits, store.declaredNeed(), store.allDeclared())) {
            budgetRead->needed = store.declaredNeed();
            budgetRead->decoding = store.declaredDecoding();
            budgetRead->memoryPassed = budget.memoryRefused();
            return LayerEffectsRead::OverBudget;
        }
        budget.reportRefusal();
        return LayerEffectsRead::Failed;
    }
    EffectImageSource images;
    images.folder = tempFolder;
    images.budget = &budget;
    images.store = &store;
    TWArray<ImageEffect*> added;
    // Frees the effects that never reached the layer; once appended at the end, the layer holds
    // them.
    auto discard = [&added]() {
        for (int i = 0; i < added.count(); ++i)
            delete *added.at(i);
    };
    // Reading stops at the first budget refusal or cancellation; children with another tag, or
    // that fail to parse, are skipped rather than failing the preset.
    for (int i = 0; i < list->childCount() && !budget.refused() && !stopped(); ++i) {
        const XmlElement& child = *list->child(i);
        if (child.tag != "effect")
            continue;
        ImageEffect* effect = readEffectElement(child, images);
        if (!effect)
            continue;
        effect->enabled = xmlParseInt(child.attribute("enabled", "")) != 0;
        added.append(effect);
    }
    if (stopped()) {
        discard();
        return LayerEffectsRead::Cancelled;
    }
    if (budget.refused()) {
        reportImageFileError(budget.refusedText());
        discard();
        return LayerEffectsRead::Failed;
    }
    // A preset with no readable effect fails before any undo step is pushed.
    if (added.count() == 0)
        return LayerEffectsRead::Failed;
    // The undo step is pushed before the first append, so the whole batch undoes as one step.
    document.pushEffectsUndo();
    for (int i = 0; i < added.count(); ++i)
        layer->effects.append(*added.at(i));
    document.invalidateRenderCache();
    return LayerEffectsRead::Added;
}
