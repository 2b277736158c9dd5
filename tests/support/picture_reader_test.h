#pragma once
// A test of the picture readers: the codecs registered, what the readers report gathered in
// `reported` (cleared at the start), and files written in a folder of the test's own.

#include "media/imagecodec.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class PictureReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerImageCodecs();
        reported.clear();
        setImageFileErrorReporter(capture);
    }
    void TearDown() override
    {
        setImageFileErrorReporter(nullptr);
        setImageFileCodec(nullptr, nullptr);
    }
    // Writes bytes to the file `name` in the test's folder; its path.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = tmp.file(name);
        writeFileBytes(path, bytes);
        return path;
    }

    // The reporter is a plain function, so what it gathers is the class's.
    inline static std::vector<std::string> reported;
    TestTempDir tmp;

private:
    static void capture(const std::string& message) { reported.push_back(message); }
};
