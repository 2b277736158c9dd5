#pragma once
// Paths, files and base64. Paths are UTF-8 with "/" as separator; they meet the file system only
// through the functions below.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/twstring.h"

// A new zero-terminated UTF-16 copy of UTF-8 text (malformed bytes become U+FFFD); the caller owns
// the buffer.
std::unique_ptr<char16_t[]> utf8ToWide(const std::string& text);
std::unique_ptr<char16_t[]> utf8ToWide(const TWString& text);  // a released string gives ""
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

// Removes a file, or a folder with everything in it; false only when nothing existed at the path.
bool removePath(const std::string& path);

// Files the user keeps are replaced, never rewritten in place: the new content is written beside
// the file (savingPathFor), flushed to disk, renamed over the old file and the folder flushed, so
// a failed or interrupted write leaves the old file whole. On failure the temporary is removed.
// The temporary is claimed for the whole write (TemporaryFileClaim): one a killed write left
// behind goes at the next write of the same file, one a running write holds fails the write.
// A link is followed (its target is replaced, the link stays); an existing path that is not a
// plain file (a device, a folder) is never replaced and the write fails.
bool writeFileReplacing(const std::string& path, const std::string& bytes);
// The last steps of writeFileReplacing for a temporary a writer filled itself (an archive, an XML
// document): flush it, rename it over path, flush the folder.
bool replaceFileWithTemporary(const std::string& temporaryPath, const std::string& path);
// writeFileReplacing for a writer that makes the file itself: write(savingPathFor(path)) fills the
// temporary, which then replaces path. When write fails the temporary is removed (a folder of that
// name is left alone) and path stays as it was.
bool writeFileReplacingWith(const std::string& path,
                            const std::function<bool(const std::string& temporaryPath)>& write);
// True when a replacing write may put a file at path: nothing is there yet, or a plain file (a
// link to one counts).
bool canReplaceFile(const std::string& path);
// The temporary a replacing write of path uses: path (a link's target) + ".saving".
std::string savingPathFor(const std::string& path);
// The file a replacing write of path really replaces: a link's target (the link itself stays),
// else path. A temporary renamed over it must sit in its folder (one filesystem).
std::string replacedFilePath(const std::string& path);

// The claim a writer holds on the temporary it fills, for as long as it writes: the file is made
// (exclusively, empty) and locked (flock) until the claim goes, so that another write of the same
// file can tell a temporary in use from one a killed write left behind. The writer opens the file
// by name without removing it first (its lock would stay on the removed file). Dropping the claim
// leaves the file where it is: the writer renames it into place or removes it.
class TemporaryFileClaim {
public:
    TemporaryFileClaim() = default;
    ~TemporaryFileClaim() { release(); }
    TemporaryFileClaim(const TemporaryFileClaim&) = delete;
    TemporaryFileClaim& operator=(const TemporaryFileClaim&) = delete;

    // Makes and locks path, first removing a left-over there (removeAbandonedTemporary). False,
    // and nothing changed, when a running write holds it, something other than a plain file is
    // there, or the file cannot be made.
    bool claim(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// Removes path when it is a plain file that no running write holds: a write's temporary that a
// killed or crashed run left. True when nothing is at path afterwards.
bool removeAbandonedTemporary(const std::string& path);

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
