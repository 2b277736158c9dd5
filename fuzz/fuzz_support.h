#pragma once
// Shared set-up of the fuzz targets: a private scratch folder (in memory when /dev/shm exists),
// removed when the target exits, and quiet standard output and diagnostics.
//
// The folder a target works in lies a few levels down inside a private box, so that a reader
// tricked into climbing out of it writes into the box, where fuzzCheckContained sees it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "tarrowind_std_core/data/twdiagnostics.h"

namespace fuzz_detail {

inline std::string& box()
{
    static std::string b;
    return b;
}

inline const char* const kLevels[] = {"1", "2", "3", "4", "work"};

}  // namespace fuzz_detail

// The target's own folder, ending in "/".
inline const std::string& fuzzScratch()
{
    static const std::string dir = [] {
        char tmpl[] = "/dev/shm/tg-fuzz-XXXXXX";
        char other[] = "/tmp/tg-fuzz-XXXXXX";
        const char* d = mkdtemp(tmpl);
        if (!d)
            d = mkdtemp(other);
        if (!d)
            std::abort();
        fuzz_detail::box() = d;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzz_detail::box(), ec);
        });
        std::string work = std::string(d);
        for (const char* level : fuzz_detail::kLevels)
            work += std::string("/") + level;
        std::error_code ec;
        std::filesystem::create_directories(work, ec);
        if (ec)
            std::abort();
        std::freopen("/dev/null", "w", stdout);
        setDiagnosticSink([](const std::string&) {});  // the readers' error lines
        return work + "/";
    }();
    return dir;
}

// Aborts when anything exists in the box outside the target's own folder: a file written by a
// path that climbed out of it.
inline void fuzzCheckContained()
{
    namespace fs = std::filesystem;
    fuzzScratch();
    fs::path at(fuzz_detail::box());
    for (const char* level : fuzz_detail::kLevels) {
        std::error_code ec;
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename() != level)
                std::abort();  // written outside the target's folder
        at /= level;
    }
}

inline void fuzzWriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Reads every byte of what a reader handed back (a fault shows here), the reads kept from being
// optimised away.
inline void fuzzReadAll(const uint8_t* bytes, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += bytes[i];
    asm volatile("" : : "r"(sum));
}

// Reads a fuzz input as a stream of values; past the end every byte reads as 0.
class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool empty() const { return p_ >= end_; }
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    double real64()
    {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(byte()) << (8 * i);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    float real32()
    {
        const uint32_t bits = bits32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // Mostly within the controls' range, sometimes any double.
    double value() { return byte() < 200 ? double(byte()) / 200.0 : real64(); }
    // Mostly a small integer low .. low + span - 1, sometimes any 32-bit value.
    int32_t integer(int span, int low)
    {
        if (byte() < 200)
            return int32_t(byte() % span) + low;
        return int32_t(bits32());
    }

private:
    uint32_t bits32()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(byte()) << (8 * i);
        return bits;
    }

    const uint8_t* p_;
    const uint8_t* end_;
};
