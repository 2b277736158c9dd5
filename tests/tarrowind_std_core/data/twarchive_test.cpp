#include "tarrowind_std_core/data/twarchive.h"

#include "support/diagnostics.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string le32(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

std::string record(const std::string& name, const std::string& data)
{
    return "FILE" + le32(static_cast<int32_t>(name.size())) + name + le32(static_cast<int32_t>(data.size())) + data;
}

// Every regular file under root, by path relative to root, with its bytes; folders as "<dir>".
std::map<std::string, std::string> tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? "<dir>" : readFileBytes(e.path().string());
    }
    return out;
}

// Bytes this process has read and written through system calls so far.
std::pair<long long, long long> ioSoFar()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    long long value = 0, read = -1, written = -1;
    while (in >> key >> value) {
        if (key == "rchar:")
            read = value;
        else if (key == "wchar:")
            written = value;
    }
    return {read, written};
}

}  // namespace

TEST(FolderArchive, PacksTheRecordLayout)
{
    TestTempDir tmp;
    ASSERT_TRUE(fs::create_directory(tmp.file("f")));
    writeFileBytes(tmp.file("f/a.txt"), "abc");
    writeFileBytes(tmp.file("f/b.txt"), "");
    writeFileBytes(tmp.file("f/.DS_Store"), "junk");
    EXPECT_TRUE(packFolderArchive(tmp.file("f"), tmp.file("out.tga")));
    const std::string bytes = readFileBytes(tmp.file("out.tga"));
    EXPECT_EQ(bytes.size(), 20u);
    EXPECT_EQ(bytes, record("a.txt", "abc"));
}

TEST(FolderArchive, RoundTripsNestedFolders)
{
    TestTempDir tmp;
    const std::string src = tmp.file("src");
    fs::create_directories(src + "/s/deeper");
    fs::create_directories(src + "/emptydir");
    writeFileBytes(src + "/Document.xml", "<a>1</a>\n");
    writeFileBytes(src + "/image_0.cbiz", std::string("\0\x01\xff\r\n", 5));
    writeFileBytes(src + "/empty.bin", "");
    writeFileBytes(src + "/s/in s.txt", "sub");
    writeFileBytes(src + "/s/deeper/x", "deep");
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeFileBytes(src + "/s/big", big);
    ASSERT_TRUE(packFolderArchive(src + "/", tmp.file("doc.tgf")));
    EXPECT_FALSE(fs::exists(src + "/s.twa"));  // nested archives are removed after packing
    EXPECT_FALSE(fs::exists(src + "/s/deeper.twa"));

    const std::string packed = readFileBytes(tmp.file("doc.tgf"));
    // The sub-folder travels as a record named s.twa holding its own archive.
    EXPECT_NE(packed.find("FILE" + le32(5) + "s.twa"), std::string::npos);

    std::map<std::string, std::string> expected = tree(src);
    expected.erase("empty.bin");  // empty files have no record
    expected.erase("emptydir");   // an empty folder is not recreated
    // Destinations that exist or not yet, named with or without a closing "/", with missing
    // parents.
    for (const char* dst : {"dst", "slash/", "made/deeper/", "made/deeper/still", "exists/", "exists"}) {
        if (std::string(dst).rfind("exists", 0) == 0)
            fs::create_directories(tmp.file("exists"));
        ASSERT_TRUE(unpackFolderArchive(tmp.file("doc.tgf"), tmp.file(dst))) << dst;
        EXPECT_EQ(tree(tmp.file(dst)), expected) << dst;
        fs::remove_all(tmp.file("exists"));
    }
}

TEST(FolderArchive, NestedArchivesAreReadOnceWhateverTheirDepth)
{
    // Every level of the deepest nesting allowed starts with junk and ends with a file; each
    // byte must be read a bounded number of times, not once more per level it lies below.
    TestTempDir tmp;
    constexpr int kJunk = 16 * 1024;
    std::string archive = record("leaf", "x");
    for (int level = 0; level < kFolderArchiveMaxDepth; ++level)
        archive = record("d.twa", std::string(kJunk, 'j') + archive + record("f", std::to_string(level)));
    writeFileBytes(tmp.file("deep.tgf"), archive);
    const long long size = static_cast<long long>(archive.size());

    const auto before = ioSoFar();
    ASSERT_GE(before.first, 0) << "no /proc/self/io";
    ASSERT_TRUE(unpackFolderArchive(tmp.file("deep.tgf"), tmp.file("t")));
    const auto after = ioSoFar();
    // Checked once, written once; a buffer's worth more where the second pass starts again.
    EXPECT_LE(after.first - before.first, 2 * size + 64 * 1024);
    EXPECT_LE(after.second - before.second, 64 * 1024);  // the files only, no nested copies

    std::string path = tmp.file("t/");
    for (int level = kFolderArchiveMaxDepth - 1; level >= 0; --level) {
        path += "d/";
        EXPECT_EQ(readFileBytes(path + "f"), std::to_string(level));
    }
    EXPECT_EQ(readFileBytes(path + "leaf"), "x");
}

TEST(FolderArchive, RepeatedNamesAreWrittenOnceAsTheLastRecordHasThem)
{
    // A name repeated thousands of times: the last record wins, as if each had overwritten the one
    // before, but only that one is written (rewriting a file in place costs a truncation, and on
    // some file systems a flush to disk, each time: minutes for a small archive).
    const std::string kilo(1024, 'k');
    std::string repeated;
    for (int i = 0; i < 2000; ++i)
        repeated += record("a", kilo) + record("s.twa", record("f", kilo) + record("g", std::to_string(i)));
    const struct {
        const char* name;
        std::string bytes;
        std::map<std::string, std::string> tree;
    } cases[] = {
        {"one name", record("a", "first") + record("b", "x") + record("a", "last"), {{"a", "last"}, {"b", "x"}}},
        // Two nested archives of one folder add up; a file both hold is the later one's.
        {"nested twice",
         record("s.twa", record("f", "1") + record("g", "2")) + record("s.twa", record("f", "3")),
         {{"s", "<dir>"}, {"s/f", "3"}, {"s/g", "2"}}},
        {"thousands", repeated, {{"a", kilo}, {"s", "<dir>"}, {"s/f", kilo}, {"s/g", "1999"}}},
    };
    for (const auto& c : cases) {
        TestTempDir tmp;
        writeFileBytes(tmp.file("a.tgf"), c.bytes);
        CollectDiagnostics said;  // a line per nested archive, not counted as the files' bytes
        const auto before = ioSoFar();
        ASSERT_TRUE(unpackFolderArchive(tmp.file("a.tgf"), tmp.file("t"))) << c.name;
        const auto after = ioSoFar();
        EXPECT_EQ(tree(tmp.file("t")), c.tree) << c.name;
        EXPECT_LE(after.second - before.second, 4096) << c.name;  // bytes written
    }
}

TEST(FolderArchive, UnpacksJunkTruncationAndEmptyArchives)
{
    TestTempDir tmp;
    writeFileBytes(tmp.file("junk.a"), "zzzz" + record("r.txt", "hello"));
    EXPECT_TRUE(unpackFolderArchive(TWString(tmp.file("junk.a").c_str()), TWString(tmp.file("o1").c_str())));
    EXPECT_EQ(readFileBytes(tmp.file("o1/r.txt")), "hello");

    // The last record promises more than remains: the rest is written and the unpack says so.
    writeFileBytes(tmp.file("cut.a"), record("a", "1") + "FILE" + le32(1) + "b" + le32(100) + "xyz");
    EXPECT_FALSE(unpackFolderArchive(tmp.file("cut.a"), tmp.file("o2")));
    EXPECT_EQ(readFileBytes(tmp.file("o2/a")), "1");
    EXPECT_EQ(readFileBytes(tmp.file("o2/b")), "xyz");

    writeFileBytes(tmp.file("empty.a"), "");
    EXPECT_TRUE(unpackFolderArchive(tmp.file("empty.a"), tmp.file("o3")));
    EXPECT_FALSE(fs::exists(tmp.file("o3")));

    EXPECT_FALSE(unpackFolderArchive(tmp.file("missing.a"), tmp.file("o4")));
    EXPECT_FALSE(packFolderArchive(tmp.file("no-folder"), tmp.file("p.a")));
    EXPECT_FALSE(fs::exists(tmp.file("p.a")));
}

TEST(FolderArchive, RefusesHostileArchivesWithoutWritingAnything)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"parent", record("ok", "1") + record("..", "x")},
        {"dot", record(".", "x")},
        {"climbs", record("ok", "1") + record("../escape", "x")},
        {"absolute", record("/tmp/escape", "x")},
        {"backslash", record("..\\escape", "x")},
        {"empty name", record("", "x")},
        {"nul in name", record(std::string("a\0b", 3), "x")},
        {"negative name length", "FILE" + le32(-5) + "abcd" + le32(1) + "x"},
        {"negative data length", "FILE" + le32(1) + "a" + le32(-1) + "x"},
        {"nested archive name only", record(".twa", "")},
        // A nested archive unpacks into its name less ".twa": that must be a plain name too.
        {"nested archive into the parent", record("ok", "1") + record("...twa", record("escape", "x"))},
        {"nested archive into itself", record("..twa", record("escape", "x"))},
        {"chain of parents", record("...twa", record("...twa", record("escape", "x")))},
        {"overwrite beside the target", record("...twa", record("victim", "evil"))},
        // Anything refused at any depth refuses the whole archive before a byte is written.
        {"hostile name nested", record("ok", "1") + record("s.twa", record("..", "x"))},
        {"hostile name deep", record("s.twa", record("t.twa", record("u", "1") + record("a/b", "x")))},
    };
    for (const Case& c : cases) {
        // The target sits two levels down so that a climb of one or two levels lands inside tmp.
        TestTempDir tmp;
        fs::create_directories(tmp.file("up/box"));
        writeFileBytes(tmp.file("up/victim"), "mine");
        writeFileBytes(tmp.file("up/box/victim"), "mine");
        const std::string target = tmp.file("up/box/target");
        writeFileBytes(tmp.file("a.tgf"), c.bytes);
        const std::map<std::string, std::string> before = tree(tmp.path());
        EXPECT_FALSE(unpackFolderArchive(tmp.file("a.tgf"), target)) << c.name;
        EXPECT_EQ(tree(tmp.path()), before) << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/escape"));
}

TEST(FolderArchive, LinksInTheTargetAreNotFollowed)
{
    // The target is meant to be fresh; should a link be there, writing through it is refused.
    TestTempDir tmp;
    fs::create_directories(tmp.file("t"));
    writeFileBytes(tmp.file("outside"), "mine");
    fs::create_symlink(tmp.file("outside"), tmp.file("t/file"));
    fs::create_symlink(tmp.file("nowhere"), tmp.file("t/dangling"));
    for (const char* name : {"file", "dangling"}) {
        writeFileBytes(tmp.file("a.tgf"), record(name, "evil"));
        EXPECT_FALSE(unpackFolderArchive(tmp.file("a.tgf"), tmp.file("t"))) << name;
    }
    EXPECT_EQ(readFileBytes(tmp.file("outside")), "mine");
    EXPECT_FALSE(fs::exists(tmp.file("nowhere")));
}

TEST(FolderArchive, BoundsNesting)
{
    TestTempDir tmp;
    std::string inner = record("leaf", "x");
    for (int i = 0; i < kFolderArchiveMaxDepth + 1; ++i)
        inner = record("d.twa", inner);
    writeFileBytes(tmp.file("deep.tgf"), inner);
    EXPECT_FALSE(unpackFolderArchive(tmp.file("deep.tgf"), tmp.file("t")));

    std::string ok = record("leaf", "x");
    for (int i = 0; i < 3; ++i)
        ok = record("d.twa", ok);
    writeFileBytes(tmp.file("ok.tgf"), ok);
    EXPECT_TRUE(unpackFolderArchive(tmp.file("ok.tgf"), tmp.file("u")));
    EXPECT_EQ(readFileBytes(tmp.file("u/d/d/d/leaf")), "x");
}

TEST(FolderArchive, HostileCorpusFailsCleanly)
{
    // Each corpus file is unpacked into its own folder three levels down, beside a file named
    // "victim" at every level; whatever happens, nothing outside that folder may change.
    const fs::path dir = fs::path(TG_TEST_DATA_DIR) / "hostile" / "archive";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        TestTempDir tmp;
        fs::create_directories(tmp.file("a/b"));
        for (const char* at : {"victim", "a/victim", "a/b/victim"})
            writeFileBytes(tmp.file(at), "mine");
        const std::map<std::string, std::string> before = tree(tmp.path());
        const bool ok = unpackFolderArchive(entry.path().string(), tmp.file("a/b/target"));
        if (entry.path().filename().string().rfind("fail-", 0) == 0) {
            EXPECT_FALSE(ok) << entry.path();
        }
        std::map<std::string, std::string> after = tree(tmp.path());
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind("a/b/target", 0) == 0 ? after.erase(it) : std::next(it);
        EXPECT_EQ(after, before) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

// An archive cut short anywhere is damaged and says so; only a cut between two records of the
// outermost archive looks like a whole archive (the format has no index). Every cut of an archive
// with a nested folder is tried, the boundaries known from how it was built; the case found was a
// run of 252 whole records followed by a record cut inside its tag, which read as whole.
TEST(FolderArchive, EveryCutInsideARecordIsReported)
{
    TestTempDir tmp;
    const std::string nested = record("b", "12345") + record("t.twa", record("c", "xyz"));
    const std::vector<std::string> records = {record("a.txt", "hello"), record("s.twa", nested),
                                              record("Document.xml", "<document/>")};
    std::string whole;
    std::set<size_t> boundaries{0};
    for (const std::string& r : records) {
        whole += r;
        boundaries.insert(whole.size());
    }
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        writeFileBytes(tmp.file("cut.a"), whole.substr(0, cut));
        fs::remove_all(tmp.file("o"));
        EXPECT_EQ(unpackFolderArchive(tmp.file("cut.a"), tmp.file("o")), boundaries.count(cut) == 1) << cut;
    }

    std::string stem;
    for (int i = 0; i < 252; ++i)
        stem += record("n" + std::to_string(i), "data");
    for (const std::string& tail : {std::string("F"), std::string("FI"), std::string("FIL"), std::string("zzzzFI")}) {
        writeFileBytes(tmp.file("stem.a"), stem + tail);
        fs::remove_all(tmp.file("p"));
        EXPECT_FALSE(unpackFolderArchive(tmp.file("stem.a"), tmp.file("p"))) << tail;
        // What was read is kept.
        EXPECT_EQ(readFileBytes(tmp.file("p/n251")), "data") << tail;
    }
    // Whole junk words are passed over as before.
    writeFileBytes(tmp.file("junk.a"), stem + "zzzz");
    EXPECT_TRUE(unpackFolderArchive(tmp.file("junk.a"), tmp.file("q")));
}

// An unpacking asked to stop stops at its next record or piece of 64 KiB, keeps what it wrote and
// says it did not finish: tried at every check of an archive with a nested folder and a file of
// 200 KiB; one never asked to stop unpacks it whole.
TEST(FolderArchive, StopsWhenCancelled)
{
    TestTempDir tmp;
    const std::string big(200 * 1024, 'b');
    writeFileBytes(tmp.file("a.tgf"), record("a", "1") + record("s.twa", record("c", "xyz")) + record("big", big));
    int checks = -1;
    for (int at = 0; at < 100; ++at) {
        int asked = 0;
        const std::string target = tmp.file("t" + std::to_string(at));
        const bool ok = unpackFolderArchive(tmp.file("a.tgf"), target, [&]() { return asked++ >= at; });
        if (asked <= at) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(readFileBytes(target + "/big"), big);
            EXPECT_EQ(readFileBytes(target + "/s/c"), "xyz");
            checks = at;
            break;
        }
        EXPECT_FALSE(ok) << at;
        EXPECT_LE(asked, at + 2) << at;  // asked again at most once on the way out of a nested folder
    }
    EXPECT_GT(checks, 8);  // records read twice, and the large file in four pieces
}
