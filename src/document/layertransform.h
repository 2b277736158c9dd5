#pragma once
// The matrix of a layer transform. The layer's own transform operations (keys, interpolation,
// pivot, rotating and scaling about a point) are members of DocumentLayer.

#include "document/framerecord.h"
#include "tarrowind_std_core/data/matrix.h"
#include "tarrowind_std_core/data/twgeometry.h"

// Content point to document point: about centre it scales by (scaleX, scaleY), then turns by
// rotation degrees, then moves by (x, y). Without rotation and scaling only the move remains.
// z and scaleZ are not used.
MatrixOld layerTransformMatrix(const LayerTransform& t, const Vec3& centre);
