#pragma once
// Plain point records shared by the core library, the image engine and the document model.

struct Point2f {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
