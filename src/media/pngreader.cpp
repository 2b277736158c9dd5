// PNG pictures through libpng, within the read's budget: every allocation libpng makes goes
// through the budget (its allocator hooks) and is refused when it does not fit; the picture is the
// only whole-image buffer, libpng writing its rows (every interlace pass) straight into it. The
// library's own limits bound the sides it accepts and the ancillary chunks it keeps; text,
// colour-space and other chunks whose content the picture does not use are skipped unread (their
// compressed text is never inflated). Samples are taken as stored: no gamma or profile is applied,
// as the previous reader did not.

#include "media/stillimageread.h"

#include "media/picturedata.h"
#include "media/readproblem.h"

#include "tarrowind_std_core/data/twdiagnostics.h"
#include "tarrowind_std_core/data/twfile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

namespace stillread {

namespace {

// The longest side libpng accepts: longer ones cannot make an image the engine holds.
constexpr png_uint_32 kPngLongestSide = png_uint_32(1) << 24;
// The largest ancillary chunk libpng keeps in memory (the transparency table and little else is
// read).
constexpr png_alloc_size_t kPngLargestChunk = png_alloc_size_t(1) << 20;
// Ancillary chunks libpng stores without reading them (unknown ones): at most this many.
constexpr png_uint_32 kPngStoredChunks = 16;

// Chunks skipped unread: the picture uses none of them.
const png_byte kPngSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0gAMA\0cHRM\0sRGB\0sBIT\0bKGD\0hIST\0pHYs\0oFFs\0pCAL\0"
                               "sCAL\0tIME\0eXIf\0";
constexpr int kPngSkippedCount = 17;

struct PngRead {
    ReadSession* session = nullptr;
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool overBudget = false;  // an allocation did not fit the budget
    bool noMemory = false;    // one that fitted could not be made
    bool rowsStarted = false;
    int warnings = 0;

    ~PngRead()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Each block carries its size in front, so that freeing gives exactly that much back.
constexpr size_t kPngBlockHeader = 16;

png_voidp pngAllocate(png_structp png, png_alloc_size_t size)
{
    auto* r = static_cast<PngRead*>(png_get_mem_ptr(png));
    if (size > png_alloc_size_t(INT64_MAX) - kPngBlockHeader || !r->session->take(int64_t(size + kPngBlockHeader))) {
        r->overBudget = true;
        return nullptr;
    }
    auto* block = static_cast<uint8_t*>(std::malloc(size + kPngBlockHeader));
    if (!block) {
        r->session->give(int64_t(size + kPngBlockHeader));
        r->noMemory = true;
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kPngBlockHeader;
}

void pngFree(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    auto* r = static_cast<PngRead*>(png_get_mem_ptr(png));
    uint8_t* block = static_cast<uint8_t*>(pointer) - kPngBlockHeader;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    r->session->give(int64_t(size + kPngBlockHeader));
    std::free(block);
}

// libpng's errors and warnings go through the diagnostics reporter, never straight to the
// terminal; the reader's failure reaches the user in its own words.
[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    reportDiagnosticFormat("PNG: %s\n", message ? message : "error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp png, png_const_charp message)
{
    auto* r = static_cast<PngRead*>(png_get_error_ptr(png));
    if (r->warnings++ == 0)
        reportDiagnosticFormat("PNG: %s\n", message ? message : "warning");
}

void pngReadBytes(png_structp png, png_bytep data, size_t length)
{
    auto* r = static_cast<PngRead*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, r->file) != length)
        png_error(png, "Read Error");
}

// The decoding itself; libpng leaves it by a jump, so everything with a destructor is the
// caller's.
ImageReadResult decodePng(PngRead& r, ReadSession& session, UprightPicture& picture, IntImage& out)
{
    png_structp png = r.png;
    png_infop info = r.info;
    if (setjmp(png_jmpbuf(png))) {
        const long long w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        if (r.overBudget)
            return session.fail("Cannot load frame 003.", decodingMemoryCause(w, h, session.budget()));
        if (r.noMemory)
            return session.fail("Cannot load format 004.", notEnoughMemoryCause(w, h));
        return session.fail(r.rowsStarted ? "Cannot load frame 003." : "Cannot decode file 002.", damagedCause());
    }
    png_set_read_fn(png, &r, pngReadBytes);
    png_set_user_limits(png, kPngLongestSide, kPngLongestSide);
    png_set_chunk_malloc_max(png, kPngLargestChunk);
    png_set_chunk_cache_max(png, kPngStoredChunks);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kPngSkipped, kPngSkippedCount);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colourType, &interlace, nullptr, nullptr);
    if (!unholdableCause(w, h).empty())
        return session.fail("Cannot load frame 003.", unholdableCause(w, h));
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    const bool sixteen = depth == 16;
    if (sixteen)
        png_set_swap(png);  // the picture's 16-bit samples are in the machine's order
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    if ((channels != 3 && channels != 4) ||
        png_get_rowbytes(png, info) != size_t(w) * size_t(channels) * (sixteen ? 2 : 1))
        return session.fail("Cannot decode file 002.", damagedCause());

    const ImageReadResult started = picture.start(session, int(w), int(h), 1, channels == 4, sixteen);
    if (started != ImageReadResult::Read)
        return started;
    r.rowsStarted = true;
    // Every pass writes its pixels into the picture's rows; the last leaves them whole.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            if ((y & 15) == 0 && session.cancelled())
                return session.stop();
            png_read_row(png, static_cast<png_bytep>(picture.row(int(y))), nullptr);
        }
    }
    return picture.finish(out);
}

}  // namespace

ImageReadResult readPng(ReadSession& session, IntImage& out)
{
    FILE* file = openFileUtf8(session.path(), "rb");
    if (!file) {
        const std::string problem = fileReadProblem(session.path());
        return session.fail("Cannot decode file 002.", problem.empty() ? damagedCause() : problem);
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    PngRead r;
    r.session = &session;
    r.file = file;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, pngError, pngWarning, &r, pngAllocate, pngFree);
    if (!r.png)
        return session.fail("Cannot decode file 002.", notEnoughMemoryCause(0, 0));
    r.info = png_create_info_struct(r.png);
    if (!r.info)
        return session.fail("Cannot decode file 002.", notEnoughMemoryCause(0, 0));
    UprightPicture picture;
    return decodePng(r, session, picture, out);
}

}  // namespace stillread
