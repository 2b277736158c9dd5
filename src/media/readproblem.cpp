/*
 * Builds the user-facing text of a failed file read. fileReadProblem checks the path with stat,
 * then opens the file and reads one byte, to tell a missing, folder, unreadable or empty file from
 * a readable one. The cause helpers phrase damage, size and memory refusals. readFailureText joins
 * a reader's first line with the quoted base name of the path and one of these causes. No state is
 * kept between calls; each function builds a new string.
 */
#include "media/readproblem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagedatabounds.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// English words for the errors a user meets; the C library's text for the rare rest.
std::string errorWords(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case EIO: return "input/output error";
    default: return std::strerror(error);
    }
}

// Keeps what follows the last '/', so "/a/b/c.png" gives "c.png". A path with no slash is returned
// whole, and a path ending in '/' gives an empty name.
std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string sizeText(long long width, long long height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

}  // namespace

std::string fileReadProblem(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // errno is copied at once, before any later call can change it.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return "does not exist";
        return "cannot be read (" + errorWords(error) + ")";
    }
    if (S_ISDIR(info.st_mode))
        return "is a folder, not a file";
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return "cannot be read (" + errorWords(errno) + ")";
    // Reading one byte shows whether the contents can be read at all, which stat alone does not
    // show. EOF with no stream error means the file holds zero bytes.
    const int first = std::fgetc(f);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may overwrite it.
    const int error = errno;
    std::fclose(f);
    if (failed)
        return "cannot be read (" + errorWords(error) + ")";
    if (first == EOF)
        return "is empty";
    // An empty string means no problem was found.
    return std::string();
}

std::string readFailureText(const std::string& firstLine, const std::string& path, const std::string& cause)
{
    return firstLine + "\n\"" + fileNameOf(path) + "\" " + cause + ".";
}

std::string damagedCause()
{
    return "is damaged or incomplete";
}

std::string notEnoughMemoryCause(long long width, long long height)
{
    if (width < 1 || height < 1)
        return "needs more memory than is free";
    return "needs more memory than is free (a picture of " + sizeText(width, height) + ")";
}

std::string tooLargeCause(long long width, long long height)
{
    // MAX_SAMPLES counts samples, so dividing by 4 gives RGBA pixels and dividing by a million
    // gives the whole millions shown, rounded down.
    return "is too large to open: " + sizeText(width, height) + ", at most " +
           std::to_string(IntImage::MAX_SAMPLES / 4 / 1000000) + " million pixels can be opened";
}

std::string decodingMemoryCause(long long width, long long height, long long budget)
{
    // budget >> 20 gives whole MiB rounded down, so 536870912 bytes shows as 512.
    return "is too large to open: " + sizeText(width, height) + " need more than " + std::to_string(budget >> 20) +
           " MiB of memory to decode";
}

std::string declaresTooMuchCause(long long width, long long height, long long fileBytes, bool tiles)
{
    return std::string("is damaged: ") + (tiles ? "its tiles declare " : "it declares ") + sizeText(width, height) +
           ", far more than its " + std::to_string(fileBytes) + " bytes can hold";
}
