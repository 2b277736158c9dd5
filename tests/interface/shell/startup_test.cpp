// Start-up: the scale factor handed to Qt, files handed over before and after the window exists
// and the one the window opens, the bundled plug-in folder, and the new-features popup once per
// version.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileOpenEvent>
#include <QTemporaryDir>
#include <QUrl>

#include "interface/shell/customapplication.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/mainappwindow.h"
#include "interface/widgets/messagebox.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "mainwindow_file_support.h"
#include "mainwindow_support.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/imagefile.h"

namespace {

std::vector<std::string> strings(const TWArray<TWString>& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.emplace_back(list.at(i)->c_str());
    return out;
}

}  // namespace

TEST(StartupScale, FactorTextForScreenNumbers)
{
    struct Case {
        int vert, desk, ratio;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {1440, 2160, 1, "1.5"},   // 150 % desktop scaling
        {1080, 2160, 2, "1"},     // the pixel ratio already covers it
        {1080, 1080, 1, "1"},
        {96, 120, 1, "1.25"},     // 120 dpi against 96
        {96, 96, 1, "1"},         // what Xvfb reports
        {0, 2160, 1, ""},         // zeros and negatives are refused, nothing is set
        {1440, 0, 1, ""},
        {1440, 2160, 0, ""},
        {-1, 96, 1, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vert << " " << c.desk << " " << c.ratio);
        EXPECT_EQ(scaleFactorText(c.vert, c.desk, c.ratio).toStdString(), c.text);
    }
    EXPECT_FLOAT_EQ(computeScaleFactor(1440, 2160, 1), 1.5f);
    // What a screen reports, in the desktop's scaling steps: 100 (Xvfb) asks for none.
    const std::pair<double, int> steps[] = {{96.0, 96},   {100.0, 96},  {110.0, 120}, {120.0, 120},
                                            {143.8, 144}, {192.0, 192}, {0.0, 0},     {-5.0, 0}};
    for (const auto& [dpi, step] : steps)
        EXPECT_EQ(desktopResolutionStep(dpi), step) << dpi;
    EXPECT_EQ(computeScaleFactor(0, 0, 0), 0.0f);
}

TEST(StartupHandedOver, EventsBeforeTheWindowQueueInOrderThenGoStraightThrough)
{
    HandedOverFiles files;
    for (const char* name : {"/tmp/a.tgf", "/tmp/b c.tgf", "/tmp/\xc3\xa9t\xc3\xa9.png"}) {
        QFileOpenEvent open(QString::fromUtf8(name));
        EXPECT_TRUE(files.handleEvent(&open));
    }
    QFileOpenEvent remote(QUrl(QStringLiteral("https://example.org/a.tgf")));
    EXPECT_TRUE(files.handleEvent(&remote));  // taken, but nothing to open
    QEvent other(QEvent::Timer);
    EXPECT_FALSE(files.handleEvent(&other));
    files.receive("/tmp/argument.tgf");

    const auto taken = strings(files.takePendingFiles());
    EXPECT_EQ(taken, (std::vector<std::string>{"/tmp/a.tgf", "/tmp/b c.tgf", "/tmp/\xc3\xa9t\xc3\xa9.png",
                                               "/tmp/argument.tgf"}));
    EXPECT_TRUE(strings(files.takePendingFiles()).empty());

    // Once the window can open files, a later event goes to it and nothing is queued.
    std::vector<std::string> opened;
    files.openPath = [&](const TWString& path) { opened.emplace_back(path.c_str()); };
    QFileOpenEvent later(QStringLiteral("/tmp/later.tgf"));
    EXPECT_TRUE(files.handleEvent(&later));
    EXPECT_EQ(opened, std::vector<std::string>{"/tmp/later.tgf"});
    EXPECT_TRUE(strings(files.takePendingFiles()).empty());
}

TEST(StartupPlugins, FolderBesideTheExecutablesFolderOnlyWhenItExists)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath(QStringLiteral("Tilegrove/MacOS"));
    const QString exe = root.path() + QStringLiteral("/Tilegrove/MacOS/tilegrove");
    EXPECT_TRUE(bundledPluginFolder(exe).isEmpty());
    QDir(root.path()).mkpath(QStringLiteral("Tilegrove/PlugIns"));
    EXPECT_EQ(bundledPluginFolder(exe), QDir(root.path() + "/Tilegrove/PlugIns").absolutePath());
    // A relative path counts from the working folder, as the system would start it.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(root.path() + QStringLiteral("/Tilegrove/MacOS"));
    EXPECT_EQ(bundledPluginFolder(QStringLiteral("./tilegrove")),
              QDir(root.path() + "/Tilegrove/PlugIns").absolutePath());
    QDir::setCurrent(previous);
}

class StartupPopup : public testing::Test {
protected:
    void SetUp() override { mwtest::removePreferences(); }
    void TearDown() override { mwtest::removePreferences(); }

    // One start: builds and shows the window, shows the popup answered with `answer`; returns how
    // many boxes appeared and what the file holds right after (before the window goes).
    int start(int answer, QString* fileAfterPopup = nullptr)
    {
        int boxes = 0;
        auto w = mwtest::shownWindow();
        w->messageBoxes().setHook([&](const MessageBoxRequest& r) {
            ++boxes;
            EXPECT_EQ(r.captions.size(), 2);
            EXPECT_EQ(r.captions.value(0), QStringLiteral("OK"));
            return answer;
        });
        w->showNewFeatures();
        if (fileAfterPopup)
            *fileAfterPopup = mwtest::preferencesText();
        w.reset();
        return boxes;
    }
};

TEST_F(StartupPopup, ShownUntilOkThenNeverForThisVersion)
{
    QString after;
    EXPECT_EQ(start(1, &after), 1);  // first start; "show again"
    EXPECT_FALSE(after.contains(QStringLiteral("<NewFeaturesPopupVersion type=\"int\">39<")));
    EXPECT_EQ(start(0, &after), 1);  // comes back; OK writes at once
    EXPECT_TRUE(after.contains(QStringLiteral("<NewFeaturesPopupVersion type=\"int\">39</NewFeaturesPopupVersion>")))
        << after.toStdString();
    EXPECT_EQ(start(0), 0);
}

TEST_F(StartupPopup, StoredVersionDecides)
{
    mwtest::writePreferences([](PreferencesStore& s) { s.setInt("NewFeaturesPopupVersion", 40); });
    EXPECT_EQ(start(0), 0);
    mwtest::writePreferences([](PreferencesStore& s) { s.setInt("NewFeaturesPopupVersion", 38); });
    EXPECT_EQ(start(0), 1);
}

class StartupOpen : public testing::Test {
protected:
    void SetUp() override
    {
        mwtest::removePreferences();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { mwtest::removePreferences(); }
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // A saved document of that size at name.
    QString saved(const QString& name, int width, int height)
    {
        mwtest::Window f;
        f.addDocument(width, height);
        EXPECT_TRUE(f.w->documentFiles()->saveDocument(filetest::twPath(path(name)), false));
        return path(name);
    }
    QTemporaryDir dir;
};

// Of the files handed over at start only the last opens, as a new document: the earlier ones are
// dropped unread (a missing one among them shows nothing).
TEST_F(StartupOpen, OnlyTheLastHandedOverFileOpens)
{
    const QString first = saved("first.tgf", 6, 4);
    const QString last = saved("last.tgf", 10, 8);
    mwtest::removePreferences();  // the saves' recent files
    mwtest::Window f;
    uitest::ScriptedMessageBoxes boxes(f.w->messageBoxes());
    TWArray<TWString> paths;
    for (const QString& p : {first, path("missing.tgf"), last})
        paths.append(filetest::twPath(p));
    f.w->openHandedOverFiles(paths);
    EXPECT_TRUE(boxes.requests().empty());
    ASSERT_EQ(f.w->controller()->documents()->documents.count(), 1);
    EXPECT_EQ(f.w->currentDocument()->width, 10);
    EXPECT_EQ(QString::fromUtf8(f.w->documentFiles()->documentPath().c_str()), last);
    EXPECT_EQ(filetest::recentFiles(f.w.get()), QStringList{last});

    f.w->openHandedOverFiles(TWArray<TWString>());  // nothing handed over: the document stays
    EXPECT_EQ(f.w->currentDocument()->width, 10);
}

// A last file that is missing, damaged or of a kind the editor cannot read shows the open flow's
// error once and leaves the empty window.
TEST_F(StartupOpen, UnopenableLastFileShowsOneErrorAndNoDocument)
{
    const QString damaged = path("damaged.tgf");
    const QString text = path("notes.txt");
    for (const QString& p : {damaged, text}) {
        QFile out(p);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a picture or a document");
    }
    setImageFileErrorReporter(&showImageFileErrorBox);
    for (const QString& p : {path("missing.tgf"), damaged, text, path("missing.png")}) {
        SCOPED_TRACE(p.toStdString());
        mwtest::Window f;
        // The open flow's box comes from the window, a reader's from the image-file reporter.
        uitest::ScriptedMessageBoxes windowBoxes(f.w->messageBoxes(), {0, 0});
        uitest::ScriptedMessageBoxes readerBoxes(unownedMessageBoxes(), {0, 0});
        TWArray<TWString> paths;
        paths.append(filetest::twPath(p));
        f.w->openHandedOverFiles(paths);
        EXPECT_EQ(windowBoxes.requests().size() + readerBoxes.requests().size(), 1u);
        EXPECT_EQ(f.w->currentDocument(), nullptr);
        EXPECT_TRUE(filetest::recentFiles(f.w.get()).isEmpty());
    }
    setImageFileErrorReporter([](const std::string& m) { uitest::imageFileErrors().push_back(m); });
}
