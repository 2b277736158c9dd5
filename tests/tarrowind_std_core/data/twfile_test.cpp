#include "tarrowind_std_core/data/twfile.h"

#include "support/filesizelimit.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace {

std::string bytesOf(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

}  // namespace

TEST(Base64, DecodesTheWorkedExamples)
{
    struct Case {
        const char* text;
        const char* bytes;
        bool ok;
    } cases[] = {
        {"TWFu", "Man", true},
        {"TWE=", "Ma", true},
        {"TQ==", "M", true},
        {"TWFu\nTWFu", "Man", false},     // a line feed stops decoding
        {"T", "", true},                  // a single character gives no byte
        {"TWFuTQ", "ManM", true},         // partial group of two gives one byte
        {"TWFu=!!garbage", "Man", true},  // "=" ends decoding, the rest is ignored
        {"TW Fu", "M", false},            // the partial group before the stop still counts
        {"+/+/", "\xfb\xff\xbf", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(base64Decode(c.text, out), c.ok) << c.text;
        EXPECT_EQ(bytesOf(out), std::string(c.bytes)) << c.text;
    }
}

TEST(Base64, AppendsToExistingBytes)
{
    std::vector<uint8_t> out = {'x'};
    EXPECT_TRUE(base64Decode("TWFu", out));
    EXPECT_EQ(bytesOf(out), "xMan");
}

TEST(Base64, RoundTripsEveryByteValueAgainstQt)
{
    // Qt's own base64 encoder is the independent reference.
    QByteArray raw;
    for (int i = 0; i < 256; ++i)
        raw.append(static_cast<char>(255 - i));
    for (int len = 0; len <= 256; len += 37) {
        const QByteArray part = raw.left(len);
        std::vector<uint8_t> out;
        EXPECT_TRUE(base64Decode(part.toBase64().toStdString(), out));
        EXPECT_EQ(bytesOf(out), part.toStdString()) << len;
    }
}

TEST(PathOperations, ExtensionFolderAndEnsureExtension)
{
    EXPECT_EQ(pathExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(pathExtension("file."), "");
    EXPECT_EQ(pathExtension("noext"), "");
    EXPECT_EQ(pathExtension("dir.d/file"), "d/file");

    EXPECT_EQ(pathFolder("C:\\art\\pic.png"), "C:/art/");
    EXPECT_EQ(pathFolder(""), "");
    EXPECT_EQ(pathFolder("C:/art"), "C:/art/");
    EXPECT_EQ(pathFolder("C:/art/"), "C:/art/");
    EXPECT_EQ(pathFolder("C:/data/ver.2/x"), "C:/data/ver.2/x/");
    EXPECT_EQ(pathFolder("pic.png"), "pic.png/");

    struct Case {
        const char* path;
        const char* ext;
        const char* result;
    } cases[] = {
        {"picture.PNG", "png", "picture.PNG"},     {"picture", "png", "picture.png"},
        {"picture.jpg", "png", "picture.jpg.png"}, {"picture.pngx", "png", "picture.pngx.png"},
        {"picture.", "png", "picture..png"},
    };
    for (const Case& c : cases) {
        std::string p = c.path;
        ensureExtension(p, c.ext);
        EXPECT_EQ(p, c.result) << c.path;
    }
    EXPECT_EQ(intToString(-42), "-42");
    EXPECT_EQ(intToString(0), "0");
}

TEST(Utf8ToWide, ConvertsToUtf16WithTerminator)
{
    const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a, e-acute, euro, emoji
    const auto wide = utf8ToWide(text);
    const char16_t expected[] = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wide[i], expected[i]) << i;
    // Malformed and truncated sequences become the replacement character, never a read past the end.
    const auto bad = utf8ToWide("x\xff\xe2\x82");
    EXPECT_EQ(bad[0], u'x');
    EXPECT_EQ(bad[1], 0xFFFD);
    EXPECT_EQ(bad[2], 0xFFFD);
    EXPECT_EQ(bad[3], 0);
    EXPECT_EQ(utf8ToWide("")[0], 0);
    EXPECT_EQ(utf8ToWide(TWString(static_cast<const char*>(nullptr)))[0], 0);  // released string
    EXPECT_EQ(utf8ToWide(TWString("ab"))[1], u'b');
}

TEST(FileOperations, OpenFilesAndStreamsByUtf8Path)
{
    TestTempDir tmp;
    const std::string path = tmp.file("b\xc3\xa4r.bin");  // non-ASCII name
    FILE* f = openFileUtf8(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("one\r\ntwo", f);
    std::fclose(f);
    EXPECT_EQ(openFileUtf8(tmp.file("missing/x"), "rb"), nullptr);

    std::ifstream in;
    in.setstate(std::ios::failbit);
    openInputStreamUtf8(path, in);
    ASSERT_TRUE(in.good());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "one\r\ntwo");  // no line-ending translation

    std::ofstream out;
    openOutputStreamUtf8(path, out);
    ASSERT_TRUE(out.good());
    out << "x";
    out.close();
    EXPECT_EQ(readFileBytes(path), "x");  // truncated

    std::ifstream missing;
    openInputStreamUtf8(tmp.file("nothing"), missing);
    EXPECT_TRUE(missing.fail());
    std::ofstream cannot;
    openOutputStreamUtf8(tmp.file("no/such/folder/f"), cannot);
    EXPECT_TRUE(cannot.fail());
}

TEST(FileOperations, MakeAndRemoveFolders)
{
    TestTempDir tmp;
    const std::string deep = tmp.file("one/two");
    EXPECT_TRUE(makeDirectories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(makeDirectories(TWString(deep.c_str())));  // existing: true
    writeFileBytes(tmp.file("plain"), "x");
    EXPECT_FALSE(makeDirectories(tmp.file("plain/sub")));  // a file stands in the way

    writeFileBytes(deep + "/f.txt", "abc");
    EXPECT_TRUE(removePath(tmp.file("one")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("one")));
    EXPECT_FALSE(removePath(tmp.file("one")));
    EXPECT_TRUE(removePath(tmp.file("plain")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("plain")));
}

TEST(FileOperations, RemovingALinkLeavesItsTargetAlone)
{
    TestTempDir tmp;
    ASSERT_TRUE(makeDirectories(tmp.file("keep")));
    writeFileBytes(tmp.file("keep/data"), "x");
    std::filesystem::create_directory_symlink(tmp.file("keep"), tmp.file("link"));
    EXPECT_TRUE(removePath(tmp.file("link")));
    EXPECT_EQ(readFileBytes(tmp.file("keep/data")), "x");
}

TEST(FileOperations, ReplacingWriteKeepsTheOldFileWhenItFails)
{
    TestTempDir tmp;
    const std::string path = tmp.file("kept.txt");
    ASSERT_TRUE(writeFileReplacing(path, "first"));
    EXPECT_EQ(readFileBytes(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileReplacing(path, std::string("second\0", 7)));
    EXPECT_EQ(readFileBytes(path), std::string("second\0", 7));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the user's permissions stay
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(path)));

    {
        // The disk fills up midway: the write fails, the old file is whole, nothing is left over.
        FileSizeLimit full(4096);
        EXPECT_FALSE(writeFileReplacing(path, std::string(100000, 'x')));
    }
    EXPECT_EQ(readFileBytes(path), std::string("second\0", 7));
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(path)));

    EXPECT_FALSE(writeFileReplacing(tmp.file("no/such/folder.txt"), "x"));
    EXPECT_FALSE(writeFileReplacing("", "x"));
    // A link keeps pointing at the file, which gets the new content.
    std::filesystem::create_symlink(path, tmp.file("link.txt"));
    ASSERT_TRUE(writeFileReplacing(tmp.file("link.txt"), "third"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("link.txt")));
    EXPECT_EQ(readFileBytes(path), "third");
    // Something that is not a plain file is never replaced by one.
    ASSERT_EQ(mkfifo(tmp.file("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(writeFileReplacing(tmp.file("pipe"), "x"));
    EXPECT_TRUE(std::filesystem::is_fifo(tmp.file("pipe")));
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(tmp.file("pipe"))));
    // A temporary that cannot replace the target (a folder is in the way) is removed.
    std::filesystem::create_directories(tmp.file("dir/inside"));
    EXPECT_FALSE(writeFileReplacing(tmp.file("dir"), "x"));
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(tmp.file("dir"))));
}

TEST(FileOperations, ReplacingWithAWriterOfItsOwn)
{
    TestTempDir tmp;
    const std::string path = tmp.file("doc.txt");
    auto writes = [](const std::string& text) {
        return [text](const std::string& temporary) {
            writeFileBytes(temporary, text);
            return true;
        };
    };
    ASSERT_TRUE(writeFileReplacingWith(path, writes("old")));
    EXPECT_EQ(readFileBytes(path), "old");
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(path)));

    // A writer that fails after writing part: the old file stays, the part is removed.
    EXPECT_FALSE(writeFileReplacingWith(path, [](const std::string& temporary) {
        writeFileBytes(temporary, "half");
        return false;
    }));
    EXPECT_EQ(readFileBytes(path), "old");
    EXPECT_FALSE(std::filesystem::exists(savingPathFor(path)));

    // A folder where the temporary would go makes the writer fail; the folder and what it
    // holds are not the writer's to remove.
    std::filesystem::create_directories(savingPathFor(path));
    writeFileBytes(savingPathFor(path) + "/mine", "kept");
    EXPECT_FALSE(writeFileReplacingWith(
        path, [](const std::string& temporary) { return !std::filesystem::is_directory(temporary); }));
    EXPECT_EQ(readFileBytes(path), "old");
    EXPECT_EQ(readFileBytes(savingPathFor(path) + "/mine"), "kept");
}

namespace {

// A folder both a death test's child and its parent find: the child runs the test again in a new
// process (a fresh TestTempDir there would be another folder) but keeps the parent's TMPDIR.
std::string sharedFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "/";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

// A write that was killed leaves its temporary; the next write of the same file takes its place.
// A temporary that a running write holds is never touched: the second write fails instead of
// overwriting it and renaming the other write's half-written bytes over the file.
TEST(FileOperations, LeftOverTemporariesGoAndHeldOnesStay)
{
    const std::string folder = sharedFolder("killed-write");
    const std::string path = folder + "picture.png";
    const std::string temporary = savingPathFor(path);
    EXPECT_EXIT(
        {
            TemporaryFileClaim claim;
            if (claim.claim(temporary))
                writeFileBytes(temporary, "half a picture");
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ASSERT_EQ(readFileBytes(temporary), "half a picture") << "the killed write left nothing to clean";
    ASSERT_TRUE(writeFileReplacing(path, "whole"));
    EXPECT_EQ(readFileBytes(path), "whole");
    EXPECT_FALSE(std::filesystem::exists(temporary));

    {
        TemporaryFileClaim running;
        ASSERT_TRUE(running.claim(temporary));
        writeFileBytes(temporary, "another write's bytes");
        EXPECT_FALSE(writeFileReplacing(path, "second"));
        EXPECT_FALSE(removeAbandonedTemporary(temporary));
        TemporaryFileClaim again;
        EXPECT_FALSE(again.claim(temporary));
        EXPECT_EQ(readFileBytes(temporary), "another write's bytes");
        EXPECT_EQ(readFileBytes(path), "whole");
    }
    // Its writer gone (the claim dropped without renaming), it is a left-over like any other.
    EXPECT_TRUE(writeFileReplacing(path, "third"));
    EXPECT_EQ(readFileBytes(path), "third");
    EXPECT_FALSE(std::filesystem::exists(temporary));
    std::filesystem::remove_all(folder);
}

// Only a plain file is ever taken for a left-over: a link (even to a plain file), a pipe or a
// folder at the temporary's name stays, and the write fails.
TEST(FileOperations, OnlyPlainFilesAreLeftOvers)
{
    namespace fs = std::filesystem;
    TestTempDir tmp;
    writeFileBytes(tmp.file("elsewhere"), "not yours");
    const struct {
        const char* name;
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"link", [&](const std::string& p) { fs::create_symlink(tmp.file("elsewhere"), p); }},
        {"dangling link", [&](const std::string& p) { fs::create_symlink(tmp.file("nothing"), p); }},
        {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        const std::string path = tmp.file(std::string(c.name) + ".txt");
        const std::string temporary = savingPathFor(path);
        c.plant(temporary);
        EXPECT_FALSE(removeAbandonedTemporary(temporary)) << c.name;
        EXPECT_FALSE(writeFileReplacing(path, "x")) << c.name;
        std::error_code ec;
        EXPECT_TRUE(fs::exists(fs::symlink_status(temporary, ec))) << c.name;
        EXPECT_FALSE(fs::exists(path)) << c.name;
    }
    EXPECT_EQ(readFileBytes(tmp.file("elsewhere")), "not yours");
    EXPECT_TRUE(removeAbandonedTemporary(tmp.file("never-there")));
}
