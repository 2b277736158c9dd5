#pragma once
// Out-of-memory tests: a death-test child limits its address space to what it has mapped plus
// some headroom, so that a larger allocation fails the way it does on a machine whose memory has
// run out. The child must be a fresh run of the test binary (threadsafe death tests) so that it
// starts with the address sanitizer's allocator told to return null rather than stop the program;
// the same test then runs in the sanitizer and the Release builds. (The sanitizer's operator new
// still stops the program when it fails: only malloc-based allocations can be tested there.)

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace memtest {

constexpr unsigned long long MiB = 1024ull * 1024ull;

// The address space this process has mapped now, in bytes; 0 when unknown.
inline unsigned long long mappedBytes()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, "VmSize:", 7) == 0) {
            kib = std::strtoull(line + 7, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kib * 1024ull;
}

// Lowers the address-space limit to what is mapped now plus headroom (never to be raised again:
// for death-test children only). False when it could not be set.
inline bool limitAddressSpace(unsigned long long headroom)
{
    const unsigned long long now = mappedBytes();
    rlimit limit{};
    if (now == 0 || getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(now + headroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// While it lives, death tests start their child as a fresh run of the binary, with the address
// sanitizer's allocator returning null for an allocation it cannot make, and with one malloc
// arena: an arena a passing thread made reserves 64 MiB that counts as mapped, so allocations
// served from it would never reach the limit.
class FailingAllocationsReturnNull {
public:
    FailingAllocationsReturnNull() : style_(testing::GTEST_FLAG(death_test_style))
    {
        const char* options = std::getenv("ASAN_OPTIONS");
        hadOptions_ = options != nullptr;
        options_ = options ? options : "";
        const std::string more = options_ + (options_.empty() ? "" : ":") + "allocator_may_return_null=1";
        setenv("ASAN_OPTIONS", more.c_str(), 1);
        const char* arenas = std::getenv("MALLOC_ARENA_MAX");
        hadArenas_ = arenas != nullptr;
        arenas_ = arenas ? arenas : "";
        setenv("MALLOC_ARENA_MAX", "1", 1);
        testing::GTEST_FLAG(death_test_style) = "threadsafe";
    }
    ~FailingAllocationsReturnNull()
    {
        if (hadOptions_)
            setenv("ASAN_OPTIONS", options_.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        if (hadArenas_)
            setenv("MALLOC_ARENA_MAX", arenas_.c_str(), 1);
        else
            unsetenv("MALLOC_ARENA_MAX");
        testing::GTEST_FLAG(death_test_style) = style_;
    }
    FailingAllocationsReturnNull(const FailingAllocationsReturnNull&) = delete;
    FailingAllocationsReturnNull& operator=(const FailingAllocationsReturnNull&) = delete;

private:
    std::string style_;
    bool hadOptions_ = false;
    std::string options_;
    bool hadArenas_ = false;
    std::string arenas_;
};

}  // namespace memtest
