#pragma once
// Helpers shared by the GIF tests: files, external decoders, pixel comparison.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/command.h"

namespace giftest {

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Standard output of a shell command as bytes.
inline std::vector<uint8_t> runCommand(const std::string& command)
{
    const std::string out = ::runCommand(command);
    return std::vector<uint8_t>(out.begin(), out.end());
}

inline std::string fixture(const char* name)
{
    return std::string(TG_TEST_DATA_DIR) + "/gif/" + name;
}

// Every frame as RGBA bytes, decoded by ffmpeg (one output frame per GIF frame).
inline std::vector<uint8_t> ffmpegFrames(const std::string& path)
{
    return runCommand("ffmpeg -v error -i '" + path + "' -vsync passthrough -f rawvideo -pix_fmt rgba - 2>/dev/null");
}

// Every frame composed by ImageMagick, as RGBA bytes.
inline std::vector<uint8_t> magickFrames(const std::string& path)
{
    return runCommand("convert '" + path + "' -coalesce -depth 8 rgba:- 2>/dev/null");
}

inline uint32_t rgba(int r, int g, int b, int a = 255)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

}  // namespace giftest
