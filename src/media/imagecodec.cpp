#include "media/imagecodec.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "media/gifreader.h"
#include "media/picturedata.h"
#include "media/readproblem.h"

#include "tarrowind_std_core/data/twfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char kBadFormat[] = "SORRY - bad format for this format\n";

enum class Container { Png, Tiff, Jpeg };

// A failed read for the user: the numbered text, then the file and the real cause.
void reportReadFailure(const char* code, const std::string& path, const std::string& cause)
{
    reportImageFileError(readFailureText(code, path, cause));
}

// Why a file could not be opened as a picture at all.
std::string unopenedCause(const std::string& path)
{
    const std::string problem = fileReadProblem(path);
    return problem.empty() ? "is not a PNG, JPEG, TIFF or GIF picture, or is damaged" : problem;
}

// Why a declared size was refused before anything was allocated.
std::string refusedSizeCause(long long w, long long h, long long fileBytes)
{
    if (w < 1 || h < 1)
        return damagedCause();
    if (w > INT32_MAX || h > INT32_MAX || !IntImage::sizeAllowed(int32_t(w), int32_t(h), IntImage::INT_IMG_RGBA))
        return tooLargeCause(w, h);
    return declaresTooMuchCause(w, h, fileBytes);
}

Container containerFor(const std::string& path)
{
    const std::string ext = pathExtension(path);
    if (equalsIgnoringAsciiCase(ext, "png"))
        return Container::Png;
    if (equalsIgnoringAsciiCase(ext, "tif") || equalsIgnoringAsciiCase(ext, "tiff"))
        return Container::Tiff;
    return Container::Jpeg;
}

QString qPath(const std::string& path)
{
    return QString::fromUtf8(path.data(), static_cast<int>(path.size()));
}

// The EXIF orientation value (1..8) that a reader's transformation stands for.
int orientationOf(QImageIOHandler::Transformations t)
{
    switch (static_cast<int>(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

bool isSixteenBit(QImage::Format f)
{
    return f == QImage::Format_RGBA64 || f == QImage::Format_RGBX64 || f == QImage::Format_RGBA64_Premultiplied ||
           f == QImage::Format_Grayscale16;
}

// Whether any pixel of the decoded frame is less than opaque. Formats that keep alpha in the
// fourth sample are read in place; others are converted a band of rows at a time.
bool hasTranslucentPixel(const QImage& frame, bool sixteen)
{
    if (!frame.hasAlphaChannel())
        return false;
    const int w = frame.width(), h = frame.height();
    const QImage::Format f = frame.format();
    const bool inPlace8 = f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied ||
                          f == QImage::Format_RGBA8888 || f == QImage::Format_RGBA8888_Premultiplied;
    const bool inPlace16 = f == QImage::Format_RGBA64 || f == QImage::Format_RGBA64_Premultiplied;
    if (inPlace8 || inPlace16) {
        for (int y = 0; y < h; ++y) {
            const uchar* row = frame.constScanLine(y);
            for (int x = 0; x < w; ++x)
                if (inPlace8 ? row[x * 4 + 3] < 255 : reinterpret_cast<const uint16_t*>(row)[x * 4 + 3] < 65535)
                    return true;
        }
        return false;
    }
    const QImage::Format target = sixteen ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
    const int band = std::max(1, (1 << 20) / std::max(1, w));
    for (int y0 = 0; y0 < h; y0 += band) {
        const QImage rows = frame.copy(0, y0, w, std::min(band, h - y0)).convertToFormat(target);
        for (int y = 0; y < rows.height(); ++y) {
            const uchar* row = rows.constScanLine(y);
            for (int x = 0; x < w; ++x)
                if (sixteen ? reinterpret_cast<const uint16_t*>(row)[x * 4 + 3] < 65535 : row[x * 4 + 3] < 255)
                    return true;
        }
    }
    return false;
}

// Copies the decoded frame into out as 8-bit or 16-bit RGBA (or RGB when every pixel is opaque),
// turned upright: orientations 5 to 8 rotate a quarter turn clockwise, then 3, 4, 7, 8 flip
// vertically and 2, 3, 5, 8 mirror horizontally. The frame is converted a band of rows at a
// time, so decoding holds the frame and the picture, never a converted copy of the whole frame
// (a bilevel picture's frame takes a bit per pixel, its converted copy 32).
template <typename Sample>
bool fillUpright(const QImage& frame, int orientation, bool sixteen, IntImage& out)
{
    const int w = frame.width();
    const int h = frame.height();
    const bool rotate = orientation >= 5 && orientation <= 8;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 7 || orientation == 8;
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 5 || orientation == 8;

    const bool alpha = hasTranslucentPixel(frame, sixteen);
    const int outW = rotate ? h : w;
    const int outH = rotate ? w : h;
    IntImage img;
    if (!img.reset(outW, outH, alpha ? IntImage::INT_IMG_RGBA : IntImage::INT_IMG_RGB,
                   sixteen ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8) ||
        !img.hasData())
        return false;
    const int bpp = img.bytesPerPixel;
    Sample* const samples = reinterpret_cast<Sample*>(img.data8());
    auto place = [&](int y, const Sample* row) {
        if (!rotate) {
            Sample* dst = samples + img.sampleIndex(0, y);
            if (bpp == 4) {
                std::memcpy(dst, row, size_t(w) * 4 * sizeof(Sample));
                return;
            }
            for (int x = 0; x < w; ++x, dst += 3, row += 4) {
                dst[0] = row[0];
                dst[1] = row[1];
                dst[2] = row[2];
            }
            return;
        }
        for (int x = 0; x < w; ++x) {
            Sample* dst = samples + img.sampleIndex(h - 1 - y, x);
            for (int k = 0; k < bpp; ++k)
                dst[k] = row[x * 4 + k];
        }
    };
    // The common 8-bit layouts of decoders (blue, green, red, alpha in memory, straight alpha) are
    // reordered here row by row; everything else goes through Qt's conversion a band at a time.
    const QImage::Format f = frame.format();
    if (!sixteen && (f == QImage::Format_ARGB32 || f == QImage::Format_RGB32)) {
        std::vector<Sample> row(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            const uchar* src = frame.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                row[size_t(x) * 4] = Sample(src[x * 4 + 2]);
                row[size_t(x) * 4 + 1] = Sample(src[x * 4 + 1]);
                row[size_t(x) * 4 + 2] = Sample(src[x * 4]);
                row[size_t(x) * 4 + 3] = Sample(f == QImage::Format_RGB32 ? 255 : src[x * 4 + 3]);
            }
            place(y, row.data());
        }
    } else {
        const QImage::Format target = sixteen ? QImage::Format_RGBA64 : QImage::Format_RGBA8888;
        const int band = std::max(1, (1 << 20) / std::max(1, w));
        for (int y0 = 0; y0 < h; y0 += band) {
            const QImage rows = frame.copy(0, y0, w, std::min(band, h - y0)).convertToFormat(target);
            if (rows.isNull())
                return false;
            for (int r = 0; r < rows.height(); ++r)
                place(y0 + r, reinterpret_cast<const Sample*>(rows.constScanLine(r)));
        }
    }
    if (flip) {
        const size_t rowBytes = static_cast<size_t>(outW) * static_cast<size_t>(bpp) * (sixteen ? 2 : 1);
        std::vector<uint8_t> tmp(rowBytes);
        for (int k = 0; k < static_cast<int>(outH * 0.5); ++k) {
            uint8_t* a = img.data8() + img.sampleIndex(0, k) * (sixteen ? 2 : 1);
            uint8_t* b = img.data8() + img.sampleIndex(0, outH - 1 - k) * (sixteen ? 2 : 1);
            std::memcpy(tmp.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, tmp.data(), rowBytes);
        }
    }
    if (mirror)
        img.mirrorHorizontal();
    out = std::move(img);
    return true;
}

// CRC-32 as PNG chunks use it.
uint32_t crc32Of(const unsigned char* data, size_t size, uint32_t crc = 0xFFFFFFFFu)
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

void appendBe32(QByteArray& out, uint32_t v)
{
    out.append(static_cast<char>((v >> 24) & 0xFF));
    out.append(static_cast<char>((v >> 16) & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
    out.append(static_cast<char>(v & 0xFF));
}

// Inserts an iCCP chunk holding the profile right after the IHDR chunk.
bool embedPngProfile(QByteArray& png, const std::vector<uint8_t>& profile)
{
    const int ihdrEnd = 8 + 4 + 4 + 13 + 4;
    if (png.size() < ihdrEnd || png.mid(12, 4) != "IHDR")
        return false;
    QByteArray body("ICC Profile");
    body.append('\0');
    body.append('\0');  // compression method: zlib
    const QByteArray raw(reinterpret_cast<const char*>(profile.data()), static_cast<int>(profile.size()));
    body.append(qCompress(raw, 9).mid(4));  // qCompress prefixes the length; the rest is zlib data
    QByteArray chunk;
    appendBe32(chunk, static_cast<uint32_t>(body.size()));
    const QByteArray typeAndBody = QByteArray("iCCP") + body;
    chunk.append(typeAndBody);
    appendBe32(chunk, crc32Of(reinterpret_cast<const unsigned char*>(typeAndBody.constData()),
                              static_cast<size_t>(typeAndBody.size())) ^
                          0xFFFFFFFFu);
    png.insert(ihdrEnd, chunk);
    return true;
}

// Inserts the profile as APP2 "ICC_PROFILE" segments after the JFIF/EXIF segments.
bool embedJpegProfile(QByteArray& jpeg, const std::vector<uint8_t>& profile)
{
    const size_t perSegment = 65519;
    const size_t count = (profile.size() + perSegment - 1) / perSegment;
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8 ||
        count > 255)
        return false;
    int pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF &&
           (static_cast<unsigned char>(jpeg[pos + 1]) == 0xE0 || static_cast<unsigned char>(jpeg[pos + 1]) == 0xE1)) {
        const int len = (static_cast<unsigned char>(jpeg[pos + 2]) << 8) | static_cast<unsigned char>(jpeg[pos + 3]);
        pos += 2 + len;
    }
    if (pos > jpeg.size())
        return false;
    QByteArray segments;
    for (size_t i = 0; i < count; ++i) {
        const size_t start = i * perSegment;
        const size_t n = std::min(perSegment, profile.size() - start);
        const size_t len = 2 + 12 + 2 + n;
        segments.append(static_cast<char>(0xFF));
        segments.append(static_cast<char>(0xE2));
        segments.append(static_cast<char>((len >> 8) & 0xFF));
        segments.append(static_cast<char>(len & 0xFF));
        segments.append("ICC_PROFILE", 11);
        segments.append('\0');
        segments.append(static_cast<char>(i + 1));
        segments.append(static_cast<char>(count));
        segments.append(reinterpret_cast<const char*>(profile.data() + start), static_cast<int>(n));
    }
    jpeg.insert(pos, segments);
    return true;
}

// The orientation property (1..8) of a property list, or 0.
int orientationProperty(const ImageMetadata* md)
{
    if (!md || !md->properties)
        return 0;
    int v = 0;
    for (const ImageMetadataProperty& p : *md->properties) {
        if (p.name != "System.Photo.Orientation")
            continue;
        bool ok = false;
        const int n = p.value.toInt(&ok);
        if (ok && n >= 1 && n <= 8)
            v = n;
    }
    return v;
}

bool encodeTiff(const std::string& path, const IntImage& image, bool sixteen, bool alpha, const ImageMetadata* md)
{
    const std::string tmpPath = savingPathFor(path);
    TemporaryFileClaim claim;
    TIFF* tif = claim.claim(tmpPath) ? TIFFOpen(tmpPath.c_str(), "w") : nullptr;
    if (!tif) {
        if (claim.held())
            removePath(tmpPath);
        reportDiagnostic(kBadFormat);
        return false;
    }
    const uint16_t spp = alpha ? 4 : 3;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(sixteen ? 16 : 8)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_RGB)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_ADOBE_DEFLATE)) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (ok && alpha) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), &extra);
    }
    if (!ok) {
        reportDiagnostic(kBadFormat);
        TIFFClose(tif);
        removePath(tmpPath);
        return false;
    }
    // Metadata failures do not fail the save.
    if (md && !md->iccProfile.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(md->iccProfile.size()), md->iccProfile.data());
    if (const int orientation = orientationProperty(md))
        TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));

    const size_t rowSamples = static_cast<size_t>(image.width) * spp;
    std::vector<uint8_t> row8(sixteen ? 0 : rowSamples);
    std::vector<uint16_t> row16(sixteen ? rowSamples : 0);
    for (int32_t y = 0; ok && y < image.height; ++y) {
        void* buf;
        for (int32_t x = 0; x < image.width; ++x) {
            if (sixteen) {
                uint16_t px[4];
                image.getPixel16(x, y, px);
                std::memcpy(&row16[static_cast<size_t>(x) * spp], px, spp * sizeof(uint16_t));
            } else {
                uint8_t px[4];
                image.getPixel8(x, y, px);
                std::memcpy(&row8[static_cast<size_t>(x) * spp], px, spp);
            }
        }
        buf = sixteen ? static_cast<void*>(row16.data()) : static_cast<void*>(row8.data());
        ok = TIFFWriteScanline(tif, buf, static_cast<uint32_t>(y), 0) >= 0;
    }
    if (ok)
        ok = TIFFFlush(tif) != 0;
    TIFFClose(tif);
    if (ok)
        return replaceFileWithTemporary(tmpPath, path);
    removePath(tmpPath);
    return false;
}

bool hasTiffSignature(const std::string& path)
{
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return false;
    unsigned char b[4] = {0, 0, 0, 0};
    const size_t n = std::fread(b, 1, 4, f);
    std::fclose(f);
    return n == 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)));
}

enum class TiffResult { Decoded, Failed, NotHandled };

// Largest tile side taken beyond the image's own side: tiles are multiples of 16 and writers pick
// up to 1024 even for small pictures, but a tile far past both only asks for a huge buffer.
constexpr uint32_t kLargestPaddedTileSide = 1024;
// The largest single allocation libtiff may make for us (the limit its own tools use).
constexpr tmsize_t kLargestTiffAllocation = tmsize_t(256) << 20;

// Copies the samples of one decoded block (a tile, or a strip as a block of the image's width)
// into the RGBA picture: every sample of a pixel for contiguous planes, else sample `plane` only.
template <typename Sample>
void placeTiffBlock(const uint8_t* block, uint32_t blockWidth, uint32_t x0, uint32_t y0, uint32_t cols, uint32_t rows,
                    uint16_t blockSamples, uint16_t plane, QImage& q)
{
    const size_t rowSamples = static_cast<size_t>(blockWidth) * blockSamples;
    for (uint32_t r = 0; r < rows; ++r) {
        const Sample* src = reinterpret_cast<const Sample*>(block) + r * rowSamples;
        Sample* dst = reinterpret_cast<Sample*>(q.scanLine(static_cast<int>(y0 + r))) + static_cast<size_t>(x0) * 4;
        if (blockSamples == 4) {
            // RGBA as stored: the row as it is.
            std::memcpy(dst, src, static_cast<size_t>(cols) * 4 * sizeof(Sample));
            continue;
        }
        for (uint32_t c = 0; c < cols; ++c)
            for (uint16_t k = 0; k < blockSamples; ++k)
                dst[static_cast<size_t>(c) * 4 + plane + k] = src[static_cast<size_t>(c) * blockSamples + k];
    }
}

// Reads RGB and RGBA TIFF files of 8 or 16 bits with straight alpha directly, so that no sample
// passes through premultiplied alpha: Qt's reader (like libtiff's own RGBA reader) premultiplies
// straight alpha, and fails on 16-bit samples in separate planes. Strips and tiles are decoded
// as stored, plane by plane for separate planes. Other files are left to Qt's reader, which gets
// them right: 8-bit RGB in tiles or planes, 16-bit RGB(A) tiles, grey of either depth.
TiffResult decodeTiff(const std::string& path, IntImage& out)
{
    // libtiff sizes its tables by what the directory declares: a small hostile file must not make
    // it allocate without bound. A file libtiff cannot open is not handed to Qt (it reads TIFF
    // through libtiff too).
    const auto fail = [&path](const char* message, const std::string& cause) {
        reportReadFailure(message, path, cause);
        return TiffResult::Failed;
    };
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return fail("Cannot decode file 002.", notEnoughMemoryCause(0, 0));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLargestTiffAllocation);
    const std::unique_ptr<TIFF, void (*)(TIFF*)> file(TIFFOpenExt(path.c_str(), "r", options), TIFFClose);
    TIFFOpenOptionsFree(options);
    if (!file) {
        const std::string problem = fileReadProblem(path);
        return fail("Cannot decode file 002.", problem.empty() ? "is damaged, or too large to open" : problem);
    }
    TIFF* tif = file.get();
    uint32_t w = 0, h = 0;
    uint16_t bps = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool havePhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    const bool straightAlpha = spp == 4 && extraCount == 1 && extra &&
                               (extra[0] == EXTRASAMPLE_UNASSALPHA || extra[0] == EXTRASAMPLE_UNSPECIFIED);
    const bool tiled = TIFFIsTiled(tif) != 0;
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    // Contiguous strips are always ours; tiles and separate planes only where Qt goes wrong.
    const bool qtGoesWrong = straightAlpha || (separate && bps == 16);
    const bool ours = havePhotometric && photometric == PHOTOMETRIC_RGB && (bps == 8 || bps == 16) &&
                      (spp == 3 || straightAlpha) && ((!tiled && !separate) || qtGoesWrong);
    if (!ours)
        return TiffResult::NotHandled;
    // A size the engine cannot hold is refused before anything is allocated (the size the image
    // data can describe was checked before the file was opened here).
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        !IntImage::sizeAllowed(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA))
        return fail("Cannot load frame 003.", refusedSizeCause(w, h, 0));
    // The block layout: tiles as stored, or strips as blocks of the image's width.
    uint32_t blockWidth = w, blockHeight = h;
    tmsize_t blockBytes = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
        if (blockWidth == 0 || blockHeight == 0 || blockWidth > std::max(w, kLargestPaddedTileSide) ||
            blockHeight > std::max(h, kLargestPaddedTileSide))
            return fail("Cannot load frame 003.", damagedCause());
        blockBytes = TIFFTileSize(tif);
    } else {
        uint32_t rowsPerStrip = h;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        blockHeight = std::min(std::max<uint32_t>(rowsPerStrip, 1), h);
        blockBytes = TIFFStripSize(tif);
    }
    const uint16_t planes = separate ? spp : 1;
    const uint16_t blockSamples = separate ? 1 : spp;
    const size_t bytesPerSample = bps / 8;
    const size_t blockNeeds = static_cast<size_t>(blockWidth) * blockHeight * blockSamples * bytesPerSample;
    const bool sixteen = bps == 16;
    // The whole frame, the picture and one block stay within the decoding memory.
    if (stillImageDecodeBytes(int64_t(w) * h, sixteen ? 64 : 32, sixteen) + double(blockBytes) >
        double(IMAGE_FILE_DECODE_BYTES))
        return fail("Cannot load frame 003.", decodingMemoryCause(w, h));
    QImage q(static_cast<int>(w), static_cast<int>(h), sixteen ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    if (blockBytes <= 0 || static_cast<size_t>(blockBytes) < blockNeeds)
        return fail("Cannot load format 004.", damagedCause());
    if (q.isNull())
        return fail("Cannot load format 004.", notEnoughMemoryCause(w, h));
    // Without an alpha sample every pixel is opaque; with one, every sample is written below.
    if (spp == 3)
        q.fill(Qt::black);
    std::vector<uint8_t> block(static_cast<size_t>(blockBytes));
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t y0 = 0; y0 < h; y0 += blockHeight) {
            const uint32_t rows = std::min(blockHeight, h - y0);
            for (uint32_t x0 = 0; x0 < w; x0 += blockWidth) {
                const uint32_t cols = std::min(blockWidth, w - x0);
                // A block cut short or failing to decode fails the file: nothing is guessed.
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, plane), block.data(), blockBytes)
                          : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, plane), block.data(), blockBytes);
                const size_t needs =
                    static_cast<size_t>(tiled ? blockHeight : rows) * blockWidth * blockSamples * bytesPerSample;
                if (got < 0 || static_cast<size_t>(got) < needs)
                    return fail("Cannot load frame 003.", damagedCause());
                if (sixteen)
                    placeTiffBlock<uint16_t>(block.data(), blockWidth, x0, y0, cols, rows, blockSamples, plane, q);
                else
                    placeTiffBlock<uint8_t>(block.data(), blockWidth, x0, y0, cols, rows, blockSamples, plane, q);
            }
        }
    }
    const int v = orientation >= 1 && orientation <= 8 ? orientation : 1;
    const bool ok = sixteen ? fillUpright<uint16_t>(q, v, true, out) : fillUpright<uint8_t>(q, v, false, out);
    return ok ? TiffResult::Decoded : fail("Cannot load format 004.", notEnoughMemoryCause(w, h));
}

}  // namespace

namespace {

// libtiff's warnings and errors (unknown tags, a damaged strip) go through the diagnostics reporter
// instead of straight to the terminal; the reader's failures reach the user in its own words.
void tiffMessageToDiagnostics(const char* module, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    reportDiagnostic(std::string(module ? module : "TIFF") + ": " + text + "\n");
}

}  // namespace

void registerImageCodecs()
{
    setImageFileCodec(decodeStillImage, encodeStillImage);
    TIFFSetWarningHandler(&tiffMessageToDiagnostics);
    TIFFSetErrorHandler(&tiffMessageToDiagnostics);
}

bool decodeStillImage(const std::string& path, IntImage& out)
{
    // GIFs go through the program's own reader: the first frame, composed as the open flow does.
    if (hasGifSignature(path)) {
        GifProblem problem = GifProblem::None;
        if (loadGifFirstFrame(path, out, &problem))
            return true;
        reportReadFailure("Cannot load frame 003.", path, gifProblemCause(problem, path));
        return false;
    }
    // The size a picture declares is bounded by the image data it holds, and a picture without
    // image data is a failed read: refused before any decoder allocates what the header asks for.
    const StillPictureData held = readStillPictureData(path);
    if (!stillPictureWithinData(held)) {
        // A size beyond what the engine holds is said as such; a file without image data (or with
        // too many scans) is damaged; else it declares more than its bytes hold.
        const bool tooManyScans = held.kind == StillPictureData::Jpeg && held.scans > kStillImageMaxScans;
        const bool holdable = held.width > 0 && held.height > 0 && held.width <= INT32_MAX &&
                              held.height <= INT32_MAX &&
                              IntImage::sizeAllowed(int32_t(held.width), int32_t(held.height), IntImage::INT_IMG_RGBA);
        reportReadFailure("Cannot load frame 003.", path,
                          tooManyScans || (holdable && held.dataBytes == 0)
                              ? damagedCause()
                              : refusedSizeCause(held.width, held.height, QFileInfo(qPath(path)).size()));
        return false;
    }
    if (hasTiffSignature(path)) {
        const TiffResult r = decodeTiff(path, out);
        if (r != TiffResult::NotHandled)
            return r == TiffResult::Decoded;
    }
    // A PNG's text chunks are left out: their compressed text is never used, and inflating it can
    // take gigabytes.
    QBuffer kept;
    if (!held.keep.empty()) {
        QFile file(qPath(path));
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly)) {
            for (const auto& range : held.keep) {
                if (!file.seek(range.first))
                    break;
                bytes.append(file.read(range.second - range.first));
            }
        }
        kept.setData(bytes);
        kept.open(QIODevice::ReadOnly);
    }
    QImageReader reader;
    if (held.keep.empty())
        reader.setFileName(qPath(path));
    else
        reader.setDevice(&kept);
    reader.setAutoTransform(false);
    reader.setDecideFormatFromContent(true);
    // Only the formats meant here; any other installed plug-in (SVG, for one, renders whatever
    // size a tiny file asks for) is never handed the file.
    const QByteArray format = reader.format().toLower();
    const bool ours = format == "png" || format == "jpeg" || format == "jpg" || format == "tiff" || format == "tif";
    if (!ours || !reader.canRead()) {
        reportReadFailure("Cannot decode file 002.", path, ours ? damagedCause() : unopenedCause(path));
        return false;
    }
    // A size the engine cannot hold is refused before the decoder allocates it; so is, for a file
    // whose structure was not read above, a size far beyond what its bytes could describe.
    const QSize declared = reader.size();
    // A header the decoder cannot read gives no size, and then no format worth asking for.
    if (!declared.isValid()) {
        reportReadFailure("Cannot decode file 002.", path, damagedCause());
        return false;
    }
    const long long fileBytes = QFileInfo(qPath(path)).size();
    const long long declaredPixels = static_cast<long long>(declared.width()) * declared.height();
    // The decoder's frame and the picture, both whole: the frame in the reader's own format (an
    // unknown one counted as 16-bit RGBA), the picture as RGBA of the frame's depth.
    const QImage::Format frameFormat = reader.imageFormat();
    const bool knownFormat = frameFormat > QImage::Format_Invalid && frameFormat < QImage::NImageFormats;
    const int frameBits = knownFormat ? QImage::toPixelFormat(frameFormat).bitsPerPixel() : 64;
    const double decodeBytes = stillImageDecodeBytes(declaredPixels, frameBits, isSixteenBit(frameFormat));
    if (!declared.isValid() || !IntImage::sizeAllowed(declared.width(), declared.height(), IntImage::INT_IMG_RGBA) ||
        decodeBytes > double(IMAGE_FILE_DECODE_BYTES) ||
        (held.kind == StillPictureData::Unknown && declaredPixels > kStillImageFreePixels &&
         declaredPixels > fileBytes * kStillImagePixelsPerByte)) {
        reportReadFailure("Cannot load frame 003.", path,
                          decodeBytes > double(IMAGE_FILE_DECODE_BYTES) &&
                                  IntImage::sizeAllowed(declared.width(), declared.height(), IntImage::INT_IMG_RGBA)
                              ? decodingMemoryCause(declared.width(), declared.height())
                              : refusedSizeCause(declared.width(), declared.height(), fileBytes));
        return false;
    }
    QImage frame;
    if (!reader.read(&frame) || frame.isNull()) {
        // The decoder does not say why; a picture of the declared size that cannot be made now
        // means memory ran out, anything else is in the file.
        const bool memory = QImage(declared, QImage::Format_ARGB32).isNull();
        reportReadFailure("Cannot load frame 003.", path,
                          memory ? notEnoughMemoryCause(declared.width(), declared.height()) : damagedCause());
        return false;
    }
    const int orientation = orientationOf(reader.transformation());
    const bool sixteen = isSixteenBit(frame.format());
    const bool ok = sixteen ? fillUpright<uint16_t>(frame, orientation, true, out)
                            : fillUpright<uint8_t>(frame, orientation, false, out);
    if (!ok) {
        reportReadFailure("Cannot load format 004.", path, notEnoughMemoryCause(declared.width(), declared.height()));
        return false;
    }
    return true;
}

bool encodeStillImage(const std::string& path, const IntImage& image, float quality, const ImageMetadata* metadata)
{
    const bool sixteenAsked = metadata && metadata->bitsPerChannel > 8;
    const Container container = containerFor(path);
    if (!image.hasData() || image.width < 1 || image.height < 1) {
        reportDiagnostic(kBadFormat);
        return false;
    }
    const bool alpha = container != Container::Jpeg && image.bytesPerPixel == 4;
    if (container == Container::Tiff)
        return encodeTiff(path, image, sixteenAsked, alpha, metadata);

    // JPEG holds 8-bit samples only.
    const bool sixteen = sixteenAsked && container == Container::Png;
    QImage q(image.width, image.height,
             sixteen ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                     : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
    if (q.isNull()) {
        reportDiagnostic(kBadFormat);
        return false;
    }
    for (int32_t y = 0; y < image.height; ++y) {
        uchar* line = q.scanLine(y);
        for (int32_t x = 0; x < image.width; ++x) {
            if (sixteen) {
                uint16_t px[4];
                image.getPixel16(x, y, px);
                if (!alpha)
                    px[3] = 65535;
                std::memcpy(line + x * 8, px, 8);
            } else {
                uint8_t px[4];
                image.getPixel8(x, y, px);
                std::memcpy(line + x * (alpha ? 4 : 3), px, alpha ? 4 : 3);
            }
        }
    }
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, container == Container::Png ? "png" : "jpeg");
        if (container == Container::Jpeg)
            writer.setQuality(static_cast<int>(quality));
        if (!writer.canWrite()) {
            reportDiagnostic(kBadFormat);
            return false;
        }
        if (!writer.write(q))
            return false;
    }
    if (metadata && !metadata->iccProfile.empty()) {
        if (container == Container::Png)
            embedPngProfile(bytes, metadata->iccProfile);
        else
            embedJpegProfile(bytes, metadata->iccProfile);
    }
    if (!writeFileReplacing(path, std::string(bytes.constData(), size_t(bytes.size())))) {
        reportDiagnostic(kBadFormat);
        return false;
    }
    return true;
}
