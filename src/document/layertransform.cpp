/*
 * Builds the matrix that maps a layer's content into the document, and interpolates keyed
 * transforms with it. transformAtFrame finds the nearest keys at or before and at or after a
 * frame, and transformBetweenKeys blends them linearly, turning along the shorter arc. It then
 * shifts the blend so the pivot moves straight between the places the two keys give it. The pivot
 * is the custom one or the middle of the current content bounds, so turnsAboutContentPivot reports
 * the frames whose in-between depends on content. Editing a key about a point reads the transform
 * shown at the frame, applies the edit, and moves the key back so the point stays put.
 */
#include "document/layertransform.h"

#include <cmath>

#include "document/documentlayer.h"

namespace {

// The point as a row vector through the matrix.
Vec3 mapPoint(const MatrixOld& m, const Vec3& p)
{
    // m12 to m14 act as the translation, added after the 3 x 3 part.
    return Vec3{p.x * m.m0 + p.y * m.m4 + p.z * m.m8 + m.m12, p.x * m.m1 + p.y * m.m5 + p.z * m.m9 + m.m13,
                p.x * m.m2 + p.y * m.m6 + p.z * m.m10 + m.m14};
}

float wrapDegrees(float degrees)
{
    // fmod keeps the sign of degrees: -90 gives -90, and adding 360 makes it 270, so the result
    // lies in [0, 360).
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f)
        a += 360.0f;
    return a;
}

// Whether the in-betweens of the keys at frames prev and next turn or scale.
bool turnsBetweenKeys(const DocumentLayer& layer, int prev, int next)
{
    const LayerTransform& a = layer.frames.at(prev)->transform;
    const LayerTransform& b = layer.frames.at(next)->transform;
    // Position alone is not compared: with equal rotation and scales, the pivot shift in
    // transformBetweenKeys comes out zero.
    return a.rotation != b.rotation || a.scaleX != b.scaleX || a.scaleY != b.scaleY;
}

}  // namespace

MatrixOld layerTransformMatrix(const LayerTransform& t, const Vec3& centre)
{
    // The centre plays no part in this case.
    if (t.rotation == 0.0f && t.scaleX == 1.0f && t.scaleY == 1.0f)
        return translationMatrix(t.x, t.y);
    MatrixOld rotate;
    rotate.setRotation(Vec3{0.0f, 0.0f, -1.0f}, t.rotation);
    MatrixOld scale;
    scale.m0 = t.scaleX;
    scale.m5 = t.scaleY;
    // multiply puts its argument first, so the last factor acts first on a point.
    MatrixOld m;
    // Example: with scaleX 2 and no turn, a point at centre + (1, 0) goes to centre + (2, 0), then
    // moves by (x, y).
    m.multiply(translationMatrix(t.x, t.y));
    m.multiply(translationMatrix(centre.x, centre.y));
    m.multiply(rotate);
    m.multiply(scale);
    m.multiply(translationMatrix(-centre.x, -centre.y));
    return m;
}

bool turnsAboutContentPivot(const DocumentLayer& layer, int frame)
{
    // The keys are found as transformAtFrame finds them; the last frame and the frames past the
    // last key take a key's transform as it is.
    const int count = layer.frames.count();
    // A key frame, frame 0 and the last frame all leave transformBetweenKeys as a key's transform
    // unchanged (d equals prev, or no next key is found).
    if (layer.hasCustomPivot || frame <= 0 || frame >= count - 1 || layer.frames.at(frame)->keyTransform)
        return false;
    int prev = frame, next = frame;
    // prev stops at 0 even without a key there, as transformAtFrame's default does.
    while (prev > 0 && !layer.frames.at(prev)->keyTransform)
        --prev;
    while (next < count && !layer.frames.at(next)->keyTransform)
        ++next;
    return next < count && turnsBetweenKeys(layer, prev, next);
}

bool anyFrameTurnsAboutContentPivot(const DocumentLayer& layer)
{
    if (layer.hasCustomPivot)
        return false;
    // Each stretch of in-betweens once, with the keys turnsAboutContentPivot finds for it: frame 0
    // stands for the key before the first.
    int prev = 0;
    // With keys only at 3 and 4, the stretch 0 to 3 holds frames 1 and 2 and is checked, and 3 to
    // 4 holds none and is skipped. Frames past the last key have no next key and are never
    // checked.
    for (int next = 1; next < layer.frames.count(); ++next) {
        if (!layer.frames.at(next)->keyTransform)
            continue;
        if (next - prev >= 2 && turnsBetweenKeys(layer, prev, next))
            return true;
        prev = next;
    }
    return false;
}

LayerTransform* DocumentLayer::transformAtFrame(LayerTransform* out, int frame) const
{
    if (!out)
        return nullptr;
    const int count = frames.count();
    if (count == 0) {
        *out = LayerTransform();
        return out;
    }
    // Keys are searched from the clamped frame c, while the blend weight uses d.
    const int d = resolveFrame(frame);
    const int c = clampFrame(d);
    int prev = 0;
    for (int i = c; i >= 0; --i) {
        if (frames.at(i)->keyTransform) {
            prev = i;
            break;
        }
    }
    // Left at 0 when no key lies at or after c, which makes prev >= next, so those frames take
    // prev's transform as it is.
    int next = 0;
    for (int i = c; i < count; ++i) {
        if (frames.at(i)->keyTransform) {
            next = i;
            break;
        }
    }
    return transformBetweenKeys(out, d, prev, next);
}

LayerTransform* DocumentLayer::transformBetweenKeys(LayerTransform* out, int d, int prev, int next) const
{
    const LayerTransform a = frames.at(prev)->transform;
    if (d == prev || prev >= next) {
        *out = a;
        return out;
    }
    const LayerTransform b = frames.at(next)->transform;
    // Example: prev 2, next 6, d 3 give w 0.25 and u 0.75.
    const float w = float(d - prev) / float(next - prev);
    const float u = 1.0f - w;
    LayerTransform r;
    r.x = u * a.x + w * b.x;
    r.y = u * a.y + w * b.y;
    r.z = u * a.z + w * b.z;
    r.scaleX = u * a.scaleX + w * b.scaleX;
    r.scaleY = u * a.scaleY + w * b.scaleY;
    r.scaleZ = u * a.scaleZ + w * b.scaleZ;
    // Turn along the shorter arc.
    const float ra = wrapDegrees(a.rotation);
    float rb = wrapDegrees(b.rotation);
    if (ra > rb)
        rb += 360.0f;
    if (rb - ra > 180.0f)
        rb -= 360.0f;
    // fmod keeps a negative blend negative: ra 10, rb -10 at w 0.75 gives -5.
    r.rotation = std::fmod(u * ra + w * rb, 360.0f);

    // The pivot travels straight between its places at the two keys.
    const Point2f p = pivot();
    const Vec3 point{p.x, p.y, 0.0f};
    const Vec3 centre = currentCentre();
    // pa and pb are where the keys put the pivot, pi where the blend r puts it; the shift below
    // moves r so the pivot lands at u * pa + w * pb.
    const Vec3 pa = mapPoint(layerTransformMatrix(a, centre), point);
    const Vec3 pb = mapPoint(layerTransformMatrix(b, centre), point);
    const Vec3 pi = mapPoint(layerTransformMatrix(r, centre), point);
    r.x = r.x + ((u * pa.x + w * pb.x) - pi.x);
    r.y = r.y + ((u * pa.y + w * pb.y) - pi.y);
    r.z = r.z + ((u * pa.z + w * pb.z) - pi.z);
    *out = r;
    return out;
}

Point2f DocumentLayer::pivot() const
{
    if (hasCustomPivot)
        return customPivot;
    const Vec3 start = currentContentStart();
    const Vec3 end = currentContentEnd();
    // Content whose start and end bounds coincide falls back to half of size minus origin.
    if (start.x == end.x && start.y == end.y && start.z == end.z) {
        const Vec3 size = currentSize();
        const Vec3 origin = currentOrigin();
        return Point2f{(size.x - origin.x) * 0.5f, (size.y - origin.y) * 0.5f};
    }
    return Point2f{(start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f};
}

void DocumentLayer::setTransformKey(const LayerTransform& t, int frame)
{
    const int f = resolveFrame(frame);
    // A frame outside the layer is ignored.
    if (f < 0 || f >= frames.count())
        return;
    setKey(KEY_TRANSFORM, true, f, true);
    frames.at(f)->transform = t;
}

void DocumentLayer::setPositionKey(const Vec3& position)
{
    // Only the position is written; the key keeps the rotation and scales already in the record.
    const int f = currentFrame;
    if (f < 0 || f >= frames.count())
        return;
    setKey(KEY_TRANSFORM, true, f, true);
    LayerTransform& t = frames.at(f)->transform;
    t.x = position.x;
    t.y = position.y;
    t.z = position.z;
}

namespace {

// Changes the current key with edit, then moves it so that point stays where it was.
template <typename Edit>
void editKeyAboutPoint(DocumentLayer* layer, const Vec3& point, Edit edit)
{
    const int f = layer->currentFrame;
    if (f < 0 || f >= layer->frames.count())
        return;
    LayerTransform before;
    // before is the interpolated transform, so the point stays where it is shown even when f was
    // not a key.
    layer->transformAtFrame(&before, f);
    const Vec3 was = mapPoint(layerTransformMatrix(before, layer->currentCentre()), point);
    layer->setKey(KEY_TRANSFORM, true, f, true);
    LayerTransform& key = layer->frames.at(f)->transform;
    edit(key);
    const Vec3 now = mapPoint(layerTransformMatrix(key, layer->currentCentre()), point);
    // x and y enter the matrix only as the final move, so subtracting the drift puts the point
    // back where it was.
    key.x = key.x - (now.x - was.x);
    key.y = key.y - (now.y - was.y);
    key.z = key.z - (now.z - was.z);
}

}  // namespace

void DocumentLayer::rotateAboutPoint(float degrees, const Vec3& point)
{
    // The rotation is set to degrees, not added to the current one.
    editKeyAboutPoint(this, point, [degrees](LayerTransform& key) { key.rotation = degrees; });
}

void DocumentLayer::scaleAboutPoint(const Vec3& scale, const Vec3& point)
{
    editKeyAboutPoint(this, point, [&scale](LayerTransform& key) {
        key.scaleX = scale.x;
        key.scaleY = scale.y;
        key.scaleZ = scale.z;
    });
}
