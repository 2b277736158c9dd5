#pragma once
// Paths, files and base64. Paths are UTF-8 with "/" as separator; they meet the file system only
// through the functions below.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/twstring.h"

// A new zero-terminated UTF-16 copy of UTF-8 text (malformed bytes become U+FFFD); the caller owns
// the buffer.
std::unique_ptr<char16_t[]> utf8ToWide(const std::string& text);
std::unique_ptr<char16_t[]> utf8ToWide(const TWString& text); // a released string gives ""
std::unique_ptr<char16_t[]> utf8ToWide(const char* text);

// Opens a file by UTF-8 path with a mode as for fopen ("w", "rb", ...); null when it cannot be
// opened.
FILE* openFileUtf8(const std::string& path, const std::string& mode);

// Binary (untranslated) streams; on failure the stream is in the fail state, on success its state
// is cleared. The output stream truncates an existing file.
void openInputStreamUtf8(const std::string& path, std::ifstream& stream);
void openInputStreamUtf8(const TWString& path, std::ifstream& stream);
void openInputStreamUtf8(const char* path, std::ifstream& stream);
void openOutputStreamUtf8(const std::string& path, std::ofstream& stream);
void openOutputStreamUtf8(const TWString& path, std::ofstream& stream);
void openOutputStreamUtf8(const char* path, std::ofstream& stream);

// Creates the folder with its missing parents; true when the folder exists afterwards.
bool makeDirectories(const std::string& folder);
bool makeDirectories(const TWString& folder);
bool makeDirectories(const char* folder);

// Writes bytes to a new file beside path, flushes it to the disk and renames it over path (then
// flushes the folder), so a crash or a full disk never leaves path cut short: it holds either the
// old content or the new. An existing file keeps its permissions; a symbolic link keeps pointing
// at the file it named, which is the one replaced. False on any failure, with the old file as it
// was and nothing left beside it.
bool writeFileReplacing(const std::string& path, const std::string& bytes);

// Removes a file, or a folder with everything in it; false only when nothing existed at the path.
bool removePath(const std::string& path);

// The text after the last "." (separators are not considered); empty without a "." or when the
// "." is the last character.
std::string pathExtension(const std::string& path);

// The folder part of a path, ending in "/"; a path without a "." after its last "/" is taken to be a
// folder itself.
std::string pathFolder(const std::string& path);

// Appends "." + extension unless the path already has that extension (ASCII case ignored).
void ensureExtension(std::string& path, const std::string& extension);

std::string intToString(int value);

// True when the two texts are equal ignoring the case of ASCII letters.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b);

// Appends the decoded bytes of base64 text to out. A "=" ends decoding; any other character
// outside the alphabet ends it too and makes the result false. Bytes decoded so far stay.
bool base64Decode(const std::string& text, std::vector<uint8_t>& out);
