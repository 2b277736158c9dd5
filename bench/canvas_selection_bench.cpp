// Area selection: building regions from pixels (island, inverse) and the pixel passes of lift and
// fill, the fast forms against the literal one-union-per-pixel and test-every-edge forms, each as
// a ratio measured in the same run. Medians of a few runs; the literal forms are skipped where
// they would not finish in reasonable time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "tarrowind_std_core/graphics/selectionarea.h"

namespace {

double medianSeconds(int runs, const std::function<void()>& fn)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto a = std::chrono::steady_clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A blob: a disc with a ragged edge, as a colour island would be.
std::vector<std::pair<int, int>> islandPixels(int n)
{
    std::vector<std::pair<int, int>> px;
    const double c = n / 2.0, r = n / 2.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double a = std::atan2(y - c, x - c);
            const double rr = r * (0.8 + 0.15 * std::sin(a * 11));
            if ((x - c) * (x - c) + (y - c) * (y - c) < rr * rr)
                px.emplace_back(x, y);
        }
    return px;
}

// A star polygon with the given number of edges, centred on the image.
SelectionPolygons starPolygon(int edges, int size)
{
    SelectionPolygon p;
    const double c = size / 2.0;
    for (int i = 0; i < edges; ++i) {
        const double a = 2 * M_PI * i / edges;
        const double r = size * (i % 2 ? 0.45 : 0.3);
        p.push_back(Point2f{float(c + r * std::cos(a)), float(c + r * std::sin(a))});
    }
    return {p};
}

void row(const char* name, double fast, double literal)
{
    if (literal > 0)
        std::printf("%-40s fast %10.4f s   literal %10.4f s   literal/fast %8.1f\n", name, fast, literal,
                    literal / fast);
    else
        std::printf("%-40s fast %10.4f s   literal  (skipped: would not finish)\n", name, fast);
}

}  // namespace

int main()
{
    std::printf("area selection: median seconds, same run\n");
    for (int n : {150, 512}) {
        const auto px = islandPixels(n);
        volatile size_t sink = 0;
        const double fast = medianSeconds(5, [&] { sink += selection::polygonsFromPixels(px, 1.0f).size(); });
        double literal = -1;
        if (n <= 150)
            literal = medianSeconds(1, [&] { sink += selection::polygonsFromPixelsLiteral(px, 1.0f).size(); });
        char name[64];
        std::snprintf(name, sizeof name, "island %d^2 (%zu px)", n, px.size());
        row(name, fast, literal);
    }
    for (int n : {256, 1024}) {
        // Inverting an empty selection: every pixel of the grid.
        volatile size_t sink = 0;
        const double fast = medianSeconds(3, [&] {
            std::vector<uint8_t> mask = selection::containsMask({}, n, n, 0.4999f, 0, 0, n, n);
            std::vector<std::pair<int, int>> px;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    if (!mask[size_t(j) * n + i])
                        px.emplace_back(i, j);
            sink += selection::polygonsFromPixels(px, 1.0f).size();
        });
        double literal = -1;
        if (n <= 256)
            literal = medianSeconds(1, [&] {
                SelectionArea empty;
                std::vector<std::pair<int, int>> px;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        if (!empty.contains({float(i) + 0.4999f, float(j) + 0.4999f}))
                            px.emplace_back(i, j);
                sink += selection::polygonsFromPixelsLiteral(px, 1.0f).size();
            });
        char name[64];
        std::snprintf(name, sizeof name, "invert empty %d^2", n);
        row(name, fast, literal);
    }
    for (int n : {1024, 2048}) {
        // Lift and fill share the pass: which pixels of the layer the selection holds.
        const SelectionPolygons star = starPolygon(500, n);
        volatile size_t sink = 0;
        const double fast = medianSeconds(3, [&] {
            const auto m = selection::containsMask(star, n, n, 0.4999f, 0, 0, n, n);
            sink += m[size_t(n / 2) * n + n / 2];
        });
        const double literal = medianSeconds(1, [&] {
            SelectionArea a;
            a.polygons = star;
            size_t count = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    count += a.contains({float(i) + 0.4999f, float(j) + 0.4999f});
            sink += count;
        });
        char name[64];
        std::snprintf(name, sizeof name, "lift/fill 500 edges on %d^2", n);
        row(name, fast, literal);
    }
    return 0;
}
