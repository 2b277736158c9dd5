#pragma once
// Collects the libraries' diagnostics (see twdiagnostics.h) while the object lives.

#include "tarrowind_std_core/data/twdiagnostics.h"

#include <string>

class CollectDiagnostics {
public:
    CollectDiagnostics()
    {
        text().clear();
        setDiagnosticSink(&collect);
    }
    ~CollectDiagnostics() { setDiagnosticSink(nullptr); }
    CollectDiagnostics(const CollectDiagnostics&) = delete;
    CollectDiagnostics& operator=(const CollectDiagnostics&) = delete;
    // Everything reported so far, in order.
    static std::string& text()
    {
        static std::string collected;
        return collected;
    }

private:
    static void collect(const std::string& t) { text() += t; }
};
