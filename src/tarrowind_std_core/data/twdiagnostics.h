#pragma once
// One reporter for the libraries' diagnostic lines (a decoder's error, a font that cannot be
// opened, the video writer): standard error by default, so that standard output stays the
// program's own; the shell may show or log them, tests collect them.

#include <string>

// Receives each diagnostic text as the library words it (ending in a line feed).
using DiagnosticSink = void (*)(const std::string& text);

// Sends every later diagnostic to sink; null restores standard error.
void setDiagnosticSink(DiagnosticSink sink);

void reportDiagnostic(const std::string& text);
