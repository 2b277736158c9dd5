/*
 * Sends diagnostic text to a settable sink or, when switched on, to standard error; both settings
 * are atomics, so any thread may change them or report.
 */
#include "tarrowind_std_core/data/twdiagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <vector>

namespace {

std::atomic<DiagnosticSink> gSink{nullptr};
std::atomic<bool> gEnabled{false};

locale_t cLocale()
{
    // Made once on first use and kept for the program's life; the C locale fixes the decimal point
    // of formatted numbers.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

}  // namespace

void setDiagnosticSink(DiagnosticSink sink)
{
    gSink.store(sink);
}

void setDiagnosticsEnabled(bool enabled)
{
    gEnabled.store(enabled);
}

bool diagnosticsEnabled()
{
    return gEnabled.load();
}

bool diagnosticsRequestedBy(const char* environmentValue)
{
    // Null, "" and "0" give false; any other text, "1" or "00" alike, gives true.
    return environmentValue && *environmentValue && std::strcmp(environmentValue, "0") != 0;
}

void reportDiagnostic(const std::string& text)
{
    if (DiagnosticSink sink = gSink.load()) {
        sink(text);
        return;
    }
    if (!gEnabled.load())
        return;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void reportDiagnosticFormat(const char* format, ...)
{
    if (!gSink.load() && !gEnabled.load())
        return;
    // Changes only this thread's locale, restored before the text is passed on.
    const locale_t previous = uselocale(cLocale());
    va_list args;
    va_start(args, format);
    // A copy is needed because the first vsnprintf uses up args, and a text of 256 characters or
    // more is formatted again into a buffer of exact size.
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && size_t(n) < sizeof small) {
        text.assign(small, size_t(n));
    } else if (n > 0) {
        std::vector<char> big(size_t(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        text.assign(big.data(), size_t(n));
    }
    va_end(again);
    va_end(args);
    uselocale(previous);
    reportDiagnostic(text);
}
