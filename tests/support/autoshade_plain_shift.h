#pragma once
// The round autoshade's light shift as a plain loop over every (pixel, step) pair: each pixel of
// ring r marks the pixel j x (vx, -vy) x sqrt(2) away with j for j = 2 .. min(r, rings + 1), a
// higher j winning. It costs the sum of all ring numbers; the reference the effect's shift must
// match exactly (tests) and the anchor it is timed against (bench).

#include <algorithm>
#include <cstdint>
#include <vector>

inline void plainAutoshadeShift(const std::vector<uint32_t>& a, std::vector<uint32_t>& b, int w, int h, int rings,
                                float vx, float vy)
{
    for (uint32_t& v : b)
        if (v != 0)
            v = 1;
    const float dx = float(vx * 1.4142135623730951);
    const float dy = float(-vy * 1.4142135623730951);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t ring = a[size_t(y) * w + x];
            const int top = ring == 0xFFFFFFFFu ? rings + 1 : std::min<int>(int(ring), rings + 1);
            for (int j = 2; j <= top; ++j) {
                const float tx = float(x) + float(j) * dx;
                const float ty = float(y) + float(j) * dy;
                if (!(tx > -1.0f && tx < float(w) && ty > -1.0f && ty < float(h)))
                    continue;
                uint32_t& target = b[size_t(int(ty)) * w + size_t(int(tx))];
                if (target != 0 && target < uint32_t(j))
                    target = uint32_t(j);
            }
        }
}

// The ring map the round style starts from: 0 for transparent pixels (alpha 0), else the step
// distance (4-neighbourhood) to the nearest transparent pixel; 0xFFFFFFFF where none is reached.
// rings receives the largest distance.
inline std::vector<uint32_t> plainAutoshadeRings(const std::vector<uint8_t>& alpha, int w, int h, int& rings)
{
    std::vector<uint32_t> a(alpha.size());
    std::vector<size_t> queue;
    for (size_t i = 0; i < alpha.size(); ++i) {
        a[i] = alpha[i] ? 0xFFFFFFFFu : 0u;
        if (!alpha[i])
            queue.push_back(i);
    }
    rings = 0;
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t i = queue[head];
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        const size_t next[4] = {x > 0 ? i - 1 : i, x + 1 < w ? i + 1 : i, y > 0 ? i - size_t(w) : i,
                                y + 1 < h ? i + size_t(w) : i};
        for (size_t j : next)
            if (a[j] == 0xFFFFFFFFu) {
                a[j] = a[i] + 1;
                rings = std::max(rings, int(a[j]));
                queue.push_back(j);
            }
    }
    return a;
}
