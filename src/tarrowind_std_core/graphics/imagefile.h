#pragma once
// Reading and writing single image files. The raw ".cbi" format is handled here; every other
// format goes through the platform codec, which a higher layer (media) installs at start-up with
// setImageFileCodec, so that the document model can read and write images without depending on
// the codec libraries.
//
// Raw ".cbi": the 12 bytes "RGBA8XXXXXXX", width and height as unsigned 32-bit little-endian,
// then width x height pixels of R, G, B, A bytes, rows from the top. Nothing else.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QVariant>

#include "tarrowind_std_core/graphics/imagedatabounds.h"
#include "tarrowind_std_core/graphics/intimage.h"

// One metadata property to copy into a written file: its name in the metadata query language
// ("System.Photo.Orientation") and its value.
struct ImageMetadataProperty {
    std::string name;
    QVariant value;
};

// Optional description of the output that saveImageFile receives.
struct ImageMetadata {
    const std::vector<ImageMetadataProperty>* properties = nullptr;
    std::string profileDescription;   // "sRGB" or "Adobe RGB"; not written into the file
    std::vector<uint8_t> iccProfile;  // embedded when not empty
    int colorSpace = 0;               // 3 sRGB, 4 Adobe RGB, other: not given
    int bitsPerChannel = 8;           // above 8 asks for 16-bit samples
};

// What one read of a picture may cost, and how it is stopped early.
struct ImageReadOptions {
    // Polled between rows, scans, strips, tiles and frames; once it answers true the read stops
    // within a fraction of a second and gives ImageReadResult::Cancelled. Empty: never.
    std::function<bool()> cancelled;
    // The memory the decoder and the picture may take together; a file that needs more is
    // refused before the allocation.
    int64_t memoryBytes = IMAGE_FILE_DECODE_BYTES;
    // Set by a caller that can ask the user: a PNG, JPEG or TIFF refused only because the
    // picture its header declares (with the decoder's working memory known with it) passes
    // memoryBytes is not reported; the read gives ImageReadResult::OverBudget and stores here the
    // bytes it would take, found before anything of that size is allocated. Read again with
    // memoryBytes at least that plus IMAGE_FILE_ALLOWED_HEADROOM, it passes that check. Null: such
    // a picture fails like any other, reported.
    int64_t* overBudgetBytes = nullptr;
};

// What a picture the user allowed beyond the budget gets besides the bytes its refusal named:
// the decoders' own buffers that its header does not tell (rows, tables, a tile).
constexpr int64_t IMAGE_FILE_ALLOWED_HEADROOM = int64_t(64) << 20;

// A cancelled read is not a failure: nothing is reported for it, nor for OverBudget (see above).
enum class ImageReadResult { Read, Failed, Cancelled, OverBudget };

// Reads an image: ".cbi" (any letter case) as a raw image, anything else through the platform
// codec. True when out holds the image; out is left alone on failure.
bool loadImageFile(const std::string& path, IntImage& out);
// The same within the options' budget, and stopped when they ask. Failures are reported as for
// loadImageFile; out is left alone unless the result is Read.
ImageReadResult loadImageFile(const std::string& path, IntImage& out, const ImageReadOptions& options);

// Writes an image: ".cbi" as a raw image (quality and metadata ignored), anything else through the
// platform codec (PNG, TIFF, otherwise JPEG at the given quality 0..100). True on success.
bool saveImageFile(const std::string& path, const IntImage& image, float quality, const ImageMetadata* metadata);

// The raw format. Reading refuses a wrong magic, a zero size, a size the engine cannot hold and
// a file without pixel bytes; a file cut short reads its missing bytes as 255, up to
// IMAGE_FILE_FREE_PIXELS pixels (a larger picture must hold all of its pixels).
bool readCbiImage(const std::string& path, IntImage& out);
// The same within the options' memory, stopped between rows when they ask. Nothing is reported.
ImageReadResult readCbiImage(const std::string& path, IntImage& out, const ImageReadOptions& options);
// Any format and depth is written as 8-bit RGBA. False when the file cannot be written.
bool writeCbiImage(const std::string& path, const IntImage& image);
// The same two in memory: readCbiImage of a file holding exactly these bytes, and the bytes
// writeCbiImage would write (empty when the image cannot be held).
bool readCbiImageBytes(const uint8_t* bytes, size_t size, IntImage& out);
std::vector<uint8_t> cbiImageBytes(const IntImage& image);
// The header of a raw image: 20 bytes.
constexpr size_t CBI_HEADER_BYTES = 20;
void writeCbiHeaderBytes(int32_t width, int32_t height, uint8_t* header);
// The sides of the raw image the bytes hold when readCbiImageBytes accepts its header and the
// bytes are exactly header and pixels, no byte short or over: the pixels are then the bytes after
// the header, as 8-bit RGBA rows. False otherwise.
bool cbiCompleteImage(const uint8_t* bytes, size_t size, int32_t& width, int32_t& height);
// The length of the raw image file whose header starts the bytes, as its sides declare it (header
// included); 0 when the bytes are shorter than a header, the largest value when it passes 64 bits.
unsigned long long cbiDeclaredBytes(const uint8_t* bytes, size_t size);

// The platform codec behind loadImageFile and saveImageFile for every format but ".cbi".
using ImageFileDecoder = ImageReadResult (*)(const std::string& path, IntImage& out, const ImageReadOptions& options);
using ImageFileEncoder = bool (*)(const std::string& path, const IntImage& image, float quality,
                                  const ImageMetadata* metadata);
void setImageFileCodec(ImageFileDecoder decoder, ImageFileEncoder encoder);

// Errors of image reading and writing meant for the user go through one reporter; the shell
// installs one that shows the editor's own message box over its window. Without one the text is
// printed.
using ImageFileErrorReporter = void (*)(const std::string& message);
void setImageFileErrorReporter(ImageFileErrorReporter reporter);
// The reporter installed now (null when none), so that a caller can put it back after its own.
ImageFileErrorReporter imageFileErrorReporter();
void reportImageFileError(const std::string& message);
