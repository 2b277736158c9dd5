/*
 * Encodes and decodes still pictures for the image-file layer. Decoding sniffs the first bytes
 * rather than the extension. GIFs go to the GIF reader's first frame; PNG, JPEG and TIFF are first
 * checked against the image data they hold, then handed to the stillread readers. Encoding picks
 * the container from the extension. TIFF is written through libtiff into a temporary file that
 * then replaces the target. PNG and JPEG are encoded by Qt in memory, then an ICC profile is
 * spliced into the bytes before they replace the file.
 */
#include "media/imagecodec.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "media/gifreader.h"
#include "media/picturedata.h"
#include "media/readproblem.h"
#include "media/stillimageread.h"

#include "tarrowind_std_core/data/twfile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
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

// Why a file could not be opened as a picture at all.
std::string unopenedCause(const std::string& path)
{
    const std::string problem = fileReadProblem(path);
    return problem.empty() ? "is not a PNG, JPEG, TIFF or GIF picture, or is damaged" : problem;
}

// Only "png", "tif" and "tiff" are recognised; any other extension, an empty one included, is
// saved as JPEG.
Container containerFor(const std::string& path)
{
    const std::string ext = pathExtension(path);
    if (equalsIgnoringAsciiCase(ext, "png"))
        return Container::Png;
    if (equalsIgnoringAsciiCase(ext, "tif") || equalsIgnoringAsciiCase(ext, "tiff"))
        return Container::Tiff;
    return Container::Jpeg;
}

// CRC-32 as PNG chunks use it.
uint32_t crc32Of(const unsigned char* data, size_t size, uint32_t crc = 0xFFFFFFFFu)
{
    // Built once, on first use, and shared by every later call; each entry is the byte's CRC after
    // eight shift-and-xor steps.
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
    // The running value starts at all ones and is not inverted here, so a caller finishes it with
    // ^ 0xFFFFFFFF, as embedPngProfile does.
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
    // Signature 8 + length 4 + type 4 + 13 header bytes + CRC 4 = 33, so the new chunk goes
    // straight after IHDR, which must come first.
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
    // The CRC covers the type and body but not the length, and is inverted to finish it.
    appendBe32(chunk, crc32Of(reinterpret_cast<const unsigned char*>(typeAndBody.constData()),
                              static_cast<size_t>(typeAndBody.size())) ^
                          0xFFFFFFFFu);
    png.insert(ihdrEnd, chunk);
    return true;
}

// Inserts the profile as APP2 "ICC_PROFILE" segments after the JFIF/EXIF segments.
bool embedJpegProfile(QByteArray& jpeg, const std::vector<uint8_t>& profile)
{
    // A segment length may be at most 65535 and counts itself (2), "ICC_PROFILE" with its NUL (12)
    // and the two sequence bytes (2), leaving 65519 profile bytes. A 70000-byte profile takes 2
    // segments: 65519 and 4481 bytes.
    const size_t perSegment = 65519;
    const size_t count = (profile.size() + perSegment - 1) / perSegment;
    // Sequence number and count are single bytes, so more than 255 segments cannot be labelled.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8 ||
        count > 255)
        return false;
    int pos = 2;
    // Skips every APP0 and APP1 segment by its length field. A length running past the end leaves
    // pos beyond the data, refused just below, and the bytes stay untouched.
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
        // Sequence numbers run from 1 to count, the total stored in every segment.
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
    // The last property with this name and a valid value wins; values outside 1..8 or not numbers
    // are ignored.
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
    // The temporary path must be claimed before libtiff opens it. On failure it is removed only
    // when this call holds the claim, so another writer's file is left alone.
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
        // One extra sample, marked as unassociated alpha, so the fourth channel is not read as
        // premultiplied.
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
    // Zero means no usable property, so no orientation tag is written.
    if (const int orientation = orientationProperty(md))
        TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation));

    // Each pixel is fetched as four samples and only the first spp are copied. The row buffers are
    // reused for every row, only the one for the chosen depth being allocated.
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
        // A negative result stops the loop, and the temporary file is then removed unimpeded by
        // any partial data.
        ok = TIFFWriteScanline(tif, buf, static_cast<uint32_t>(y), 0) >= 0;
    }
    if (ok)
        ok = TIFFFlush(tif) != 0;
    TIFFClose(tif);
    // The target is replaced only after every row was written and flushed; on any failure the
    // existing file stays as it was.
    if (ok)
        return replaceFileWithTemporary(tmpPath, path);
    removePath(tmpPath);
    return false;
}

}  // namespace

namespace {

// libtiff's warnings and errors (unknown tags, a damaged strip) go through the diagnostics reporter
// instead of straight to the terminal; the reader's failures reach the user in its own words.
void tiffMessageToDiagnostics(const char* module, const char* format, va_list args)
{
    // Messages longer than the buffer are truncated to 1023 characters.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    reportDiagnostic(std::string(module ? module : "TIFF") + ": " + text + "\n");
}

}  // namespace

void registerImageCodecs()
{
    // Both the bool and the options forms of decodeStillImage exist; the function pointer taken
    // here resolves to whichever matches the codec's expected type.
    setImageFileCodec(decodeStillImage, encodeStillImage);
    TIFFSetWarningHandler(&tiffMessageToDiagnostics);
    TIFFSetErrorHandler(&tiffMessageToDiagnostics);
}

namespace {

enum class Signature { Png, Jpeg, Tiff, Gif, Other };

Signature signatureOf(const std::string& path)
{
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return Signature::Other;
    // Zeroed so a file shorter than eight bytes cannot match on stale bytes; each test also checks
    // how many were read.
    unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (n == 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Signature::Png;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return Signature::Jpeg;
    // Either byte order, with 42 for classic TIFF or 43 for BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43))))
        return Signature::Tiff;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0))
        return Signature::Gif;
    return Signature::Other;
}

}  // namespace

bool decodeStillImage(const std::string& path, IntImage& out)
{
    // Any result other than Read, a cancellation included, becomes false.
    return decodeStillImage(path, out, ImageReadOptions()) == ImageReadResult::Read;
}

ImageReadResult decodeStillImage(const std::string& path, IntImage& out, const ImageReadOptions& options)
{
    stillread::ReadSession session(path, options);
    const Signature signature = signatureOf(path);
    // A file that cannot be opened also lands here, and unopenedCause reports the read problem
    // instead of the format one when there is one.
    if (signature == Signature::Other)
        return session.fail("Cannot decode file 002.", unopenedCause(path));
    // GIFs go through the program's own reader: the first frame, composed as the open flow does.
    if (signature == Signature::Gif) {
        GifProblem problem = GifProblem::None;
        if (loadGifFirstFrame(path, out, &problem, options))
            return ImageReadResult::Read;
        if (problem == GifProblem::Cancelled)
            return ImageReadResult::Cancelled;
        // A cancelled GIF read is returned as such, without a failure report.
        return session.fail("Cannot load frame 003.", gifProblemCause(problem, path));
    }
    // The size a picture declares is bounded by the image data it holds, and a picture without
    // image data is a failed read: refused before any decoder allocates what the header asks for.
    const StillPictureData held = readStillPictureData(path);
    if (!stillPictureWithinData(held)) {
        // A size beyond what the engine holds is said as such; a file without image data is
        // damaged; else it declares more than its bytes hold (its tiles, when they fill more).
        std::string cause = stillread::unholdableCause(held.width, held.height);
        // Tiles are named only when their filled area is wider or taller than the declared
        // picture.
        const bool tiles = held.filledWidth > held.width || held.filledHeight > held.height;
        if (cause.empty() && held.dataBytes == 0)
            cause = damagedCause();
        else if (cause.empty())
            cause = declaresTooMuchCause(tiles ? held.filledWidth : held.width, tiles ? held.filledHeight : held.height,
                                         stillread::fileSize(path), tiles);
        return session.fail("Cannot load frame 003.", cause);
    }
    // Only TIFF is left after the other signatures were handled, so it falls through to readTiff.
    switch (signature) {
    case Signature::Png: return stillread::readPng(session, out);
    case Signature::Jpeg: return stillread::readJpeg(session, out);
    default: break;
    }
    return stillread::readTiff(session, out);
}

bool encodeStillImage(const std::string& path, const IntImage& image, float quality, const ImageMetadata* metadata)
{
    const bool sixteenAsked = metadata && metadata->bitsPerChannel > 8;
    const Container container = containerFor(path);
    // Nothing is written for an empty or zero-sized image, so an existing file is kept.
    if (!image.hasData() || image.width < 1 || image.height < 1) {
        reportDiagnostic(kBadFormat);
        return false;
    }
    // JPEG never carries alpha, and a 3-byte-per-pixel image has none to write.
    const bool alpha = container != Container::Jpeg && image.bytesPerPixel == 4;
    if (container == Container::Tiff)
        return encodeTiff(path, image, sixteenAsked, alpha, metadata);

    // JPEG holds 8-bit samples only.
    const bool sixteen = sixteenAsked && container == Container::Png;
    // The 16-bit formats always have four samples, so without alpha the fourth is filled opaque
    // below.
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
                // Eight bytes a pixel: four 16-bit samples.
                std::memcpy(line + x * 8, px, 8);
            } else {
                uint8_t px[4];
                image.getPixel8(x, y, px);
                // For a JPEG of a 4-byte image only the first three samples are copied, dropping
                // alpha.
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
    // A profile that cannot be embedded (no IHDR first, no JPEG start marker, more than 255
    // segments) leaves the encoded bytes unchanged, and the save still goes ahead.
    if (metadata && !metadata->iccProfile.empty()) {
        if (container == Container::Png)
            embedPngProfile(bytes, metadata->iccProfile);
        else
            embedJpegProfile(bytes, metadata->iccProfile);
    }
    // The file on disk is replaced only here, after encoding succeeded in memory.
    if (!writeFileReplacing(path, std::string(bytes.constData(), size_t(bytes.size())))) {
        reportDiagnostic(kBadFormat);
        return false;
    }
    return true;
}
