#pragma once
// A new effect, enabled, cloned from the registry's prototype of that display name (a test
// failure and null when there is none).

#include <gtest/gtest.h>

#include <string>

#include "document/imageeffect.h"

inline ImageEffect* effectNamed(const char* name)
{
    for (int i = 0; i < effectPrototypes.count(); ++i) {
        if (std::string((*effectPrototypes.at(i))->displayName()) == name) {
            ImageEffect* e = (*effectPrototypes.at(i))->clone();
            e->enabled = true;
            return e;
        }
    }
    ADD_FAILURE() << "no effect " << name;
    return nullptr;
}
