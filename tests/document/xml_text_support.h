#pragma once
// The text the XML writer produces for one element, for exact comparisons.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarrowind_std_core/data/twxml.h"

inline std::string xmlText(const XmlElement& e)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    e.write(f, 0);
    std::fclose(f);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// An element parsed from XML text (the first top-level element).
inline XmlElement parseElement(const std::string& text)
{
    XmlDocument doc;
    doc.parse(text);
    return doc.childCount() > 0 ? *doc.child(0) : XmlElement();
}
