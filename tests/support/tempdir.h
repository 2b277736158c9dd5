#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the test.

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <string>

class TestTempDir {
public:
    TestTempDir() : dir_(QDir::tempPath() + "/tg-test-XXXXXX") {}
    // The folder path with a trailing "/".
    std::string path() const { return dir_.path().toStdString() + "/"; }
    std::string file(const std::string& name) const { return path() + name; }

private:
    QTemporaryDir dir_;
};

inline std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
