// What killed saves and exports leave beside the user's files ("<name>.saving", hidden
// ".<name>.part-<tag>.<ext>") goes at the next write of the same file; what a running write holds,
// and names that only look like a left-over, stay.
#include "interface/shell/mainwindow_file_support.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "interface/services/exportplan.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/exportoperations.h"
#include "media/gifencoder.h"
#include "support/tool_process.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twfile.h"

using filetest::twPath;
using mwtest::Window;

namespace {

namespace fs = std::filesystem;

// A folder a death test's child and its parent both find (the child runs the test again in a
// new process but keeps the parent's TMPDIR).
std::string sharedFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "/";
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A shown window whose document (64 x 32, three layers) exports as PNG (row 0), GIF (6) or MP4 (8).
struct Exporter {
    Window f;
    Exporter()
    {
        f.addDocument(64, 32, mwtest::populateSavable);
        f.w->setColorManagementScheme(0);
    }
    bool write(int row, const std::string& path)
    {
        return f.w->exportOperations()->writeExport(row, 64, 32, false, path.c_str());
    }
};

std::string probeSize(const std::string& path)
{
    const ToolRun run = runTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=width,height", "-of", "csv=p=0", QString::fromStdString(path)});
    return run.out.toStdString();
}

}  // namespace

TEST(ExportPlan, SiblingTemporaryNamesMatchExactly)
{
    const struct {
        const char* name;
        bool matches;
    } cases[] = {
        {".walk.mp4.part-0123456789ab.mp4", true},
        {".walk.mp4.part-0123456789ab", true},           // a name the user gave no extension
        {".walk.mp4.part-0123456789ab.m4v", true},       // chosen through a link with another extension
        {"walk.mp4.part-0123456789ab.mp4", false},       // not hidden
        {".walk.mp4.part-0123456789AB.mp4", false},      // the tag is lower-case hex
        {".walk.mp4.part-0123456789a.mp4", false},       // eleven digits
        {".walk.mp4.part-0123456789abc.mp4", false},     // thirteen
        {".walk.mp4.part-0123456789ab.mp4.bak", false},  // something made from one
        {".walk.mp4.part-0123456789ab.", true},          // a name the user ended with a dot
        {".walk.mp4.saving", false},
        {".other.mp4.part-0123456789ab.mp4", false},
        {".walk.mp4.part-0123456789abmp4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportplan::isSiblingTemporaryName(c.name, "walk.mp4"), c.matches) << c.name;
    // Every name the export draws is one.
    const std::string drawn = exportplan::siblingTemporaryPath("/x/walk.mp4");
    EXPECT_TRUE(exportplan::isSiblingTemporaryName(drawn.substr(3), "walk.mp4")) << drawn;
}

// Exports killed midway (real kills of a child process writing a GIF and a video), and a video
// temporary of an older crash: the next export of the same file clears them. A video temporary a
// running export holds, and names that only look like one, stay.
TEST(Leftovers, KilledExportsAreClearedByTheNextExport)
{
    const std::string folder = sharedFolder("killed-exports");
    const std::string gif = folder + "walk.gif";
    const std::string mp4 = folder + "walk.mp4";
    EXPECT_EXIT(
        {
            GifEncoder encoder;
            const std::vector<uint8_t> pixels(8 * 8 * 4, 200);
            if (encoder.begin(gif.c_str(), 8, 8, 10) && encoder.addFrame(pixels.data(), 8, 8, 10))
                std::raise(SIGKILL);
            std::exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EXIT(
        {
            TemporaryFileClaim claim;
            const std::string temporary = exportplan::claimSiblingTemporary(mp4, claim);
            if (!temporary.empty()) {
                writeFileBytes(temporary, "half a video");
                std::raise(SIGKILL);
            }
            std::exit(1);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    std::vector<std::string> killed = namesIn(folder);
    ASSERT_EQ(killed.size(), 2u);
    ASSERT_TRUE(exportplan::isSiblingTemporaryName(killed[0], "walk.mp4")) << killed[0];
    ASSERT_EQ(killed[1], "walk.gif.saving");

    writeFileBytes(folder + ".walk.mp4.part-0123456789ab.mp4", "an older crash");
    TemporaryFileClaim running;
    ASSERT_TRUE(running.claim(folder + ".walk.mp4.part-abcdefabcdef.mp4"));
    const std::vector<std::string> lookAlikes = {".walk.mp4.part-0123456789AB.mp4",
                                                 ".walk.mp4.part-0123456789ab.mp4.bak",
                                                 "walk.mp4.part-0123456789ab.mp4", ".walk.mp4.part-012345678.mp4"};
    for (const std::string& name : lookAlikes)
        writeFileBytes(folder + name, "keep");
    fs::create_directory(folder + ".walk.mp4.part-fedcbafedcba.mp4");  // a folder is never a temporary

    Exporter e;
    uitest::ScriptedMessageBoxes none(e.f.w->messageBoxes());
    ASSERT_TRUE(e.write(6, gif));
    ASSERT_TRUE(e.write(8, mp4));
    EXPECT_EQ(probeSize(gif), "64,32\n");
    EXPECT_EQ(probeSize(mp4), "64,32\n");

    std::vector<std::string> expected = lookAlikes;
    expected.insert(expected.end(),
                    {".walk.mp4.part-abcdefabcdef.mp4", ".walk.mp4.part-fedcbafedcba.mp4", "walk.gif", "walk.mp4"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder), expected);

    // Once its export has ended without a trace, the next export takes it too.
    running.release();
    ASSERT_TRUE(e.write(8, mp4));
    EXPECT_FALSE(fs::exists(folder + ".walk.mp4.part-abcdefabcdef.mp4"));
    fs::remove_all(folder);
}

// A save or export whose temporary another running write holds (a second instance writing the
// same file) fails with the user told, and neither the other write's temporary nor the file is
// touched.
TEST(Leftovers, ARunningWritesTemporaryIsNeverTaken)
{
    TestTempDir tmp;
    Exporter e;
    Document* doc = e.f.w->currentDocument();
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
    } writers[] = {
        {"picture.png", [&](const std::string& p) { return e.write(0, p); }},
        {"walk.gif", [&](const std::string& p) { return e.write(6, p); }},
        {"project.tgf", [&](const std::string& p) { return e.f.w->documentFiles()->saveDocument(p.c_str(), false); }},
    };
    for (const auto& c : writers) {
        const std::string path = tmp.file(c.name);
        writeFileBytes(path, "the user's file");
        TemporaryFileClaim other;
        ASSERT_TRUE(other.claim(savingPathFor(path)));
        writeFileBytes(savingPathFor(path), "another write's bytes");
        doc->undoStack.changeCounter = 1;
        uitest::ScriptedMessageBoxes boxes(e.f.w->messageBoxes(), {0});
        EXPECT_FALSE(c.write(path)) << c.name;
        EXPECT_EQ(boxes.requests().size(), 1u) << c.name;
        EXPECT_EQ(readFileBytes(path), "the user's file") << c.name;
        EXPECT_EQ(readFileBytes(savingPathFor(path)), "another write's bytes") << c.name;
    }
    EXPECT_EQ(doc->undoStack.changeCounter, 1);
}
