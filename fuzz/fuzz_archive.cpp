// The folder-archive unpacker on arbitrary bytes. Whatever it does, nothing may appear beside the
// target folder or above it. Seeds: tests/data/hostile/archive.
#include "fuzz_support.h"

#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twfile.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& dir = fuzzScratch();
    const std::string archive = dir + "in.tgf";
    const std::string target = dir + "target";
    fuzzWriteFile(archive, data, size);
    unpackFolderArchive(archive, target);
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "in.tgf" && name != "target")
            std::abort();  // written outside the target folder
    }
    fuzzCheckContained();
    removePath(target);
    return 0;
}
