// The XML reader on arbitrary text, then the writer on whatever tree it built.
#include "tarrowind_std_core/data/twxml.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XmlDocument doc;
    doc.parse(std::string(reinterpret_cast<const char*>(data), size));
    FILE* sink = std::fopen("/dev/null", "w");
    for (const XmlElement& e : doc.children)
        e.write(sink, 0);
    std::fclose(sink);
    return 0;
}
