#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/data/twfile.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kNestedNotice[] = "haven't tested folders on windows for deleteFileOrFolder\n";

std::string asFolder(const std::string& path)
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (p.empty() || p.back() != '/')
        p.push_back('/');
    return p;
}

struct Entry {
    std::string name;
    bool isFolder;
};

// Lists the folder's sub-folders and regular files; symbolic links are neither and are left out,
// so a link cannot lead the packer outside the folder or round in a loop.
bool listFolder(const std::string& folder, std::vector<Entry>& out)
{
    std::error_code ec;
    fs::directory_iterator it(fs::path(folder), ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return false;
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            continue;
        const std::string name = it->path().filename().string();
        if (fs::is_directory(st))
            out.push_back({name, true});
        else if (fs::is_regular_file(st))
            out.push_back({name, false});
    }
    return true;
}

void putInt32(FILE* f, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    const unsigned char b[4] = {static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>((u >> 8) & 0xFF),
                                static_cast<unsigned char>((u >> 16) & 0xFF),
                                static_cast<unsigned char>((u >> 24) & 0xFF)};
    std::fwrite(b, 1, 4, f);
}

bool getInt32(FILE* f, int32_t& v)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    const uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                       (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    std::memcpy(&v, &u, 4);
    return true;
}

// Appends one record for the file at path; false when the file cannot be stored.
bool writeRecord(FILE* archive, const std::string& name, const std::string& path)
{
    FILE* in = openFileUtf8(path, "rb");
    if (!in)
        return true;  // unreadable files have no record
    long size = -1;
    if (std::fseek(in, 0, SEEK_END) == 0)
        size = std::ftell(in);
    if (size <= 0 || std::fseek(in, 0, SEEK_SET) != 0) {
        std::fclose(in);
        return size == 0;  // empty files have no record
    }
    if (size > INT32_MAX) {
        // Data lengths are 32-bit: such a file cannot be stored.
        std::fclose(in);
        return false;
    }
    std::fwrite("FILE", 1, 4, archive);
    putInt32(archive, static_cast<int32_t>(name.size()));
    std::fwrite(name.data(), 1, name.size(), archive);
    const long lengthAt = std::ftell(archive);
    putInt32(archive, 0);
    std::vector<unsigned char> buf(1 << 16);
    int64_t count = 0;
    while (count < size) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(size - count, static_cast<int64_t>(buf.size())));
        const size_t n = std::fread(buf.data(), 1, want, in);
        if (n == 0)
            break;
        std::fwrite(buf.data(), 1, n, archive);
        count += static_cast<int64_t>(n);
    }
    std::fclose(in);
    if (lengthAt < 0 || std::fseek(archive, lengthAt, SEEK_SET) != 0)
        return false;
    putInt32(archive, static_cast<int32_t>(count));
    return std::fseek(archive, 0, SEEK_END) == 0;
}

bool packFolder(const std::string& folder, const std::string& archivePath, int depth)
{
    if (depth > kFolderArchiveMaxDepth)
        return false;
    const std::string base = asFolder(folder);
    std::vector<Entry> entries;
    if (!listFolder(folder, entries))
        return false;
    bool ok = true;
    std::vector<std::string> nested;
    for (const Entry& e : entries) {
        if (!e.isFolder || e.name == "." || e.name == "..")
            continue;
        const std::string sub = base + e.name;
        if (!packFolder(sub, sub + ".twa", depth + 1))
            ok = false;
        nested.push_back(sub + ".twa");
    }
    entries.clear();
    std::vector<std::string> files;
    if (listFolder(folder, entries)) {
        for (const Entry& e : entries)
            if (!e.isFolder && e.name != ".DS_Store")
                files.push_back(e.name);
    } else {
        ok = false;
    }
    FILE* out = openFileUtf8(archivePath, "wb");
    if (out) {
        for (const std::string& name : files)
            if (!writeRecord(out, name, base + name))
                ok = false;
        if (std::ferror(out))
            ok = false;
        if (std::fclose(out) != 0)
            ok = false;
    } else {
        ok = false;
    }
    for (const std::string& n : nested) {
        reportDiagnostic(kNestedNotice);
        removePath(n);
    }
    return ok;
}

bool plainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

bool isNestedArchiveName(const std::string& name)
{
    return pathExtension(name) == "twa";
}

// The folder a nested archive entry unpacks into is named after the entry less its extension, so
// that stem must be a plain name too ("...twa" would otherwise mean "..").
bool safeEntryName(const std::string& name)
{
    if (!plainName(name))
        return false;
    if (isNestedArchiveName(name))
        return plainName(name.substr(0, name.size() - 4));
    return true;
}

enum class RecordRead { Record, End, Truncated, Refused };

// Reads the next record header before end (skipping junk in steps of four bytes): the name and the
// declared data length. The file position is left at the record's data. One to three bytes left
// where a tag would begin are a record cut inside its tag: the writer never leaves them.
RecordRead readHeader(FILE* f, long end, std::string& name, int32_t& length)
{
    char tag[4];
    while (true) {
        const long at = std::ftell(f);
        if (at < 0 || at >= end)
            return RecordRead::End;
        if (end - at < 4)
            return RecordRead::Truncated;
        if (std::fread(tag, 1, 4, f) != 4)
            return RecordRead::Truncated;
        if (std::memcmp(tag, "FILE", 4) == 0)
            break;
    }
    int32_t n;
    const long at = std::ftell(f);
    if (at < 0 || end - at < 4 || !getInt32(f, n))
        return RecordRead::Truncated;
    const long here = std::ftell(f);
    if (n < 0)
        return RecordRead::Refused;
    if (here < 0 || static_cast<long>(n) > end - here)
        return RecordRead::Truncated;
    name.assign(static_cast<size_t>(n), '\0');
    if (n > 0 && std::fread(&name[0], 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
        return RecordRead::Truncated;
    if (!safeEntryName(name))
        return RecordRead::Refused;
    const long lengthAt = std::ftell(f);
    if (lengthAt < 0 || end - lengthAt < 4 || !getInt32(f, length))
        return RecordRead::Truncated;
    if (length < 0)
        return RecordRead::Refused;
    return RecordRead::Record;
}

// Where the last record of each file (by its path inside the archive, nested folders included)
// keeps its data: earlier records of the same path would only be overwritten.
using LastRecords = std::unordered_map<std::string, long>;

// Checks the records between begin and end, nested archives included, without writing anything:
// false when any of them is refused or nesting goes deeper than the limit. Notes in last where
// each file's last record begins (its path after prefix).
bool acceptable(FILE* f, long begin, long end, int depth, const std::string& prefix, LastRecords& last,
                const ArchiveCancel& cancelled)
{
    if (depth > kFolderArchiveMaxDepth)
        return false;
    if (std::fseek(f, begin, SEEK_SET) != 0)
        return false;
    std::string name;
    int32_t length = 0;
    while (true) {
        if (cancelled && cancelled())
            return false;
        const RecordRead r = readHeader(f, end, name, length);
        if (r == RecordRead::Refused)
            return false;
        if (r != RecordRead::Record)
            return true;
        const long here = std::ftell(f);
        if (here < 0)
            return false;
        const long dataEnd = static_cast<long>(length) > end - here ? end : here + length;
        if (isNestedArchiveName(name)) {
            if (!acceptable(f, here, dataEnd, depth + 1, prefix + name.substr(0, name.size() - 4) + "/", last,
                            cancelled))
                return false;
        } else {
            last[prefix + name] = here;
        }
        if (dataEnd == end)
            return true;
        if (std::fseek(f, dataEnd, SEEK_SET) != 0)
            return false;
    }
}

// An entry that exists as a symbolic link: writing through it (even a dangling one, which would
// be followed when the file is created) could lead out of the destination.
bool isLink(const fs::path& path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Writes the records between begin and end (already found acceptable) into folder, nested
// archives straight from their range of the same file into their sub-folders: no byte is
// written out and read again per nesting level. The folder is made with its parents when the
// first record needs it. False when anything could not be written or the range ends inside a
// record; what was read is kept.
bool extractRange(FILE* f, long begin, long end, const std::string& folder, const std::string& prefix,
                  const LastRecords& last, std::vector<unsigned char>& buf, const ArchiveCancel& cancelled)
{
    if (std::fseek(f, begin, SEEK_SET) != 0)
        return false;
    bool ok = true;
    bool folderReady = false;
    fs::path canonicalFolder;
    std::string name;
    int32_t length = 0;
    while (true) {
        if (cancelled && cancelled())
            return false;
        const RecordRead r = readHeader(f, end, name, length);
        if (r == RecordRead::Truncated)
            ok = false;
        if (r != RecordRead::Record)
            break;
        if (!folderReady) {
            // Resolved once it exists: a folder still to be made (a name ending in "/" included)
            // has no canonical form to compare with.
            std::error_code ec;
            if (!makeDirectories(asFolder(folder)))
                return false;
            canonicalFolder = fs::canonical(fs::path(folder), ec);
            if (ec || canonicalFolder.empty())
                return false;
            folderReady = true;
        }
        const long dataStart = std::ftell(f);
        if (dataStart < 0)
            return false;
        const bool cut = static_cast<long>(length) > end - dataStart;
        const long dataEnd = cut ? end : dataStart + length;
        if (cut)
            ok = false;  // the range ends inside this record's data
        if (isNestedArchiveName(name)) {
            // Names are plain (checked before anything was written), so the sub-folder lies
            // directly inside this one unless it is a link already there.
            const fs::path sub = canonicalFolder / name.substr(0, name.size() - 4);
            if (isLink(sub) || !extractRange(f, dataStart, dataEnd, sub.string(),
                                             prefix + sub.filename().string() + "/", last, buf, cancelled))
                ok = false;
            reportDiagnostic(kNestedNotice);
            if (std::fseek(f, dataEnd, SEEK_SET) != 0)
                return false;
        } else if (const auto found = last.find(prefix + name); found != last.end() && found->second != dataStart) {
            // A later record of the same file replaces this one: writing it first would only
            // cost a truncation (and, on some file systems, a flush to disk) per repetition.
            if (std::fseek(f, dataEnd, SEEK_SET) != 0)
                return false;
        } else {
            const fs::path outPath = canonicalFolder / name;
            if (isLink(outPath))
                return false;
            FILE* out = openFileUtf8(outPath.string(), "wb");
            if (!out)
                ok = false;
            long remaining = dataEnd - dataStart;
            while (remaining > 0) {
                if (cancelled && cancelled()) {
                    if (out)
                        std::fclose(out);
                    return false;
                }
                const size_t want = static_cast<size_t>(std::min<long>(remaining, static_cast<long>(buf.size())));
                const size_t got = std::fread(buf.data(), 1, want, f);
                if (got == 0) {
                    ok = false;
                    break;
                }
                if (out && std::fwrite(buf.data(), 1, got, out) != got)
                    ok = false;
                remaining -= static_cast<long>(got);
            }
            if (out && std::fclose(out) != 0)
                ok = false;
        }
        if (cut || dataEnd >= end)
            break;
    }
    return ok;
}

bool unpackArchive(const std::string& archivePath, const std::string& destination, const ArchiveCancel& cancelled)
{
    FILE* f = openFileUtf8(archivePath, "rb");
    if (!f)
        return false;
    long fileSize = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        fileSize = std::ftell(f);
    // First pass: refuse the whole archive, nested ones included, before writing anything when a
    // record is hostile. Each pass reads every byte once, whatever the nesting.
    LastRecords last;
    bool ok = fileSize >= 0 && acceptable(f, 0, fileSize, 0, std::string(), last, cancelled);
    if (ok) {
        std::vector<unsigned char> buf(1 << 16);
        ok = extractRange(f, 0, fileSize, destination, std::string(), last, buf, cancelled);
    }
    std::fclose(f);
    return ok;
}

}  // namespace

bool packFolderArchive(const std::string& folder, const std::string& archivePath)
{
    return packFolder(folder, archivePath, 0);
}

bool unpackFolderArchive(const std::string& archivePath, const std::string& destinationFolder,
                         const ArchiveCancel& cancelled)
{
    return unpackArchive(archivePath, destinationFolder, cancelled);
}

bool packFolderArchive(const TWString& folder, const TWString& archivePath)
{
    return packFolder(folder.c_str(), archivePath.c_str(), 0);
}

bool unpackFolderArchive(const TWString& archivePath, const TWString& destinationFolder)
{
    return unpackArchive(archivePath.c_str(), destinationFolder.c_str(), ArchiveCancel());
}
