#pragma once
// A layer transform from its stored values (z and scaleZ at their defaults).

#include "document/framerecord.h"

inline LayerTransform makeLayerTransform(float x, float y, float rotation, float scaleX, float scaleY)
{
    LayerTransform t;
    t.x = x;
    t.y = y;
    t.rotation = rotation;
    t.scaleX = scaleX;
    t.scaleY = scaleY;
    return t;
}
