// Every input of every blend mode given by a formula, through the rows drawImage uses on this
// processor, against the per-pixel kernel: for each (source alpha, destination alpha) pair, a row
// of all 65536 (source channel, destination channel) pairs, each colour channel seeing every pair
// (the three channels are offset from one another). The rows run in pieces of changing length,
// so blocks start everywhere and every tail is used. Takes minutes; run by hand after changing
// the rows, once as it is and once with each of TG_NO_AVX512=1 and TG_NO_AVX2=1:
//
//   build/tests/tg_formula_rows_check [mode ...]
//
// Prints the samples that differ per mode and exits 1 when any does.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tarrowind_std_core/graphics/intimage.h"

namespace {

long differingSamples(int mode)
{
    std::atomic<long> bad{0};
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back([&] {
            std::vector<uint8_t> src(65536 * 4), dst(65536 * 4), expect(65536 * 4);
            for (int pair; (pair = next++) < 65536;) {
                const int sa = pair >> 8, da = pair & 255;
                for (int i = 0; i < 65536; ++i) {
                    const int s = i >> 8, d = i & 255;
                    uint8_t* q = &src[size_t(i) * 4];
                    uint8_t* p = &dst[size_t(i) * 4];
                    q[0] = uint8_t(s), q[1] = uint8_t(s + 85), q[2] = uint8_t(s + 170), q[3] = uint8_t(sa);
                    p[0] = uint8_t(d), p[1] = uint8_t(d + 51), p[2] = uint8_t(d + 153), p[3] = uint8_t(da);
                }
                expect = dst;
                const double inv = 0.00392156862745098;
                for (size_t i = 0; i < 65536; ++i) {
                    const uint8_t* q = &src[i * 4];
                    ColorRGBAd c;
                    c.r = q[0] * inv, c.g = q[1] * inv, c.b = q[2] * inv, c.a = q[3] * inv;
                    blendPixel8(&expect[i * 4], c, mode);
                }
                size_t at = 0;
                for (int length = 1; at < 65536; length = length * 3 % 1031 + 1) {
                    const int n = int(std::min<size_t>(size_t(length), 65536 - at));
                    drawImageRow8(&dst[at * 4], &src[at * 4], n, mode);
                    at += size_t(n);
                }
                long n = 0;
                for (size_t i = 0; i < dst.size(); ++i)
                    n += dst[i] != expect[i];
                if (n && bad.fetch_add(n) == 0)
                    std::printf("mode %d: first difference at source alpha %d, destination alpha %d\n", mode, sa, da);
            }
        });
    for (std::thread& t : threads)
        t.join();
    return bad.load();
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> modes;
    for (int i = 1; i < argc; ++i)
        modes.push_back(std::atoi(argv[i]));
    if (modes.empty())
        modes = {BLEND_SCREEN, BLEND_OVERLAY, BLEND_MULTIPLY, BLEND_HARD_LIGHT, BLEND_DARKEN, BLEND_LIGHTEN};
    std::printf("AVX2 rows: %s\n", blendRowsUseAvx2() ? "yes" : "no");
    bool ok = true;
    for (int mode : modes) {
        const long bad = differingSamples(mode);
        std::printf("%s: %ld samples differ\n", blendModeName(mode), bad);
        std::fflush(stdout);
        ok = ok && bad == 0;
    }
    return ok ? 0 : 1;
}
