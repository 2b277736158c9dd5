/*
 * Implements the pieces the still-picture readers share. ReadSession keeps a byte budget that take
 * and give move used_ within. It asks the caller's cancel callback until the callback once says
 * yes, and it turns failures into a reported message or an OverBudget result. UprightPicture is
 * used in a fixed order: start first, then for each stored row row() to get the buffer and put()
 * to place it, then finish. finish drops an all-opaque alpha, applies any quarter turn left for
 * the end, flips, mirrors, hands the image over and returns its bytes to the session.
 * exifOrientation, fileSize and unholdableCause serve the readers' header checks.
 */
#include "media/stillimageread.h"

#include "media/readproblem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace stillread {

// A negative memoryBytes becomes a budget of 0, so every positive take then fails.
ReadSession::ReadSession(const std::string& path, const ImageReadOptions& options)
    : path_(path), options_(options), budget_(std::max<int64_t>(options.memoryBytes, 0))
{
}

bool ReadSession::take(int64_t bytes)
{
    // Written as a subtraction so that a huge request cannot overflow. Example: with budget 100
    // and 60 used, take(40) succeeds and take(41) fails. Since used_ never exceeds budget_, a take
    // of 0 always succeeds.
    if (bytes < 0 || bytes > budget_ - used_)
        return false;
    used_ += bytes;
    return true;
}

void ReadSession::give(int64_t bytes)
{
    // Clamped at 0, so giving back more than was taken leaves nothing in use.
    used_ = std::max<int64_t>(0, used_ - bytes);
}

bool ReadSession::cancelled()
{
    // Once the callback has said yes it is not asked again; without a callback the read is never
    // cancelled.
    if (!cancelled_ && options_.cancelled)
        cancelled_ = options_.cancelled();
    return cancelled_;
}

ImageReadResult ReadSession::fail(const char* code, const std::string& cause)
{
    reportImageFileError(readFailureText(code, path_, cause));
    return ImageReadResult::Failed;
}

ImageReadResult ReadSession::overBudget(const char* code, long long width, long long height, int64_t more)
{
    // When there is no place to store the need, the read is refused outright, and the budget is
    // named in the message.
    if (!options_.overBudgetBytes)
        return fail(code, decodingMemoryCause(width, height, budget_));
    *options_.overBudgetBytes = used_ + std::max<int64_t>(0, more);
    return ImageReadResult::OverBudget;
}

ImageReadResult ReadSession::stop()
{
    return ImageReadResult::Cancelled;
}

int64_t UprightPicture::bytesFor(int64_t width, int64_t height, bool alpha, bool sixteen)
{
    // Example: 100 x 50 RGBA with 16-bit samples takes 100*50*4*2 = 40000 bytes.
    return width * height * (alpha ? 4 : 3) * (sixteen ? 2 : 1);
}

ImageReadResult UprightPicture::start(ReadSession& session, int width, int height, int orientation, bool alpha,
                                      bool sixteen, bool turnAtEnd, int64_t alsoNeeds)
{
    session_ = &session;
    width_ = width;
    height_ = height;
    // Orientations outside 1..8 are treated as 1, upright.
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
    alpha_ = alpha;
    sixteen_ = sixteen;
    // Orientations 5 to 8 include a quarter turn, which swaps the picture's width and height
    // unless the turn waits for finish.
    const bool turn = orientation_ >= 5;
    turnAtEnd_ = turn && turnAtEnd;
    const bool turnNow = turn && !turnAtEnd;
    const int outW = turnNow ? height : width;
    const int outH = turnNow ? width : height;
    const int format = alpha ? IntImage::INT_IMG_RGBA : IntImage::INT_IMG_RGB;
    // Both shapes are checked, because a picture turned at the end exists in both.
    if (width < 1 || height < 1 || !IntImage::sizeAllowed(outW, outH, format) ||
        !IntImage::sizeAllowed(outH, outW, format))
        return session.fail("Cannot load frame 003.", tooLargeCause(width, height));
    const int64_t rowBytes = int64_t(width) * (alpha ? 4 : 3) * (sixteen ? 2 : 1);
    // Example: 100 x 50 RGB with 8-bit samples and orientation 6, turned row by row, takes 15000 +
    // 300 = 15300 bytes. Turned at the end, it takes 30000 bytes, covering the second picture that
    // finish makes.
    const int64_t bytes = bytesFor(width, height, alpha, sixteen) * (turnAtEnd_ ? 2 : 1) + (turnNow ? rowBytes : 0);
    if (!session.take(bytes))
        return session.overBudget("Cannot load frame 003.", width, height, bytes + alsoNeeds);
    // taken_ is given back to the session in finish.
    taken_ = bytes;
    bool made =
        image_.reset(outW, outH, format, sixteen ? IntImage::INT_IMG_16 : IntImage::INT_IMG_8) && image_.hasData();
    if (made && turnNow) {
        try {
            scratch_.resize(size_t(rowBytes));
        } catch (const std::bad_alloc&) {
            made = false;
        }
    }
    return made ? ImageReadResult::Read : session.fail("Cannot load format 004.", notEnoughMemoryCause(width, height));
}

void* UprightPicture::row(int y)
{
    if (orientation_ >= 5 && !turnAtEnd_)
        return scratch_.data();
    // sampleIndex counts samples, so it is doubled into bytes for 16-bit samples.
    return image_.data8() + image_.sampleIndex(0, y) * (sixteen_ ? 2 : 1);
}

namespace {

// Places a stored row as a column of the turned picture: pixel x of stored row y goes to
// (H - 1 - y, x), H the stored height.
template <typename Sample>
void placeColumn(IntImage& img, const Sample* src, int y, int width, int storedHeight)
{
    Sample* const samples = reinterpret_cast<Sample*>(img.data8());
    const int bpp = img.bytesPerPixel;
    for (int x = 0; x < width; ++x) {
        // Example: with a stored height of 50, stored row 0 fills column 49, so the top row
        // becomes the right column of the quarter-turned picture.
        Sample* dst = samples + img.sampleIndex(storedHeight - 1 - y, x);
        for (int k = 0; k < bpp; ++k)
            dst[k] = src[size_t(x) * size_t(bpp) + size_t(k)];
    }
}

// Whether every alpha sample is the largest value.
template <typename Sample>
bool opaque(const IntImage& img, Sample max)
{
    const Sample* s = reinterpret_cast<const Sample*>(img.data8());
    // Four samples per pixel are read, since only pictures started with alpha are checked.
    const size_t pixels = size_t(img.width) * size_t(img.height);
    for (size_t i = 0; i < pixels; ++i)
        if (s[i * 4 + 3] != max)
            return false;
    return true;
}

// RGBA to RGB in the same buffer: each pixel moves down to a place at or before its own.
template <typename Sample>
void dropAlpha(IntImage& img)
{
    Sample* s = reinterpret_cast<Sample*>(img.data8());
    const size_t pixels = size_t(img.width) * size_t(img.height);
    for (size_t i = 0; i < pixels; ++i) {
        s[i * 3] = s[i * 4];
        s[i * 3 + 1] = s[i * 4 + 1];
        s[i * 3 + 2] = s[i * 4 + 2];
    }
    img.pixelFormat = IntImage::INT_IMG_RGB;
    img.bytesPerPixel = 3;
    // The buffer is the image's own malloc block: shrinking it gives the alpha's quarter back.
    if (void* smaller = std::realloc(img.data, img.byteCount()))
        img.data = static_cast<uint8_t*>(smaller);
}

}  // namespace

void UprightPicture::put(int y)
{
    if (orientation_ < 5 || turnAtEnd_)
        return;
    if (sixteen_)
        placeColumn(image_, reinterpret_cast<const uint16_t*>(scratch_.data()), y, width_, height_);
    else
        placeColumn(image_, scratch_.data(), y, width_, height_);
}

ImageReadResult UprightPicture::finish(IntImage& out)
{
    // Swapping with an empty vector frees the scratch row's memory, not just its contents.
    std::vector<uint8_t>().swap(scratch_);
    // Alpha is dropped before the end turn, so the turned copy is allocated at the smaller RGB
    // size.
    if (alpha_ && (sixteen_ ? opaque<uint16_t>(image_, 65535) : opaque<uint8_t>(image_, 255))) {
        if (sixteen_)
            dropAlpha<uint16_t>(image_);
        else
            dropAlpha<uint8_t>(image_);
    }
    if (turnAtEnd_) {
        IntImage turned;
        // The turned picture has the swapped size and the format left after any alpha drop.
        if (!turned.reset(image_.height, image_.width, image_.pixelFormat, image_.bitDepth) || !turned.hasData())
            return session_->fail("Cannot load format 004.", notEnoughMemoryCause(width_, height_));
        const size_t rowSamples = size_t(image_.width) * size_t(image_.bytesPerPixel);
        for (int y = 0; y < image_.height; ++y) {
            if (sixteen_)
                placeColumn(turned, image_.data16() + rowSamples * size_t(y), y, image_.width, image_.height);
            else
                placeColumn(turned, image_.data8() + rowSamples * size_t(y), y, image_.width, image_.height);
        }
        image_ = std::move(turned);
    }
    const int o = orientation_;
    // Flips vertically by swapping rows k and height-1-k through one temporary row; the middle row
    // of an odd height stays in place.
    if (o == 3 || o == 4 || o == 7 || o == 8) {
        const size_t rowBytes = size_t(image_.width) * size_t(image_.bytesPerPixel) * (sixteen_ ? 2 : 1);
        std::vector<uint8_t> tmp(rowBytes);
        for (int k = 0; k < image_.height / 2; ++k) {
            uint8_t* a = image_.data8() + size_t(k) * rowBytes;
            uint8_t* b = image_.data8() + size_t(image_.height - 1 - k) * rowBytes;
            std::memcpy(tmp.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, tmp.data(), rowBytes);
        }
    }
    // Mirroring comes last, after the turn and the flip.
    if (o == 2 || o == 3 || o == 5 || o == 8)
        image_.mirrorHorizontal();
    out = std::move(image_);
    // Returns what start took; a picture that was never started has no session and nothing to give
    // back.
    if (session_)
        session_->give(taken_);
    taken_ = 0;
    return ImageReadResult::Read;
}

int exifOrientation(const uint8_t* body, size_t size)
{
    // At least 14 bytes are needed: the 6-byte marker plus the 8-byte TIFF header, which holds the
    // byte order, the value 42 and the offset of the first IFD.
    if (size < 14 || std::memcmp(body, "Exif\0\0", 6) != 0)
        return 1;
    const uint8_t* t = body + 6;
    const size_t n = size - 6;
    // The byte-order mark decides how u16 and u32 read every later field.
    const bool little = t[0] == 'I' && t[1] == 'I';
    if (!little && !(t[0] == 'M' && t[1] == 'M'))
        return 1;
    const auto u16 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(t[at]) | (uint32_t(t[at + 1]) << 8) : (uint32_t(t[at]) << 8) | uint32_t(t[at + 1]);
    };
    const auto u32 = [&](size_t at) -> uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    if (u16(2) != 42)
        return 1;
    const size_t ifd = u32(4);
    // The IFD must lie inside the data, with room for its two-byte entry count. The comparison
    // uses a subtraction so that a large offset cannot overflow.
    if (ifd > n || n - ifd < 2)
        return 1;
    const size_t entries = u16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + i * 12;
        // Each entry is 12 bytes. A count that runs past the data stops the search, and the result
        // is 1.
        if (e > n || n - e < 12)
            break;
        // The orientation: a SHORT, its value in the entry's first two value bytes.
        if (u16(e) == 0x0112 && u16(e + 2) == 3) {
            const uint32_t v = u16(e + 8);
            return v >= 1 && v <= 8 ? int(v) : 1;
        }
    }
    return 1;
}

int64_t fileSize(const std::string& path)
{
    struct stat info {};
    // A failed stat gives 0, the same as an empty file.
    return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

std::string unholdableCause(long long width, long long height)
{
    // A side below 1 points to a damaged header, not a large picture.
    if (width < 1 || height < 1)
        return damagedCause();
    // Sides beyond int32 are refused first, so the cast to int32_t cannot wrap.
    if (width > INT32_MAX || height > INT32_MAX ||
        !IntImage::sizeAllowed(int32_t(width), int32_t(height), IntImage::INT_IMG_RGBA))
        return tooLargeCause(width, height);
    // An empty text means the size can be held.
    return std::string();
}

}  // namespace stillread
