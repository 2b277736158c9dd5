// TIFF pictures through libtiff, within the read's budget. libtiff opens the file with its own
// limit on any single allocation (the budget's remainder, at most kTiffLargestAllocation), and the
// working memory it keeps beside that is reserved in the budget. Strips are read a row at a time
// and tiles one at a time straight into the picture, so no buffer of the whole image exists
// besides the picture (a picture turned by its orientation tag is turned at the end, both counted).
// What the decoder fills is counted too, before the first decode: a tile is decoded whole however
// little of it lies on the picture, so tiles far larger than a thin picture could make a small file
// decode gigabytes for a few rows.
// RGB and grey samples of 8 or 16 bits with no alpha or a straight one are taken as stored, every
// sample kept; every other layout (palette, bilevel, CMYK, YCbCr, premultiplied alpha, ...) goes
// through libtiff's RGBA reader, a strip or tile row at a time, as 8-bit straight RGBA.

#include "media/stillimageread.h"

#include "media/picturedata.h"
#include "media/readproblem.h"

#include "tarrowind_std_core/data/twdiagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace stillread {

namespace {

// What libtiff keeps beside its single allocations: directory tables, codec state, a strip's coded
// bytes. Reserved from the budget before the file is opened.
constexpr int64_t kTiffWorkingBytes = int64_t(32) << 20;
// Largest tile side taken beyond the image's own side: tiles are multiples of 16 and writers pick
// up to 1024 even for small pictures, but a tile far past both only asks for a huge buffer.
constexpr uint32_t kLargestPaddedTileSide = 1024;

struct TiffMessages {
    int warnings = 0;
};

// libtiff's warnings and errors go through the diagnostics reporter; the reader's failures reach
// the user in its own words. A damaged file can warn for every strip: the first warning is said.
int tiffErrorToDiagnostics(TIFF*, void*, const char* module, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    reportDiagnosticFormat("%s: %s\n", module ? module : "TIFF", text);
    return 1;
}

int tiffWarningToDiagnostics(TIFF*, void* data, const char* module, const char* format, va_list args)
{
    auto* messages = static_cast<TiffMessages*>(data);
    if (messages->warnings++ == 0) {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        reportDiagnosticFormat("%s: %s\n", module ? module : "TIFF", text);
    }
    return 1;
}

// Copies one decoded block (a tile, or a strip row as a block one row high) of `cols` pixels per
// row into the picture at column x0: grey samples become red, green and blue; otherwise every
// sample of a pixel for contiguous planes, or sample `plane` only.
template <typename Sample>
void placeBlock(UprightPicture& picture, const uint8_t* block, uint32_t blockWidth, uint32_t x0, uint32_t y0,
                uint32_t cols, uint32_t rows, uint16_t blockSamples, uint16_t plane, bool grey, int outSamples)
{
    const size_t rowSamples = size_t(blockWidth) * blockSamples;
    for (uint32_t r = 0; r < rows; ++r) {
        const Sample* src = reinterpret_cast<const Sample*>(block) + r * rowSamples;
        Sample* dst = static_cast<Sample*>(picture.row(int(y0 + r))) + size_t(x0) * size_t(outSamples);
        if (grey) {
            for (uint32_t c = 0; c < cols; ++c)
                dst[size_t(c) * 3] = dst[size_t(c) * 3 + 1] = dst[size_t(c) * 3 + 2] = src[c];
        } else if (blockSamples == outSamples) {
            std::memcpy(dst, src, size_t(cols) * size_t(outSamples) * sizeof(Sample));
        } else {
            for (uint32_t c = 0; c < cols; ++c)
                for (uint16_t k = 0; k < blockSamples; ++k)
                    dst[size_t(c) * size_t(outSamples) + plane + k] = src[size_t(c) * blockSamples + k];
        }
    }
}

// a x b, or the largest value when that passes it: a hostile directory's counts overflow.
uint64_t timesSaturated(uint64_t a, uint64_t b)
{
    return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

uint64_t tilesAlong(uint32_t side, uint32_t tile)
{
    return (uint64_t(side) + tile - 1) / tile;
}

// What reading the picture makes the decoder fill, over every decode: for strips the picture's
// rows as stored; for tiles every tile across each row of tiles, down to the picture's last row
// (the sample path asks for no more) or whole (libtiff's RGBA reader decodes whole tiles).
uint64_t decodedBytes(TIFF* tif, uint32_t w, uint32_t h, uint16_t planes, bool wholeTiles)
{
    if (!TIFFIsTiled(tif))
        return timesSaturated(timesSaturated(TIFFScanlineSize64(tif), h), planes);
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0)
        return UINT64_MAX;
    // One column of tiles, down the picture.
    const uint64_t column =
        wholeTiles ? timesSaturated(TIFFTileSize64(tif), tilesAlong(h, th)) : timesSaturated(TIFFTileRowSize64(tif), h);
    return timesSaturated(timesSaturated(column, tilesAlong(w, tw)), planes);
}

// A read may make the decoder fill as much as its budget holds, or twice the picture as the file
// stores it when that is more (whole tiles pad the picture's edges): Read when the picture's
// decodes stay within that, else the failure, said before anything is decoded.
ImageReadResult checkDecodedBytes(ReadSession& session, TIFF* tif, uint32_t w, uint32_t h, uint16_t planes,
                                  bool wholeTiles)
{
    const uint64_t stored = timesSaturated(timesSaturated(TIFFScanlineSize64(tif), h), planes);
    const uint64_t decoded = decodedBytes(tif, w, h, planes, wholeTiles);
    const uint64_t allowed = std::max(uint64_t(session.budget()), timesSaturated(stored, 2));
    if (stored == 0)
        return session.fail("Cannot load format 004.", damagedCause());
    if (decoded <= allowed)
        return ImageReadResult::Read;
    // What is decoded rounded up, what is allowed down: the one always reads as more.
    const uint64_t decodedMiB = decoded / (uint64_t(1) << 20) + (decoded % (uint64_t(1) << 20) != 0);
    return session.fail("Cannot load frame 003.",
                        "is too large to open: its tiles decode to " + std::to_string(decodedMiB) +
                            " MiB for a picture of " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels, more than the " + std::to_string(allowed >> 20) + " MiB a picture may decode");
}

// A block buffer of `bytes`, from the budget.
bool takeBuffer(ReadSession& session, std::vector<uint8_t>& buffer, int64_t bytes)
{
    if (bytes <= 0 || !session.take(bytes))
        return false;
    try {
        buffer.resize(size_t(bytes));
    } catch (const std::bad_alloc&) {
        session.give(bytes);
        return false;
    }
    return true;
}

// RGB and grey samples as stored.
ImageReadResult readSamples(ReadSession& session, TIFF* tif, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp,
                            bool separate, bool tiled, int orientation, IntImage& out)
{
    const bool grey = spp == 1;
    const bool alpha = spp == 4;
    const bool sixteen = bps == 16;
    const int outSamples = alpha ? 4 : 3;
    const uint16_t planes = separate ? spp : 1;
    const uint16_t blockSamples = separate ? 1 : spp;
    const size_t bytesPerSample = bps / 8;
    UprightPicture picture;
    const ImageReadResult started = picture.start(session, int(w), int(h), orientation, alpha, sixteen, true);
    if (started != ImageReadResult::Read)
        return started;
    std::vector<uint8_t> block;
    int64_t blockBytes = 0;
    if (tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0 || tw > std::max(w, kLargestPaddedTileSide) || th > std::max(h, kLargestPaddedTileSide))
            return session.fail("Cannot load frame 003.", damagedCause());
        // Each tile is decoded down to the picture's last row only: a tile far taller than the
        // picture costs the picture's rows.
        const int64_t tileRowBytes = int64_t(TIFFTileRowSize64(tif));
        if (tileRowBytes < int64_t(tw) * blockSamples * int64_t(bytesPerSample))
            return session.fail("Cannot load format 004.", damagedCause());
        const ImageReadResult decodable = checkDecodedBytes(session, tif, w, h, planes, false);
        if (decodable != ImageReadResult::Read)
            return decodable;
        blockBytes = tileRowBytes * std::min(th, h);
        if (!takeBuffer(session, block, blockBytes))
            return session.fail("Cannot load frame 003.", decodingMemoryCause(w, h, session.budget()));
        for (uint16_t plane = 0; plane < planes; ++plane)
            for (uint32_t y0 = 0; y0 < h; y0 += th)
                for (uint32_t x0 = 0; x0 < w; x0 += tw) {
                    if (session.cancelled())
                        return session.stop();
                    const uint32_t cols = std::min(tw, w - x0), rows = std::min(th, h - y0);
                    // A tile cut short or failing to decode fails the file: nothing is guessed.
                    const tmsize_t wanted = tmsize_t(tileRowBytes * rows);
                    if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, plane), block.data(), wanted) !=
                        wanted)
                        return session.fail("Cannot load frame 003.", damagedCause());
                    if (sixteen)
                        placeBlock<uint16_t>(picture, block.data(), tw, x0, y0, cols, rows, blockSamples, plane, grey,
                                             outSamples);
                    else
                        placeBlock<uint8_t>(picture, block.data(), tw, x0, y0, cols, rows, blockSamples, plane, grey,
                                            outSamples);
                }
    } else {
        // Strips a row at a time, in order for each plane: libtiff decodes each strip once.
        blockBytes = int64_t(TIFFScanlineSize(tif));
        const int64_t needs = int64_t(w) * blockSamples * int64_t(bytesPerSample);
        if (blockBytes < needs)
            return session.fail("Cannot load format 004.", damagedCause());
        if (!takeBuffer(session, block, blockBytes))
            return session.fail("Cannot load frame 003.", decodingMemoryCause(w, h, session.budget()));
        for (uint16_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < h; ++y) {
                if ((y & 15) == 0 && session.cancelled())
                    return session.stop();
                if (TIFFReadScanline(tif, block.data(), y, plane) < 0)
                    return session.fail("Cannot load frame 003.", damagedCause());
                if (sixteen)
                    placeBlock<uint16_t>(picture, block.data(), w, 0, y, w, 1, blockSamples, plane, grey, outSamples);
                else
                    placeBlock<uint8_t>(picture, block.data(), w, 0, y, w, 1, blockSamples, plane, grey, outSamples);
            }
    }
    session.give(blockBytes);
    return picture.finish(out);
}

// Every other layout through libtiff's RGBA reader (premultiplied 8-bit samples, red first in
// each 32-bit value), a strip or tile row at a time, made straight again.
ImageReadResult readRgba(ReadSession& session, TIFF* tif, uint32_t w, uint32_t h, int orientation, IntImage& out)
{
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tif, message)) {
        reportDiagnosticFormat("TIFF: %s\n", message);
        return session.fail("Cannot decode file 002.", "is a TIFF picture of a kind that cannot be read");
    }
    uint32_t band = h;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::min(std::max<uint32_t>(band, 1), h);
    uint16_t extraCount = 0, spp = 1, planar = PLANARCONFIG_CONTIG;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    const ImageReadResult decodable = checkDecodedBytes(session, tif, w, h, separate ? spp : 1, true);
    if (decodable != ImageReadResult::Read)
        return decodable;
    const int64_t rasterBytes = int64_t(w) * band * 4;
    // libtiff's RGBA reader decodes into a buffer of its own: a tile or strip of each of up to four
    // planes.
    const uint64_t libtiffBlock =
        timesSaturated(TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif), separate ? 4 : 1);
    const int64_t libtiffBytes = int64_t(std::min<uint64_t>(libtiffBlock, uint64_t(INT64_MAX / 4)));
    UprightPicture picture;
    // The whole-band raster and libtiff's buffer come after the picture.
    const ImageReadResult started =
        picture.start(session, int(w), int(h), orientation, extraCount > 0, false, true, rasterBytes + libtiffBytes);
    if (started != ImageReadResult::Read)
        return started;
    // Past the budget beside the picture: as much a question for the caller as the picture.
    if (rasterBytes + libtiffBytes > session.left())
        return session.overBudget("Cannot load frame 003.", w, h, rasterBytes + libtiffBytes);
    std::vector<uint8_t> raster;
    if (!session.take(libtiffBytes) || !takeBuffer(session, raster, rasterBytes))
        return session.fail("Cannot load format 004.", notEnoughMemoryCause(w, h));
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 0, message)) {
        reportDiagnosticFormat("TIFF: %s\n", message);
        return session.fail("Cannot decode file 002.", damagedCause());
    }
    // Rows as stored: the orientation is applied with the picture's.
    img.req_orientation = img.orientation;
    ImageReadResult result = ImageReadResult::Read;
    for (uint32_t y0 = 0; y0 < h && result == ImageReadResult::Read; y0 += band) {
        if (session.cancelled()) {
            result = session.stop();
            break;
        }
        const uint32_t rows = std::min(band, h - y0);
        img.row_offset = int(y0);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(raster.data()), w, rows)) {
            result = session.fail("Cannot load frame 003.", damagedCause());
            break;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* src = raster.data() + size_t(r) * w * 4;
            uint8_t* dst = static_cast<uint8_t*>(picture.row(int(y0 + r)));
            for (uint32_t x = 0; x < w; ++x, src += 4) {
                const uint32_t a = src[3];
                const auto straight = [a](uint32_t c) {
                    return uint8_t(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
                };
                if (extraCount > 0) {
                    *dst++ = straight(src[0]);
                    *dst++ = straight(src[1]);
                    *dst++ = straight(src[2]);
                    *dst++ = uint8_t(a);
                } else {
                    *dst++ = src[0];
                    *dst++ = src[1];
                    *dst++ = src[2];
                }
            }
            picture.put(int(y0 + r));
        }
    }
    TIFFRGBAImageEnd(&img);
    session.give(rasterBytes + libtiffBytes);
    return result == ImageReadResult::Read ? picture.finish(out) : result;
}

}  // namespace

ImageReadResult readTiff(ReadSession& session, IntImage& out)
{
    const std::string& path = session.path();
    if (!session.take(kTiffWorkingBytes))
        return session.fail("Cannot decode file 002.", decodingMemoryCause(0, 0, session.budget()));
    TiffMessages messages;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return session.fail("Cannot decode file 002.", notEnoughMemoryCause(0, 0));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min(kTiffLargestAllocation, session.left())));
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffErrorToDiagnostics, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarningToDiagnostics, &messages);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> file(TIFFOpenExt(path.c_str(), "r", options), TIFFClose);
    TIFFOpenOptionsFree(options);
    if (!file) {
        const std::string problem = fileReadProblem(path);
        return session.fail("Cannot decode file 002.", problem.empty() ? "is damaged, or too large to open" : problem);
    }
    TIFF* tif = file.get();
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool havePhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    if (!unholdableCause(w, h).empty())
        return session.fail("Cannot load frame 003.", unholdableCause(w, h));
    const int o = orientation >= 1 && orientation <= 8 ? orientation : 1;
    // Samples that need no conversion: RGB with no alpha or a straight one, grey without alpha.
    const bool straightAlpha = spp == 4 && extraCount == 1 && extra &&
                               (extra[0] == EXTRASAMPLE_UNASSALPHA || extra[0] == EXTRASAMPLE_UNSPECIFIED);
    const bool asStored = havePhotometric && sampleFormat == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16) &&
                          ((photometric == PHOTOMETRIC_RGB && (spp == 3 || straightAlpha)) ||
                           (photometric == PHOTOMETRIC_MINISBLACK && spp == 1));
    const ImageReadResult result = asStored ? readSamples(session, tif, w, h, bps, spp, planar == PLANARCONFIG_SEPARATE,
                                                          TIFFIsTiled(tif) != 0, o, out)
                                            : readRgba(session, tif, w, h, o, out);
    session.give(kTiffWorkingBytes);
    return result;
}

}  // namespace stillread
