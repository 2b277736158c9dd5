/*
 * Platform file helpers for UTF-8 paths: decoding UTF-8 into zero-ended UTF-16 buffers, opening
 * files and streams, making and removing folders, small path and text helpers, and base64
 * decoding. Replacing a file goes through a temporary: writeFileReplacingWith claims
 * "<target>.saving" with O_EXCL and an exclusive flock, lets the caller write it, then
 * replaceFileWithTemporary flushes it, renames it over the target and flushes the folder. The lock
 * marks a temporary as in use, so removeAbandonedTemporary deletes only those nobody holds; the
 * claim keeps its descriptor open until the rename is done.
 */
#include "tarrowind_std_core/data/twfile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 sequence starting at i; returns the code point (U+FFFD for malformed input)
// and advances i past the bytes used.
char32_t decodeUtf8(const std::string& s, size_t& i)
{
    // The lead byte's high bits give the sequence length, and min is the smallest code point that
    // length may encode, so overlong forms can be refused.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        // A lone continuation byte or a lead byte of no valid length: one byte is replaced and
        // skipped.
        ++i;
        return 0xFFFD;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        // On a missing or wrong continuation byte, i stops at that byte, so it is read again as
        // the start of the next sequence.
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
            i = j;
            return 0xFFFD;
        }
        // Six payload bits per continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    // Overlong forms (C0 80 yields 0, below min 0x80), values past U+10FFFF and surrogate values
    // all become U+FFFD.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    return cp;
}

fs::path utf8Path(const std::string& path)
{
    // On this platform the file system takes the UTF-8 bytes as they are.
    return fs::path(path);
}

}  // namespace

std::unique_ptr<char16_t[]> utf8ToWide(const std::string& text)
{
    std::u16string wide;
    // Each input byte yields at most one UTF-16 unit, so this reserve is enough.
    wide.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = decodeUtf8(text, i);
        // Code points past the basic plane become a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(cp));
        }
    }
    std::unique_ptr<char16_t[]> out(new char16_t[wide.size() + 1]);
    for (size_t k = 0; k < wide.size(); ++k)
        out[k] = wide[k];
    out[wide.size()] = 0;
    return out;
}

FILE* openFileUtf8(const std::string& path, const std::string& mode)
{
    return std::fopen(path.c_str(), mode.c_str());
}

void openInputStreamUtf8(const std::string& path, std::ifstream& stream)
{
    // A stream still holding a file is closed first, so one stream object can be reused.
    if (stream.is_open())
        stream.close();
    stream.open(utf8Path(path), std::ios::in | std::ios::binary);
    // clear() drops fail or end-of-file flags left by earlier use; on failure failbit is set so
    // the caller's check sees it.
    if (stream.is_open())
        stream.clear();
    else
        stream.setstate(std::ios::failbit);
}

void openOutputStreamUtf8(const std::string& path, std::ofstream& stream)
{
    if (stream.is_open())
        stream.close();
    stream.open(utf8Path(path), std::ios::out | std::ios::binary | std::ios::trunc);
    if (stream.is_open())
        stream.clear();
    else
        stream.setstate(std::ios::failbit);
}

bool makeDirectories(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code ec;
    const fs::path p = utf8Path(folder);
    if (fs::is_directory(p, ec))
        return true;
    // The error code is not consulted: the result is judged by checking again, so a folder made
    // meanwhile elsewhere still counts and an existing file of that name gives false.
    fs::create_directories(p, ec);
    return fs::is_directory(p, ec);
}

bool removePath(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    const fs::path p = utf8Path(path);
    // symlink_status does not follow links, so a dangling link still counts as present and is
    // removed itself.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st))
        return false;
    // A symbolic link is removed itself, never what it points to.
    fs::remove_all(p, ec);
    return true;
}

namespace {

bool syncPath(const std::string& path, bool folder)
{
    // A folder is opened with O_DIRECTORY so it can be flushed; O_CLOEXEC keeps the descriptor out
    // of launched programs.
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    int r;
    // fsync is retried when a signal interrupts it; ok is computed from errno before close can
    // change it.
    do {
        r = ::fsync(fd);
    } while (r != 0 && errno == EINTR);
    // Some file systems cannot flush a folder; the rename itself has still happened.
    const bool ok = r == 0 || (folder && (errno == EINVAL || errno == EROFS));
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const char* data, size_t size)
{
    // write may take fewer bytes than asked; the loop goes on from where it stopped, and a zero
    // size returns true at once.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    // "a/b.txt" gives "a", "/b.txt" gives "/" and "b.txt" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks fd without waiting and checks that path still names that file (a clean-up may have taken
// a file for a left-over and removed it between its creation and this lock).
bool lockAndCheck(int fd, const std::string& path)
{
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    struct stat held, named;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           sameFile(held, named);
}

}  // namespace

bool removeAbandonedTemporary(const std::string& path)
{
    if (path.empty())
        return false;
    // Read-only and without following a link: only a plain file is ever a writer's temporary.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes a link fail the open and O_NONBLOCK keeps it from waiting on a FIFO, so
    // both are left alone; a name already gone counts as removed.
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    bool gone = false;
    // Getting the lock means no writer holds the file; a live writer's lock makes this fail and
    // the file stays.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it. Removed only while the name is still this file.
        struct stat named;
        // The name is checked again under the lock; if it now names another file, that file is
        // left and false is returned.
        if (::lstat(path.c_str(), &named) != 0)
            gone = errno == ENOENT;
        else if (sameFile(st, named))
            gone = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    ::close(fd);
    return gone;
}

bool TemporaryFileClaim::claim(const std::string& path)
{
    // A claim reused for a new path first gives up the old one.
    release();
    if (path.empty())
        return false;
    // A few rounds: each lost race (a clean-up removing our new file, a left-over removed under
    // us) is another process's step, not a loop.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_EXCL fails with EEXIST when the name exists, so two writers never share one temporary.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Another process may have taken this new file as abandoned and unlinked it before the
            // lock; then the descriptor is dropped and a fresh file is made.
            if (lockAndCheck(fd, path)) {
                fd_ = fd;
                path_ = path;
                return true;
            }
            ::close(fd);
            continue;
        }
        // An existing temporary is removed only when no writer holds it; a held one ends the claim
        // with false.
        if (errno != EEXIST || !removeAbandonedTemporary(path))
            return false;
    }
    return false;
}

void TemporaryFileClaim::release()
{
    // Closing the descriptor gives up the lock taken in claim, after which
    // removeAbandonedTemporary may delete the file.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
}

std::string replacedFilePath(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(utf8Path(path), ec)))
        return path;
    // For a link the resolved target is replaced, so the link itself survives the rename; if
    // resolving fails the given path is used.
    const fs::path target = fs::weakly_canonical(utf8Path(path), ec);
    return ec ? path : target.string();
}

bool canReplaceFile(const std::string& path)
{
    struct stat st;
    // A path stat cannot read, such as one not yet made, passes; stat follows links, so a link to
    // a plain file passes too.
    return !path.empty() && (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode));
}

std::string savingPathFor(const std::string& path)
{
    // "map.tw" becomes "map.tw.saving"; resolving a link first puts the temporary in the real
    // file's folder, so the rename stays within one folder.
    return replacedFilePath(path) + ".saving";
}

bool replaceFileWithTemporary(const std::string& temporaryPath, const std::string& path)
{
    const std::string target = replacedFilePath(path);
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Only a plain file is ever replaced: renaming over a device or a folder's entry of another
    // kind would put a plain file in its place.
    if (exists && !S_ISREG(old.st_mode)) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    // The new file keeps the permissions the user gave the old one.
    if (exists)
        ::chmod(temporaryPath.c_str(), old.st_mode & 07777);
    // The data is flushed before the rename so the name never points at bytes not yet on disk; on
    // failure the temporary is removed and the old file is untouched.
    if (!syncPath(temporaryPath, false) || std::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    // Flushing the folder makes the rename durable; false here means the file was already replaced
    // but the folder flush failed.
    return syncPath(folderOf(target), true);
}

bool writeFileReplacingWith(const std::string& path, const std::function<bool(const std::string& temporaryPath)>& write)
{
    const std::string temporary = savingPathFor(path);
    TemporaryFileClaim claim;
    // The claim's lock stays held through writing and renaming, so another process's clean-up
    // cannot take this temporary.
    if (!claim.claim(temporary))
        return false;
    // The callback gets the claimed temporary's path and must write the whole new content there;
    // its failure removes the temporary.
    if (!write(temporary)) {
        ::unlink(temporary.c_str());
        return false;
    }
    return replaceFileWithTemporary(temporary, path);
}

bool writeFileReplacing(const std::string& path, const std::string& bytes)
{
    if (path.empty())
        return false;
    // Checked before any temporary is made, so a target that is not a plain file leaves nothing
    // behind.
    if (!canReplaceFile(path))
        return false;  // see replaceFileWithTemporary
    return writeFileReplacingWith(path, [&bytes](const std::string& temporary) {
        // The claim already created the file; this second descriptor opens it for writing and
        // O_TRUNC empties it.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        const bool ok = writeAll(fd, bytes.data(), bytes.size());
        // The close result counts too, since some write errors are reported only there.
        return ::close(fd) == 0 && ok;
    });
}

std::string pathExtension(const std::string& path)
{
    // "archive.tar.gz" gives "gz"; a path with no dot or ending in one gives an empty string.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot + 1 >= path.size())
        return std::string();
    return path.substr(dot + 1);
}

std::string pathFolder(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    // Backslashes count as separators. A dot after the last slash marks a file name, which is cut
    // off: "a\b\c.txt" gives "a/b/"; otherwise the whole path is a folder and gets a trailing
    // slash, "a/b" giving "a/b/".
    if (slash != std::string::npos && dot != std::string::npos && slash < dot)
        return p.substr(0, slash + 1);
    if (p.back() != '/')
        p.push_back('/');
    return p;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only A to Z are folded; every other byte, UTF-8 included, must match exactly.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

void ensureExtension(std::string& path, const std::string& extension)
{
    // "Map.TWA" with "twa" is left as is; "map" becomes "map.twa" and "map.png" becomes
    // "map.png.twa".
    if (equalsIgnoringAsciiCase(pathExtension(path), extension))
        return;
    path += ".";
    path += extension;
}

std::string intToString(int value)
{
    return std::to_string(value);
}

bool base64Decode(const std::string& text, std::vector<uint8_t>& out)
{
    int group[4] = {0, 0, 0, 0};
    int n = 0;
    // out is appended to and never cleared, so bytes decoded before a stop stay in it.
    bool ok = true;
    for (char ch : text) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else {
            // '=' ends the text as padding and still reports success; any other character,
            // whitespace included, stops decoding and reports false.
            ok = ch == '=';
            break;
        }
        group[n++] = v;
        if (n == 4) {
            // Four 6-bit values make three bytes; the masks drop bits shifted past the byte.
            out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<uint8_t>(((group[1] << 4) | (group[2] >> 2)) & 0xFF));
            out.push_back(static_cast<uint8_t>(((group[2] << 6) + group[3]) & 0xFF));
            n = 0;
        }
    }
    // A partial group of n characters yields n - 1 bytes: two characters give one byte, three give
    // two, and a single one gives none.
    if (n > 0) {
        for (int k = n; k < 4; ++k)
            group[k] = 0;
        const uint8_t bytes[3] = {static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)),
                                  static_cast<uint8_t>(((group[1] << 4) | (group[2] >> 2)) & 0xFF),
                                  static_cast<uint8_t>(((group[2] << 6) + group[3]) & 0xFF)};
        for (int k = 0; k < n - 1; ++k)
            out.push_back(bytes[k]);
    }
    return ok;
}

std::unique_ptr<char16_t[]> utf8ToWide(const TWString& text)
{
    // c_str makes the text end at its first zero byte.
    return utf8ToWide(std::string(text.c_str()));
}

std::unique_ptr<char16_t[]> utf8ToWide(const char* text)
{
    return utf8ToWide(std::string(text ? text : ""));
}

void openInputStreamUtf8(const TWString& path, std::ifstream& stream)
{
    openInputStreamUtf8(std::string(path.c_str()), stream);
}

void openInputStreamUtf8(const char* path, std::ifstream& stream)
{
    // A null path becomes empty, so the open fails and failbit is set.
    openInputStreamUtf8(std::string(path ? path : ""), stream);
}

void openOutputStreamUtf8(const TWString& path, std::ofstream& stream)
{
    openOutputStreamUtf8(std::string(path.c_str()), stream);
}

void openOutputStreamUtf8(const char* path, std::ofstream& stream)
{
    openOutputStreamUtf8(std::string(path ? path : ""), stream);
}

bool makeDirectories(const TWString& folder)
{
    return makeDirectories(std::string(folder.c_str()));
}

bool makeDirectories(const char* folder)
{
    // A null folder becomes empty and so gives false.
    return makeDirectories(std::string(folder ? folder : ""));
}
