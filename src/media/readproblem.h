#pragma once
// Words for why a file the user asked for gave nothing, so that every reader's message names the
// file and the real cause: it cannot be read, it is damaged, it is too large, or memory ran out.

#include <string>

#include "tarrowind_std_core/graphics/imagedatabounds.h"

// Why the file cannot be read at all: it does not exist, is a folder, may not be read, or is
// empty. Empty when it opens and holds at least one byte.
std::string fileReadProblem(const std::string& path);

// The message of a failed read: the reader's own first line (a numbered text such as
// "Cannot load frame 003." is kept exactly), then the quoted file name and the cause.
std::string readFailureText(const std::string& firstLine, const std::string& path, const std::string& cause);

// Causes shared by the readers, each to follow a file name.
std::string damagedCause();
// The size is left out when either side is below 1.
std::string notEnoughMemoryCause(long long width, long long height);
// A picture larger than the engine holds at all.
std::string tooLargeCause(long long width, long long height);
// A picture whose decoding would take more memory than one file may use (budget bytes).
std::string decodingMemoryCause(long long width, long long height, long long budget = IMAGE_FILE_DECODE_BYTES);
// A picture far larger than the bytes of its file could describe; with tiles, the tiles that
// cover it (they are decoded whole), width x height together.
std::string declaresTooMuchCause(long long width, long long height, long long fileBytes, bool tiles = false);
