#pragma once
// The palette sort's chain as a plain scan of the remaining colours per step, in the same single
// precision as sortPaletteColors: darkest first (by HSV value), then always the nearest remaining
// colour, ties to the earliest, a step without any finite distance taking the earliest. Quadratic;
// the reference the sort must match exactly (tests) and the anchor it is timed against (bench).

#include <cmath>
#include <cstddef>
#include <vector>

#include "tarrowind_std_core/data/twcolor.h"

inline std::vector<TWRGBColor> plainPaletteSort(std::vector<TWRGBColor> rest)
{
    std::vector<TWRGBColor> out;
    if (rest.size() <= 1)
        return rest;
    float bestValue = 1.0f;
    std::size_t best = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        float h = 0, s = 0, v = 0;
        rest[i].toHsv(h, s, v);
        if (v < bestValue) {
            bestValue = v;
            best = i;
        }
    }
    out.push_back(rest[best]);
    rest.erase(rest.begin() + long(best));
    while (!rest.empty()) {
        const TWRGBColor last = out.back();
        float bestDistance = 16581375.0f;
        best = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const float dr = last.r - rest[i].r, dg = last.g - rest[i].g, db = last.b - rest[i].b;
            const float d = std::sqrt(dr * dr + dg * dg + db * db);
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        out.push_back(rest[best]);
        rest.erase(rest.begin() + long(best));
    }
    return out;
}
