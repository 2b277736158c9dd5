#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/data/twdiagnostics.h"

#include "tarrowind_std_core/data/twfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char kCbiMagic[12] = {'R', 'G', 'B', 'A', '8', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};

std::atomic<ImageFileDecoder> gDecoder{nullptr};
std::atomic<ImageFileEncoder> gEncoder{nullptr};
std::atomic<ImageFileErrorReporter> gReporter{nullptr};

bool isCbiPath(const std::string& path)
{
    return equalsIgnoringAsciiCase(pathExtension(path), "cbi");
}

uint32_t readLe32(const unsigned char* b)
{
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void writeLe32(unsigned char* b, uint32_t v)
{
    b[0] = static_cast<unsigned char>(v & 0xFF);
    b[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    b[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    b[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

} // namespace

void setImageFileCodec(ImageFileDecoder decoder, ImageFileEncoder encoder)
{
    gDecoder.store(decoder);
    gEncoder.store(encoder);
}

void setImageFileErrorReporter(ImageFileErrorReporter reporter)
{
    gReporter.store(reporter);
}

void reportImageFileError(const std::string& message)
{
    if (ImageFileErrorReporter r = gReporter.load()) {
        r(message);
        return;
    }
    reportDiagnostic("Error: " + message + "\n");
}

bool readCbiImage(const std::string& path, IntImage& out)
{
    FILE* f = openFileUtf8(path, "rb");
    if (!f)
        return false;
    unsigned char header[20];
    const size_t got = std::fread(header, 1, sizeof header, f);
    if (got < sizeof header || std::memcmp(header, kCbiMagic, 12) != 0) {
        std::fclose(f);
        return false;
    }
    const uint32_t w = readLe32(header + 12);
    const uint32_t h = readLe32(header + 16);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        !IntImage::sizeAllowed(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA)) {
        std::fclose(f);
        return false;
    }
    IntImage img;
    if (!img.reset(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA,
                   IntImage::INT_IMG_8) ||
        !img.hasData()) {
        std::fclose(f);
        return false;
    }
    // The 8-bit RGBA buffer has exactly the file's pixel layout.
    const size_t bytes = img.byteCount();
    const size_t read = std::fread(img.data8(), 1, bytes, f);
    std::fclose(f);
    if (read < bytes)
        std::memset(img.data8() + read, 255, bytes - read);
    out = std::move(img);
    return true;
}

bool writeCbiImage(const std::string& path, const IntImage& image)
{
    FILE* f = openFileUtf8(path, "wb");
    if (!f)
        return false;
    unsigned char header[20];
    std::memcpy(header, kCbiMagic, 12);
    const bool hasPixels = image.hasData() && image.width > 0 && image.height > 0;
    writeLe32(header + 12, hasPixels ? static_cast<uint32_t>(image.width) : 0);
    writeLe32(header + 16, hasPixels ? static_cast<uint32_t>(image.height) : 0);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    if (hasPixels) {
        const bool direct = image.pixelFormat == IntImage::INT_IMG_RGBA && image.bitDepth == IntImage::INT_IMG_8;
        std::vector<uint8_t> row(static_cast<size_t>(image.width) * 4);
        for (int32_t y = 0; ok && y < image.height; ++y) {
            const uint8_t* src;
            if (direct) {
                src = image.data8() + image.sampleIndex(0, y);
            } else {
                for (int32_t x = 0; x < image.width; ++x)
                    image.getPixel8(x, y, &row[static_cast<size_t>(x) * 4]);
                src = row.data();
            }
            ok = std::fwrite(src, 1, row.size(), f) == row.size();
        }
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

bool readCbiImageBytes(const uint8_t* bytes, size_t size, IntImage& out)
{
    if (size < 20 || std::memcmp(bytes, kCbiMagic, 12) != 0)
        return false;
    const uint32_t w = readLe32(bytes + 12);
    const uint32_t h = readLe32(bytes + 16);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX ||
        !IntImage::sizeAllowed(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA))
        return false;
    IntImage img;
    if (!img.reset(static_cast<int32_t>(w), static_cast<int32_t>(h), IntImage::INT_IMG_RGBA,
                   IntImage::INT_IMG_8) ||
        !img.hasData())
        return false;
    const size_t pixelBytes = img.byteCount();
    const size_t available = std::min(pixelBytes, size - 20);
    std::memcpy(img.data8(), bytes + 20, available);
    if (available < pixelBytes)
        std::memset(img.data8() + available, 255, pixelBytes - available);
    out = std::move(img);
    return true;
}

std::vector<uint8_t> cbiImageBytes(const IntImage& image)
{
    const bool hasPixels = image.hasData() && image.width > 0 && image.height > 0;
    const size_t rowBytes = hasPixels ? static_cast<size_t>(image.width) * 4 : 0;
    std::vector<uint8_t> bytes;
    bytes.reserve(20 + rowBytes * static_cast<size_t>(hasPixels ? image.height : 0));
    bytes.resize(20);
    std::memcpy(bytes.data(), kCbiMagic, 12);
    writeLe32(bytes.data() + 12, hasPixels ? static_cast<uint32_t>(image.width) : 0);
    writeLe32(bytes.data() + 16, hasPixels ? static_cast<uint32_t>(image.height) : 0);
    if (!hasPixels)
        return bytes;
    const bool direct = image.pixelFormat == IntImage::INT_IMG_RGBA && image.bitDepth == IntImage::INT_IMG_8;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* src;
        if (direct) {
            src = image.data8() + image.sampleIndex(0, y);
        } else {
            for (int32_t x = 0; x < image.width; ++x)
                image.getPixel8(x, y, &row[static_cast<size_t>(x) * 4]);
            src = row.data();
        }
        bytes.insert(bytes.end(), src, src + rowBytes);
    }
    return bytes;
}

bool loadImageFile(const std::string& path, IntImage& out)
{
    if (isCbiPath(path))
        return readCbiImage(path, out);
    ImageFileDecoder decoder = gDecoder.load();
    if (!decoder) {
        reportImageFileError("Cannot create file loader 001.");
        return false;
    }
    return decoder(path, out);
}

bool saveImageFile(const std::string& path, const IntImage& image, float quality,
                   const ImageMetadata* metadata)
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
