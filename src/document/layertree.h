#pragma once
// Walks over layer subtrees and layer paths. A path names a layer by the child indices from the
// master layer joined by single blanks ("0 2" is child 2 of the master's child 0); the master's
// path is its name. Paths survive rebuilding the tree, so undo commands and the document file
// find layers by them.
//
// The document forwards its path operations here with its master layer; invalidating its render
// cache and making an inserted layer current are the document's part.

#include "document/documentlayer.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

#include <vector>

// Every layer under the array, pre-order (each child, then its descendants).
TWArray<DocumentLayer*> descendantLayers(const TWArray<DocumentLayer*>& children);
// The reference layers among descendantLayers, in that order.
TWArray<DocumentLayer*> referenceLayers(const TWArray<DocumentLayer*>& children);

// The layer and its ancestors up to master in one walk of the tree: the layer first, master last
// ([master] for master itself). Empty when the layer is not in master's tree.
std::vector<const DocumentLayer*> layerChain(const DocumentLayer* master, const DocumentLayer* layer);

// The layer's path string under master; empty when the layer is not in master's tree.
TWString layerPathString(const DocumentLayer* master, const DocumentLayer* layer);
// [0, indices...] of a path string; empty when the text is not a path. "" gives [0].
TWArray<int> parsePathString(const TWString& path);
// The layer an index path names under master (the leading 0 is master itself), or null.
DocumentLayer* layerAtPath(DocumentLayer* master, const TWArray<int>& path);
DocumentLayer* layerByPathString(DocumentLayer* master, const TWString& path);
// Inserts the layer where the path names; a path that names no parent puts it first under master.
// False (nothing inserted) for a null layer or when the layer would end up under itself.
bool insertLayerAtPath(DocumentLayer* master, DocumentLayer* layer, const TWString& path);
// Appends or trims the layer's last frames to frameCount (kept within 1..LAYER_MAX_FRAMES);
// trimmed content is deleted.
void fitLayerFrames(DocumentLayer* layer, int frameCount);
