#pragma once
// What the still-picture readers (PNG, JPEG, TIFF) share: the memory budget of one read, its
// cancellation, its failure report, and the picture they fill upright from rows in the file's
// order. Every allocation a file causes is taken from the budget before it is made; the picture is
// the only whole-image buffer, written row by row as the decoder delivers rows.

#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stillread {

// One read of one file.
class ReadSession {
public:
    ReadSession(const std::string& path, const ImageReadOptions& options);

    const std::string& path() const { return path_; }
    int64_t budget() const { return budget_; }
    int64_t used() const { return used_; }
    int64_t left() const { return budget_ - used_; }
    // Takes bytes from the budget; false, with nothing taken, when they do not fit.
    bool take(int64_t bytes);
    void give(int64_t bytes);
    // Whether the caller asked the read to stop (remembered once seen).
    bool cancelled();

    // A failed read for the user: the numbered text, then the file and the cause. Failed.
    ImageReadResult fail(const char* code, const std::string& cause);
    // A picture of width x height whose header-declared need of `more` bytes beside what is in
    // use now does not fit the budget: OverBudget, with the bytes the read needs stored, when the
    // caller can ask (ImageReadOptions::overBudgetBytes), else fail() as a refusal for its size.
    ImageReadResult overBudget(const char* code, long long width, long long height, int64_t more);
    // The result of a read that stopped because it was asked to: nothing is reported.
    ImageReadResult stop();

private:
    std::string path_;
    const ImageReadOptions& options_;
    int64_t budget_ = 0;
    int64_t used_ = 0;
    bool cancelled_ = false;
};

// The picture of a read, filled from rows as the file stores them and turned upright by an
// orientation 1..8 (EXIF and TIFF share the numbering): 5 to 8 turn it a quarter clockwise, then
// 3, 4, 7, 8 flip it vertically and 2, 3, 5, 8 mirror it horizontally. Rows carry red, green,
// blue and (when the source has alpha) alpha, 8 or 16 bits a sample; a picture whose alpha is
// opaque everywhere ends as RGB.
class UprightPicture {
public:
    // Allocates the picture, its bytes taken from the session's budget first: Read when it is
    // ready, else the failure, said through the session (a size the engine cannot hold, a picture
    // past the budget, memory that ran out). Rows come in order (each is written once, then put)
    // unless turnAtEnd: then any row may be written at any time, and a picture to be turned a
    // quarter is turned at the end, through a second picture that is taken from the budget here
    // too. alsoNeeds: what the read takes beside the picture afterwards, as far as the header
    // tells, counted in what a read past the budget says it needs.
    ImageReadResult start(ReadSession& session, int width, int height, int orientation, bool alpha, bool sixteen,
                          bool turnAtEnd = false, int64_t alsoNeeds = 0);
    // The bytes the picture of this size and kind takes.
    static int64_t bytesFor(int64_t width, int64_t height, bool alpha, bool sixteen);
    // Where the decoder writes stored row y (samples as above): the picture's own row when it
    // needs no turn, else a scratch row that put() then places.
    void* row(int y);
    void put(int y);
    // Drops an opaque alpha, turns, flips and mirrors; out then holds the picture. Read, or the
    // failure said through the session when memory ran out for the turn.
    ImageReadResult finish(IntImage& out);

private:
    ReadSession* session_ = nullptr;
    IntImage image_;
    std::vector<uint8_t> scratch_;
    int width_ = 0, height_ = 0;
    int orientation_ = 1;
    bool alpha_ = false, sixteen_ = false, turnAtEnd_ = false;
    int64_t taken_ = 0;
};

// The EXIF orientation (1..8) in the bytes of an APP1 "Exif" segment's body, or 1.
int exifOrientation(const uint8_t* body, size_t size);

// The file's length in bytes, 0 when unknown.
int64_t fileSize(const std::string& path);

// The readers, each refusing what does not fit the session's budget before allocating it.
ImageReadResult readJpeg(ReadSession& session, IntImage& out);
ImageReadResult readPng(ReadSession& session, IntImage& out);
ImageReadResult readTiff(ReadSession& session, IntImage& out);

// Why a picture of this declared size cannot be held at all, or an empty text when it can (as
// 8-bit RGBA, the form every picture may end up in).
std::string unholdableCause(long long width, long long height);

}  // namespace stillread
