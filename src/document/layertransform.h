#pragma once
// The matrix of a layer transform. The layer's own transform operations (keys, interpolation,
// pivot, rotating and scaling about a point) are members of DocumentLayer.

#include "document/framerecord.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twgeometry.h"

class DocumentLayer;

// Content point to document point: about centre it scales by (scaleX, scaleY), then turns by
// rotation degrees, then moves by (x, y). Without rotation and scaling only the move remains.
// z and scaleZ are not used.
MatrixOld layerTransformMatrix(const LayerTransform& t, const Vec3& centre);

// Whether the layer's transform at the frame is an in-between of two keys that differ in turn or
// scale without a custom pivot: it then turns about the pivot of the content at the layer's
// current frame, which moves with that content's bounds, and so does the layer there.
bool turnsAboutContentPivot(const DocumentLayer& layer, int frame);
// Whether that holds at any frame of the layer, in one walk over its frames.
bool anyFrameTurnsAboutContentPivot(const DocumentLayer& layer);
