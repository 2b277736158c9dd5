#pragma once
// The size a picture file may declare is bounded by the image data it holds, not by its header:
// any picture holding image data may have up to IMAGE_FILE_FREE_PIXELS pixels (4096 x 4096), and
// beyond that only as many as its data describes: for the coded formats at most
// IMAGE_FILE_PIXELS_PER_BYTE per byte of coded data (media/picturedata.h says why), for raw
// images every pixel's four bytes. A picture without any image data is a failed read.

#include <cstdint>

constexpr int64_t IMAGE_FILE_FREE_PIXELS = int64_t(1) << 24;
constexpr int64_t IMAGE_FILE_PIXELS_PER_BYTE = 1032;

// Reading one picture file never takes more memory than this for the decoder's buffers and the
// picture together: 928 MiB, so that opening one (with the program itself, and the layer the
// editor makes of it, at most 2048 pixels a side) stays within 1 GiB; at 1 GiB a picture of
// zeros just inside it took 1.05 GB to open. 8-bit RGB pictures of 16384 x 16384 load, RGBA of
// about 240 million pixels, 16-bit RGBA of about 120 million. Larger pictures are refused before
// anything is allocated, whatever their data holds.
constexpr int64_t IMAGE_FILE_DECODE_BYTES = int64_t(928) << 20;
