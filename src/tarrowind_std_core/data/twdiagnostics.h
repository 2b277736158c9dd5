#pragma once
// One reporter for diagnostic lines: the libraries' own (a decoder's error, a font that cannot be
// opened, the video writer) and the program's tracing. Users see failures in message boxes, so
// the terminal stays quiet unless diagnostics are switched on (the editor's --diagnostics option
// or TILEGROVE_DIAGNOSTICS=1); they then go to standard error. Tests collect them with a sink.

#include <string>

// Receives each diagnostic text as the library words it (ending in a line feed).
using DiagnosticSink = void (*)(const std::string& text);

// Sends every later diagnostic to sink, whether or not diagnostics are switched on; null goes back
// to standard error (when switched on) or nothing.
void setDiagnosticSink(DiagnosticSink sink);

// Whether diagnostics reach standard error when no sink is set; off until switched on.
void setDiagnosticsEnabled(bool enabled);
bool diagnosticsEnabled();

// True when a value of TILEGROVE_DIAGNOSTICS asks for diagnostics: set, not empty and not "0".
bool diagnosticsRequestedBy(const char* environmentValue);

void reportDiagnostic(const std::string& text);
// printf-style in the C number convention ("0.500000" whatever the locale); formats nothing when
// nobody would receive the text.
void reportDiagnosticFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
