// The Help entries open the README that `cmake --install` puts beside the program, with the
// desktop's viewer; a build never installed opens the README of the tree it was built from;
// without either, or without a viewer, they say so.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QUrl>

#include <string>
#include <vector>

#include "interface/shell/mainwindow_fixture.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/shell/viewoperations.h"
#include "support/tempdir.h"
#include "support/tool_process.h"
#include "support/ui_harness.h"

namespace {

const char* const kHelpEntries[] = {"howToPage", "sampleFilesPage", "feedbackPage"};

class Help : public mwtest::FreshPreferences {
protected:
    void SetUp() override
    {
        FreshPreferences::SetUp();
        win = std::make_unique<mwtest::Window>();
    }
    // The help entries find the documentation from programFolder and open it with the catcher.
    void installedIn(const std::string& programFolder)
    {
        win->w->viewOperations()->setHelpViewer(QString::fromStdString(programFolder), [this](const QUrl& url) {
            opened.push_back(url);
            return viewerFound;
        });
    }
    void TearDown() override
    {
        win.reset();
        FreshPreferences::TearDown();
    }

    std::unique_ptr<mwtest::Window> win;
    std::vector<QUrl> opened;
    bool viewerFound = true;
};

}  // namespace

TEST_F(Help, EntriesOpenTheInstalledReadme)
{
    // Installed as a user installs it, into a prefix of its own.
    TestTempDir prefix;
    const ToolRun install = runTool(
        "cmake", {"--install", TG_BUILD_DIR, "--prefix", QString::fromStdString(prefix.path()), "--component", "doc"});
    ASSERT_TRUE(install.ok()) << install.describe();
    const std::string readme = prefix.file("share/doc/tilegrove/README.md");
    EXPECT_EQ(readFileBytes(readme), readFileBytes(TG_TEST_DATA_DIR "/../../README.md"));

    // The program in <prefix>/bin finds it.
    installedIn(prefix.file("bin"));
    uitest::ScriptedMessageBoxes noBoxes(win->w->messageBoxes());
    for (const char* entry : kHelpEntries)
        win->w->action(entry)->trigger();
    ASSERT_EQ(opened.size(), 3u);
    for (const QUrl& url : opened) {
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        EXPECT_EQ(QDir::cleanPath(url.toLocalFile()).toStdString(), readme);
    }
    EXPECT_TRUE(noBoxes.requests().empty());
}

// As the README's set-up runs it (scripts/run starts the program in its build folder, never
// installed), Help opens the README of the tree the program was built from.
TEST_F(Help, ABuildNeverInstalledOpensTheReadmeItWasBuiltFrom)
{
    installedIn(TG_BUILD_DIR);
    uitest::ScriptedMessageBoxes noBoxes(win->w->messageBoxes());
    for (const char* entry : kHelpEntries)
        win->w->action(entry)->trigger();
    EXPECT_TRUE(noBoxes.requests().empty());
    ASSERT_EQ(opened.size(), 3u);
    const QString sourceReadme = QDir::cleanPath(QStringLiteral(TG_TEST_DATA_DIR "/../../README.md"));
    for (const QUrl& url : opened) {
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        EXPECT_EQ(QDir::cleanPath(url.toLocalFile()), sourceReadme);
    }
    EXPECT_EQ(readFileBytes(opened[0].toLocalFile().toStdString()), readFileBytes(sourceReadme.toStdString()));
}

TEST_F(Help, AMissingReadmeOrViewerIsReported)
{
    TestTempDir empty;
    installedIn(empty.file("bin"));
    // Neither installed nor beside a source tree.
    win->w->viewOperations()->setBuiltFromFolder(QString::fromStdString(empty.path()));
    {
        uitest::ScriptedMessageBoxes boxes(win->w->messageBoxes(), {0});
        win->w->action("howToPage")->trigger();
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(boxes.requests().size(), 1u);
        const QString text = boxes.requests()[0].text;
        EXPECT_TRUE(text.contains("not found")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(empty.file("share/doc/tilegrove/README.md"))))
            << text.toStdString();
    }

    // The file is there, but nothing can show it.
    QDir().mkpath(QString::fromStdString(empty.file("share/doc/tilegrove")));
    writeFileBytes(empty.file("share/doc/tilegrove/README.md"), "# Tilegrove\n");
    viewerFound = false;
    uitest::ScriptedMessageBoxes boxes(win->w->messageBoxes(), {0});
    win->w->action("feedbackPage")->trigger();
    EXPECT_EQ(opened.size(), 1u);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("No program could be found"))
        << boxes.requests()[0].text.toStdString();
}
