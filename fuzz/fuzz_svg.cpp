// Arbitrary bytes as an SVG file: the import must succeed or fail without crashing, and what it
// returns must be finite and drawable.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/svgimport.h"
#include "document/svgreader.h"
#include "document/vectorraster.h"
#include "tarrowind_std_core/graphics/intimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SvgImage image;
    // The in-memory parser runs first on the raw bytes, which carry no terminating NUL, so it is
    // bounded only by size.
    parseSvgText(reinterpret_cast<const char*>(data), size, 1.0f, image);

    // The path is built once per process, and the process id keeps separate fuzzing processes from
    // sharing a file.
    static const std::string path = "/tmp/fuzz_svg_" + std::to_string(getpid()) + ".svg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::vector<VectorShape> shapes;
    int w = 0, h = 0;
    if (importSvgFile(path.c_str(), &shapes, &w, &h)) {
        // An import that succeeds with shapes must report a canvas of at least 1 by 1, and
        // trapping makes any breach a crash.
        if (!shapes.empty() && (w < 1 || h < 1))
            __builtin_trap();
        for (const VectorShape& s : shapes)
            for (const BezierPath& p : s.paths)
                for (const BezierNode& n : p.nodes)
                    if (!std::isfinite(n.pos.x) || !std::isfinite(n.pos.y) || !std::isfinite(n.inHandle.x) ||
                        !std::isfinite(n.inHandle.y) || !std::isfinite(n.outHandle.x) || !std::isfinite(n.outHandle.y))
                        __builtin_trap();
        // Shapes are drawn into a small fixed canvas whatever size the file reported, so large
        // coordinates fall outside it.
        IntImage target(24, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        rasterizeVectorShapes(&target, shapes);
    }
    return 0;
}
