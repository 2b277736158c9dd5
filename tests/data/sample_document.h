#pragma once
// The document behind tests/data/sample.tgf, the file the end-to-end journey "received" opens as a
// document someone sent: the rich test document cut down to four layers and three frames. Its top
// layer, "Pix ...", is the one to paint: a pixel layer with its own image on every frame, normal
// blend, full opacity, visible and unmoved throughout, so a stroke shows in every frame's export
// in the paint colour and touches no other frame.
//
// Regenerate the file after a change here or in the document writer (the test
// SampleDocument.CommittedFileLoadsAsItsModel says when it is due):
//   cmake --build <build> --target tg_make_sample && <build>/tests/tg_make_sample tests/data/sample.tgf

#include "document/document.h"
#include "document/documentfile_fixture.h"

#include <cstring>

namespace sample {

// The layer the journey paints, and the current layer of the built model.
inline DocumentLayer* paintLayer(Document& doc)
{
    return *doc.master.children.at(0);
}

inline void buildSampleDocument(Document& doc)
{
    docfile::buildRichDocument(doc);
    // Played forward once through 0..2: each frame of the document is one frame of an export.
    doc.animationStyle = 0;
    // Opening it keeps the editor's own colour management.
    doc.colorProfileId = -1;

    // Kept: "Pix ..." on top, "Group" with its two children. The reference layer and the empty
    // vector layer go.
    for (const char* name : {"Ref", "Empty vec"}) {
        TWArray<DocumentLayer*> all = doc.allLayers(false);
        for (int i = 0; i < all.count(); ++i)
            if (std::strcmp((*all.at(i))->name.c_str(), name) == 0) {
                delete doc.master.detachDescendant(*all.at(i));
                break;
            }
    }

    DocumentLayer* pix = paintLayer(doc);
    pix->blendMode = BLEND_NORMAL;
    pix->opacity = 1.0f;
    pix->setKey(KEY_TRANSFORM, false, 1, false);
    pix->setKey(KEY_VISIBILITY, false, 2, false);
    pix->frames.at(2)->visible = true;
    pix->normalizeFrames(false);
    doc.setCurrentLayer(pix);
}

}  // namespace sample
