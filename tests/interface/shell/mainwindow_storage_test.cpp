// What the editor keeps when the disk or the home gets in the way: saving and opening with a data
// folder that cannot be written or a full disk, and a damaged preferences file.
#include "interface/shell/mainwindow_file_support.h"
#include "interface/shell/documentfiles.h"
#include "interface/shell/storage_support.h"

#include <QRegularExpression>

#include <filesystem>
#include <sys/stat.h>

#include "document/document_ops_support.h"
#include "interface/widgets/appidentity.h"
#include "interface/widgets/messagebox.h"
#include "support/filesizelimit.h"
#include "support/tempdir.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/data/twxml.h"

namespace mainwindow_storage_test {

using filetest::twPath;
using mwtest::Window;
using storagetest::BlockedFolders;

namespace {

class MainWindowStorage : public filetest::CleanFolder {
protected:
    void SetUp() override
    {
        CleanFolder::SetUp();
        // Each case sees whether the fallback place was needed.
        QDir(fallbackRoot()).removeRecursively();
    }
    void TearDown() override
    {
        QDir(fallbackRoot()).removeRecursively();
        CleanFolder::TearDown();
    }
    static QString fallbackRoot()
    {
        return QDir::tempPath() + "/" + APP_IDENTIFIER + "-" + QString::number(::geteuid()) + "/";
    }
    // Temporary folders (and their lock files) left in either place.
    static QStringList leftOverTempFolders()
    {
        QStringList left;
        for (const QString& root : {QString::fromUtf8(tempRootDirectory().c_str()), fallbackRoot()})
            if (!root.isEmpty())
                for (const QString& name : QDir(root).entryList(QStringList{"TEMP_*"}, QDir::Dirs | QDir::Files))
                    left << root + name;
        return left;
    }
};

// A document with content in two frames, unsaved.
Document* paintedDocument(Window& f)
{
    Document* doc = f.addDocument(64, 48, mwtest::populateSavable);
    doc->undoStack.changeCounter = 1;
    return doc;
}

}  // namespace

// With a data folder where nothing can be made (a read-only or full home), a document still saves
// into a writable folder and opens again: the temporary folder comes from the private place in
// the system's temporary folder, and is gone afterwards.
TEST_F(MainWindowStorage, UnwritableDataFolderStillSavesAndOpens)
{
    const QString sysfs = storagetest::unwritableFileSystem();
    const struct {
        const char* name;
        QString place;
        bool available;
    } forms[] = {{"a file in the way", QString(), true},
                 {"a file system that refuses folders", sysfs, !sysfs.isEmpty()}};
    for (const auto& form : forms) {
        if (!form.available)
            continue;
        SCOPED_TRACE(form.name);
        Window f;
        qtMainAppWindow* w = f.w.get();
        Document* doc = paintedDocument(f);
        const std::string before = opstest::content(*doc);
        const QString file = path(QStringLiteral("kept %1.tgf").arg(form.name));
        {
            BlockedFolders blocked(false, form.place);
            EXPECT_FALSE(QDir(QString::fromUtf8(tempRootDirectory().c_str())).exists());
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes());  // none expected
            EXPECT_TRUE(w->documentFiles()->saveDocument(twPath(file), false));
            EXPECT_EQ(doc->undoStack.changeCounter, 0);
            w->documentFiles()->openDocument(twPath(file), false);
            EXPECT_TRUE(boxes.requests().empty()) << boxes.requests().front().text.toStdString();
            ASSERT_EQ(w->controller()->documents()->documents.count(), 1);
            EXPECT_EQ(opstest::content(*w->currentDocument()), before);
            EXPECT_TRUE(QDir(fallbackRoot()).exists()) << "the fallback place was not used";
            EXPECT_TRUE(leftOverTempFolders().isEmpty()) << leftOverTempFolders().join(' ').toStdString();
        }
    }
}

// With no temporary folder anywhere, the user is told that, not that the file is damaged; the
// work stays open and unsaved, the file on disk stays as it was, and an open closes nothing.
TEST_F(MainWindowStorage, NoTemporaryFolderAnywhereIsSaidSo)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = paintedDocument(f);
    const QString file = path("good.tgf");
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(file), false));
    const QByteArray old = filetest::fileBytes(file);
    doc->undoStack.changeCounter = 1;
    const std::string kept = opstest::content(*doc);

    BlockedFolders both(true);
    auto saysNoTemporaryFolder = [](const uitest::ScriptedMessageBoxes& boxes, const char* what) {
        ASSERT_EQ(boxes.requests().size(), 1u) << what;
        const QString text = boxes.requests()[0].text;
        EXPECT_TRUE(text.contains("no temporary folder could be made", Qt::CaseInsensitive))
            << what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression("/blocked-\\d+/data/")) &&
                    text.contains(QRegularExpression("/blocked-\\d+/tmp/")))
            << what << ": the places tried are not named: " << text.toStdString();
        EXPECT_FALSE(text.contains("damaged")) << what << ": " << text.toStdString();
    };
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        EXPECT_FALSE(w->documentFiles()->saveDocument(twPath(file), false));
        saysNoTemporaryFolder(boxes, "save");
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        w->documentFiles()->openDocument(twPath(file), false);
        saysNoTemporaryFolder(boxes, "open");
    }
    {
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        filetest::FileDialogs dialogs({path("effects.tgfx")});
        w->runCommand(CommandId::ExportLayerEffects);
        saysNoTemporaryFolder(boxes, "preset export");
    }
    ASSERT_EQ(w->controller()->documents()->documents.count(), 1);
    EXPECT_EQ(w->currentDocument(), doc);
    EXPECT_EQ(opstest::content(*doc), kept);
    EXPECT_EQ(doc->undoStack.changeCounter, 1);
    EXPECT_EQ(filetest::fileBytes(file), old);
    EXPECT_FALSE(QFile::exists(path("effects.tgfx")));
}

// A full disk (a file-size limit: every write of more bytes fails, as on a full disk): the save
// fails with the work still open and the old file whole, an open of a good file says there is
// no room (not that it is damaged) and closes nothing; nothing is left behind. Once there is room,
// the same file opens.
TEST_F(MainWindowStorage, FullDiskKeepsTheWorkAndSaysWhy)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = paintedDocument(f);
    const QString file = path("good.tgf");
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(file), false));
    const QByteArray old = filetest::fileBytes(file);
    doc->undoStack.changeCounter = 1;
    const std::string kept = opstest::content(*doc);
    ASSERT_GT(old.size(), 512);

    {
        FileSizeLimit full(512);
        {
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
            EXPECT_FALSE(w->documentFiles()->saveDocument(twPath(file), false));
            ASSERT_EQ(boxes.requests().size(), 1u);
            EXPECT_TRUE(boxes.requests()[0].text.contains("could not be saved"));
            // Stopped inside the data folder's temporary folder: tried again in the other place.
            EXPECT_TRUE(QDir(fallbackRoot()).exists());
        }
        {
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
            w->documentFiles()->openDocument(twPath(file), false);
            ASSERT_EQ(boxes.requests().size(), 1u);
            const QString text = boxes.requests()[0].text;
            EXPECT_TRUE(text.contains("not enough free space")) << text.toStdString();
            EXPECT_FALSE(text.contains("damaged")) << text.toStdString();
        }
    }
    EXPECT_EQ(w->currentDocument(), doc);
    EXPECT_EQ(opstest::content(*doc), kept);
    EXPECT_EQ(doc->undoStack.changeCounter, 1);
    EXPECT_EQ(filetest::fileBytes(file), old);
    EXPECT_FALSE(QFile::exists(file + ".saving"));
    EXPECT_TRUE(leftOverTempFolders().isEmpty()) << leftOverTempFolders().join(' ').toStdString();

    uitest::ScriptedMessageBoxes none(w->messageBoxes());
    w->documentFiles()->openDocument(twPath(file), false);
    ASSERT_EQ(w->controller()->documents()->documents.count(), 1);
    EXPECT_EQ(opstest::content(*w->currentDocument()), kept);
}

// A save that fails only when the file itself is written (here: the folder's files fit under the
// limit, the whole archive does not) is not tried again in another place: it would fail the same.
TEST_F(MainWindowStorage, SaveIsTriedAgainOnlyWhenTheTemporaryFolderFailed)
{
    Window f;
    qtMainAppWindow* w = f.w.get();
    Document* doc = paintedDocument(f);
    ASSERT_TRUE(w->documentFiles()->saveDocument(twPath(path("measure.tgf")), false));  // with the window's palette
    // The largest file the save puts in its temporary folder, and the archive made of them.
    long long largest = 0;
    {
        TempFolders folders;
        const TWString temp = folders.makeTempDirectory();
        ASSERT_TRUE(writeDocumentFile(*doc, temp.c_str(), path("measure.tgf").toUtf8().constData(), false));
        for (const QFileInfo& e : QDir(QString::fromUtf8(temp.c_str())).entryInfoList(QDir::Files))
            largest = std::max<long long>(largest, e.size());
        folders.removeDirectoryRecursively(temp);
    }
    const long long archive = QFileInfo(path("measure.tgf")).size();
    ASSERT_LT(largest + 64, archive);
    {
        FileSizeLimit full(rlim_t(largest + 64));
        uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
        EXPECT_FALSE(w->documentFiles()->saveDocument(twPath(path("big.tgf")), false));
        EXPECT_EQ(boxes.requests().size(), 1u);
    }
    EXPECT_FALSE(QDir(fallbackRoot()).exists()) << "tried again although the folder had done its part";
    EXPECT_FALSE(QFile::exists(path("big.tgf")));
    EXPECT_FALSE(QFile::exists(path("big.tgf.saving")));
    EXPECT_TRUE(leftOverTempFolders().isEmpty());
}

// One damaged line in the preferences file: every other setting is read, the file as it was is
// kept beside it, the window says so once (naming the copy), and the file is written back whole.
TEST_F(MainWindowStorage, DamagedPreferencesAreReadKeptAndReportedOnce)
{
    {
        PreferencesStore store(preferencesFilePath(appDataDirectory()));
        store.setInt("PanelWidth", 333);
        store.setInt("TimelineHeight", 144);
        store.setString("LastSaveDirectory", "/art/");
        TWArray<TWString> recent;
        recent.append("/art/a.tgf");
        recent.append("/art/b.tgf");
        store.setStringArray("RecentLoadedFiles", recent);
        store.setInt("NewFeaturesPopupVersion", 39);
        store.setInt("LayersHeight", 188);
    }
    const std::string file = mwtest::preferencesPath().toStdString();
    std::string text = readFileBytes(file);
    // A write cut the timeline's line short: the element stays open.
    const std::string line = "<TimelineHeight type=\"int\">144</TimelineHeight>\n";
    ASSERT_NE(text.find(line), std::string::npos);
    text.replace(text.find(line), line.size(), "<TimelineHeight type=\"int\">14\n");
    writeFileBytes(file, text);

    TWString copy;
    {
        Window f;
        qtMainAppWindow* w = f.w.get();
        EXPECT_EQ(w->preferences().getInt("PanelWidth", 0), 333);
        EXPECT_EQ(w->preferences().getInt("LayersHeight", 0), 188);
        EXPECT_EQ(w->preferences().getInt("TimelineHeight", 130), 130);
        EXPECT_STREQ(w->preferences().getString("LastSaveDirectory", "").c_str(), "/art/");
        EXPECT_EQ(filetest::recentFiles(w), (QStringList{"/art/a.tgf", "/art/b.tgf"}));
        {
            uitest::ScriptedMessageBoxes boxes(w->messageBoxes(), {0});
            w->reportDamagedPreferences();
            w->reportDamagedPreferences();
            ASSERT_EQ(boxes.requests().size(), 1u);
            copy = w->preferences().damagedCopy;
            EXPECT_TRUE(boxes.requests()[0].text.contains(htmlEscape(QString::fromUtf8(copy.c_str()))))
                << boxes.requests()[0].text.toStdString();
        }
        EXPECT_EQ(readFileBytes(copy.c_str()), text);
        EXPECT_TRUE(QRegularExpression("/Preferences\\.damaged-\\d{4}-\\d\\d-\\d\\d\\.xml$")
                        .match(QString::fromUtf8(copy.c_str()))
                        .hasMatch())
            << copy.c_str();
    }
    // Rewritten whole: the next start finds nothing to report.
    XmlDocument rewritten;
    ASSERT_TRUE(rewritten.load(file));
    EXPECT_TRUE(rewritten.closedProperly());
    for (const XmlElement& e : rewritten.children)
        for (const XmlElement& c : e.children)
            EXPECT_EQ(c.tag, "Item") << e.tag << " holds " << c.tag;
    Window again;
    uitest::ScriptedMessageBoxes boxes(again.w->messageBoxes());
    again.w->reportDamagedPreferences();
    EXPECT_TRUE(boxes.requests().empty());
    EXPECT_EQ(again.w->preferences().getInt("PanelWidth", 0), 333);
    QFile::remove(QString::fromUtf8(copy.c_str()));
}

}  // namespace mainwindow_storage_test
