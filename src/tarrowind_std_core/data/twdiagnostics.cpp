#include "tarrowind_std_core/data/twdiagnostics.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<DiagnosticSink> gSink{nullptr};

} // namespace

void setDiagnosticSink(DiagnosticSink sink)
{
    gSink.store(sink);
}

void reportDiagnostic(const std::string& text)
{
    if (DiagnosticSink sink = gSink.load()) {
        sink(text);
        return;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}
