/*
 * Reads and writes a raw picture format, and hands every other path to a decoder or encoder
 * installed at run time through setImageFileCodec. The raw header holds a fixed 12-byte tag, then
 * the width and height as little-endian 32-bit values at offsets 12 and 16, and is followed by
 * 8-bit RGBA pixels row by row. Reading checks the tag, that the file holds enough pixel bytes for
 * the declared size, and the caller's memory limit, all before imageForCbiHeader allocates; a file
 * cut short is padded with 255. Writing to a file and encoding to memory both take their rows from
 * putCbiRows. The codec and reporter pointers are atomics, so they can be installed and read from
 * different threads without a lock.
 */
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/data/twfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

const char kCbiMagic[12] = {'R', 'G', 'B', 'A', '8', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};

// Null until setImageFileCodec installs a codec; until then loadImageFile and saveImageFile report
// an error for every path that is not raw.
std::atomic<ImageFileDecoder> gDecoder{nullptr};
std::atomic<ImageFileEncoder> gEncoder{nullptr};
std::atomic<ImageFileErrorReporter> gReporter{nullptr};

// The extension is matched without regard to ASCII case, so "a.CBI" is read as raw as well.
bool isCbiPath(const std::string& path)
{
    return equalsIgnoringAsciiCase(pathExtension(path), "cbi");
}

uint32_t readLe32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

void writeLe32(unsigned char* b, uint32_t v)
{
    b[0] = static_cast<unsigned char>(v & 0xFF);
    b[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    b[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    b[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

}  // namespace

void setImageFileCodec(ImageFileDecoder decoder, ImageFileEncoder encoder)
{
    gDecoder.store(decoder);
    gEncoder.store(encoder);
}

void setImageFileErrorReporter(ImageFileErrorReporter reporter)
{
    gReporter.store(reporter);
}

ImageFileErrorReporter imageFileErrorReporter()
{
    return gReporter.load();
}

// With no reporter installed, the message goes to the diagnostics channel with an "Error: " prefix
// and a newline.
void reportImageFileError(const std::string& message)
{
    if (ImageFileErrorReporter r = gReporter.load()) {
        r(message);
        return;
    }
    reportDiagnostic("Error: " + message + "\n");
}

namespace {

constexpr size_t kCbiHeaderBytes = CBI_HEADER_BYTES;

// The blank 8-bit RGBA image a raw header announces; false for bytes that are not a raw header
// or a size the engine does not hold.
bool imageForCbiHeader(const unsigned char* header, IntImage& img)
{
    if (std::memcmp(header, kCbiMagic, 12) != 0)
        return false;
    const uint32_t w = readLe32(header + 12);
    const uint32_t h = readLe32(header + 16);
    // Sides above INT32_MAX would turn negative when cast to int32_t, so they are refused before
    // the casts below.
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        !IntImage::sizeAllowed(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA))
        return false;
    return img.reset(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) &&
           img.hasData();
}

// Whether a raw image of the header's size may be read from this many pixel bytes: some at least,
// and all of them beyond the free size (missing bytes are filled, and a few bytes must not make
// the reader fill a gigabyte).
bool cbiPixelsHeld(const unsigned char* header, unsigned long long presentBytes)
{
    // Both sides come from 32 bits, so their product fits in 64 bits. Example: a 5000 x 5000
    // header is 25,000,000 pixels, more than the free 16,777,216, so it needs at least 100,000,000
    // pixel bytes; a 4096 x 4096 header needs only one.
    const unsigned long long pixels = static_cast<unsigned long long>(readLe32(header + 12)) * readLe32(header + 16);
    return presentBytes > 0 &&
           (pixels <= static_cast<unsigned long long>(IMAGE_FILE_FREE_PIXELS) || presentBytes / 4 >= pixels);
}

// A file cut short: the samples past the first `read` bytes become 255.
void fillUnread(IntImage& img, size_t read)
{
    const size_t bytes = img.byteCount();
    // Nothing is filled when the whole buffer was read. In 8-bit RGBA, 255 in every sample is
    // opaque white.
    if (read < bytes)
        std::memset(img.data8() + read, 255, bytes - read);
}

// An image with no data or a zero side is written as a 0 x 0 header with no pixel bytes.
bool hasCbiPixels(const IntImage& image)
{
    return image.hasData() && image.width > 0 && image.height > 0;
}

void writeCbiHeader(const IntImage& image, unsigned char* header)
{
    std::memcpy(header, kCbiMagic, 12);
    const bool hasPixels = hasCbiPixels(image);
    writeLe32(header + 12, hasPixels ? static_cast<uint32_t>(image.width) : 0);
    writeLe32(header + 16, hasPixels ? static_cast<uint32_t>(image.height) : 0);
}

// Hands the image's rows as 8-bit RGBA to put (pointer, byte count), top to bottom, until put
// returns false; false then.
template <typename Put>
bool putCbiRows(const IntImage& image, Put put)
{
    if (!hasCbiPixels(image))
        return true;
    // 8-bit RGBA rows go straight from the image buffer. Every other format or depth is converted
    // pixel by pixel through getPixel8 into the row buffer. Each call to put receives width * 4
    // bytes.
    const bool direct = image.pixelFormat == IntImage::INT_IMG_RGBA && image.bitDepth == IntImage::INT_IMG_8;
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* src;
        if (direct) {
            src = image.data8() + image.sampleIndex(0, y);
        } else {
            for (int32_t x = 0; x < image.width; ++x)
                image.getPixel8(x, y, &row[static_cast<size_t>(x) * 4]);
            src = row.data();
        }
        if (!put(src, row.size()))
            return false;
    }
    return true;
}

}  // namespace

bool readCbiImage(const std::string& path, IntImage& out)
{
    return readCbiImage(path, out, ImageReadOptions()) == ImageReadResult::Read;
}

ImageReadResult readCbiImage(const std::string& path, IntImage& out, const ImageReadOptions& options)
{
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return ImageReadResult::Failed;
    unsigned char header[kCbiHeaderBytes];
    IntImage img;
    // If the seek fails, length stays -1, which is below the header size, so headerOk is false.
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        length = std::ftell(f);
    std::rewind(f);
    // cbiPixelsHeld is evaluated only after length is known to cover the header, so the
    // subtraction cannot wrap.
    const bool headerOk = length >= long(kCbiHeaderBytes) && std::fread(header, 1, sizeof header, f) == sizeof header &&
                          std::memcmp(header, kCbiMagic, 12) == 0 &&
                          cbiPixelsHeld(header, static_cast<unsigned long long>(length) - kCbiHeaderBytes);
    // The picture is all the memory a raw image takes.
    const bool ok = headerOk &&
                    (cbiDeclaredBytes(header, sizeof header) - kCbiHeaderBytes <=
                     static_cast<unsigned long long>(std::max<int64_t>(options.memoryBytes, 0))) &&
                    imageForCbiHeader(header, img);
    // The 8-bit RGBA buffer has exactly the file's pixel layout; it is read a band of rows at a
    // time so that a cancel is seen between bands.
    ImageReadResult result = ok ? ImageReadResult::Read : ImageReadResult::Failed;
    if (ok) {
        const size_t bytes = img.byteCount();
        // An 8 MiB band: a 16384 x 16384 picture (1 GiB of pixels) is read in 128 bands, with
        // cancellation checked before each one.
        const size_t band = size_t(8) << 20;
        size_t read = 0;
        while (read < bytes) {
            if (options.cancelled && options.cancelled()) {
                result = ImageReadResult::Cancelled;
                break;
            }
            const size_t want = std::min(band, bytes - read);
            const size_t got = std::fread(img.data8() + read, 1, want, f);
            read += got;
            // A short read ends the loop, and fillUnread pads the rest of the buffer.
            if (got < want)
                break;
        }
        fillUnread(img, read);
    }
    std::fclose(f);
    // On cancellation or failure, out keeps its previous contents and the partly read image is
    // dropped.
    if (result == ImageReadResult::Read)
        out = std::move(img);
    return result;
}

bool writeCbiImage(const std::string& path, const IntImage& image)
{
    FILE* f = openFileUtf8(path, "wb");
    if (!f)
        return false;
    unsigned char header[kCbiHeaderBytes];
    writeCbiHeader(image, header);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header &&
              putCbiRows(image, [f](const uint8_t* row, size_t n) { return std::fwrite(row, 1, n, f) == n; });
    // A failing fclose counts as a failed write, since buffered bytes may not have reached the
    // file.
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

bool readCbiImageBytes(const uint8_t* bytes, size_t size, IntImage& out)
{
    IntImage img;
    if (size < kCbiHeaderBytes || std::memcmp(bytes, kCbiMagic, 12) != 0 ||
        !cbiPixelsHeld(bytes, size - kCbiHeaderBytes) || !imageForCbiHeader(bytes, img))
        return false;
    // cbiPixelsHeld has already required at least one pixel byte, and every byte beyond the free
    // size. Bytes past the image are ignored, and missing bytes are filled.
    const size_t available = std::min(img.byteCount(), size - kCbiHeaderBytes);
    std::memcpy(img.data8(), bytes + kCbiHeaderBytes, available);
    fillUnread(img, available);
    out = std::move(img);
    return true;
}

unsigned long long cbiDeclaredBytes(const uint8_t* bytes, size_t size)
{
    if (size < kCbiHeaderBytes)
        return 0;
    // Sides up to 2^32 - 1: the pixel count fits in 64 bits, four bytes each may not.
    const unsigned long long pixels = static_cast<unsigned long long>(readLe32(bytes + 12)) * readLe32(bytes + 16);
    // Too large to count in bytes: the result saturates to the maximum, so any comparison with a
    // size or a memory limit refuses it.
    if (pixels > (std::numeric_limits<unsigned long long>::max() - kCbiHeaderBytes) / 4)
        return std::numeric_limits<unsigned long long>::max();
    return kCbiHeaderBytes + 4 * pixels;
}

void writeCbiHeaderBytes(int32_t width, int32_t height, uint8_t* header)
{
    std::memcpy(header, kCbiMagic, 12);
    writeLe32(header + 12, static_cast<uint32_t>(width));
    writeLe32(header + 16, static_cast<uint32_t>(height));
}

// Accepts only a buffer of exactly header plus 4 * w * h bytes, with no missing and no trailing
// bytes, and writes the sides only on success.
bool cbiCompleteImage(const uint8_t* bytes, size_t size, int32_t& width, int32_t& height)
{
    if (size < kCbiHeaderBytes || std::memcmp(bytes, kCbiMagic, 12) != 0)
        return false;
    const uint32_t w = readLe32(bytes + 12);
    const uint32_t h = readLe32(bytes + 16);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        !IntImage::sizeAllowed(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA) ||
        cbiDeclaredBytes(bytes, size) != size)
        return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

std::vector<uint8_t> cbiImageBytes(const IntImage& image)
{
    std::vector<uint8_t> bytes(kCbiHeaderBytes);
    writeCbiHeader(image, bytes.data());
    // The full size is reserved only when pixels follow; otherwise the result is the header alone.
    if (hasCbiPixels(image))
        bytes.reserve(kCbiHeaderBytes + static_cast<size_t>(image.width) * 4 * static_cast<size_t>(image.height));
    putCbiRows(image, [&bytes](const uint8_t* row, size_t n) {
        bytes.insert(bytes.end(), row, row + n);
        return true;
    });
    return bytes;
}

bool loadImageFile(const std::string& path, IntImage& out)
{
    return loadImageFile(path, out, ImageReadOptions()) == ImageReadResult::Read;
}

ImageReadResult loadImageFile(const std::string& path, IntImage& out, const ImageReadOptions& options)
{
    if (isCbiPath(path))
        return readCbiImage(path, out, options);
    ImageFileDecoder decoder = gDecoder.load();
    if (!decoder) {
        reportImageFileError("Cannot create file loader 001.");
        return ImageReadResult::Failed;
    }
    return decoder(path, out, options);
}

bool saveImageFile(const std::string& path, const IntImage& image, float quality, const ImageMetadata* metadata)
{
    if (isCbiPath(path))
        return writeCbiImage(path, image);
    ImageFileEncoder encoder = gEncoder.load();
    if (!encoder) {
        reportImageFileError("Cannot save file. You may need to install the proper drivers for this "
                             "image format, or update your operating system. Please visit the "
                             "Tilegrove support page for more information.");
        return false;
    }
    return encoder(path, image, quality, metadata);
}
