#pragma once
// Shared set-up of the fuzz targets: a private scratch folder (in memory when /dev/shm exists)
// and quiet standard output, since the readers print their diagnostics there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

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
        std::freopen("/dev/null", "w", stdout);
        return std::string(d) + "/";
    }();
    return dir;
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
