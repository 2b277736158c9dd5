// Layer-effect presets from the main window: the dialogs, the remembered folders, the temporary
// folder and the one message of a preset that was not written or added nothing.
#include "interface/shell/mainwindow_file_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <gtest/gtest.h>

#include "core/effectregistry.h"
#include "document/imageeffect.h"
#include "interface/shell/mainwindow_support.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

using filetest::QueuedDialogs;
using mwtest::Window;

namespace {

void addEffects(DocumentLayer* layer, std::initializer_list<int> kinds)
{
    buildEffectPrototypes();
    for (int k : kinds)
        layer->effects.append((*effectPrototypes.at(k))->clone());
}

class Presets : public ::testing::Test {
protected:
    void SetUp() override
    {
        mwtest::removePreferences();
        window = std::make_unique<Window>();
    }
    void TearDown() override
    {
        window.reset();
        mwtest::removePreferences();
    }

    // A window with one document whose current layer is a plain pixel layer.
    DocumentLayer* prepare()
    {
        IntImage img = layertest::rgba(8, 8);
        layertest::put(img, 2, 2, 200, 10, 10, 255);
        Document* doc = new Document(img, "P");
        doc->setCurrentLayer(*doc->allLayers(false).at(0));
        window->w->controller()->addDocument(doc);
        return doc->currentLayer();
    }

    std::unique_ptr<Window> window;
    QTemporaryDir dir;
};

}  // namespace

// Three effects onto a layer with two give five as one undo step; both folders are written to the
// preferences file at once and the next dialogs start there.
TEST_F(Presets, ImportAppendsAsOneStepAndFoldersAreSavedAtOnce)
{
    const QDir tempRoot(QString::fromUtf8(tempRootDirectory().c_str()));
    const QStringList tempBefore = tempRoot.entryList({"TEMP_*"}, QDir::Dirs);
    DocumentLayer* layer = prepare();
    ASSERT_TRUE(layer);
    Document* doc = window->w->currentDocument();
    addEffects(layer, {0, 4, 9});
    const QString preset = dir.path() + "/three.tgfx";
    uitest::ScriptedMessageBoxes boxes(window->w->messageBoxes());  // none expected
    QueuedDialogs dialogs;
    dialogs.answers = {preset};
    window->w->runCommand(CommandId::ExportLayerEffects);
    ASSERT_TRUE(QFile::exists(preset));
    EXPECT_TRUE(mwtest::preferencesText().contains("LastLayerEffectsSaveDirectory"));
    EXPECT_TRUE(mwtest::preferencesText().contains(dir.path() + "/"));

    layer->clearEffects();
    addEffects(layer, {2, 3});
    const int steps = doc->undoStack.undoList.count();
    dialogs.answers = {preset};
    window->w->runCommand(CommandId::ImportLayerEffects);
    ASSERT_EQ(layer->effects.count(), 5);
    EXPECT_EQ((*layer->effects.at(2))->typeId(), (*effectPrototypes.at(0))->typeId());
    EXPECT_EQ((*layer->effects.at(4))->typeId(), (*effectPrototypes.at(9))->typeId());
    EXPECT_EQ(doc->undoStack.undoList.count(), steps + 1);
    EXPECT_TRUE(mwtest::preferencesText().contains("LastLayerEffectsLoadDirectory"));
    window->w->runCommand(CommandId::Undo);
    EXPECT_EQ(layer->effects.count(), 2);

    // The next runs start in the folders just used; a cancelled dialog changes nothing.
    dialogs.answers = {QString(), QString()};
    window->w->runCommand(CommandId::ImportLayerEffects);
    window->w->runCommand(CommandId::ExportLayerEffects);
    ASSERT_EQ(dialogs.requests.size(), 4u);
    EXPECT_EQ(dialogs.requests[2].startPath, dir.path() + "/");
    EXPECT_EQ(dialogs.requests[3].startPath, dir.path() + "/");
    EXPECT_EQ(layer->effects.count(), 2);
    EXPECT_TRUE(boxes.requests().empty());
    EXPECT_EQ(tempRoot.entryList({"TEMP_*"}, QDir::Dirs), tempBefore);  // every temp folder removed
}

// A layer without effects exports a preset that adds nothing on import: one message, its file name
// escaped, and the history untouched. Without a document neither action asks anything.
TEST_F(Presets, EmptyPresetImportsNothingWithOneMessage)
{
    {
        QueuedDialogs none;
        uitest::ScriptedMessageBoxes noBoxes(window->w->messageBoxes());
        window->w->runCommand(CommandId::ImportLayerEffects);
        window->w->runCommand(CommandId::ExportLayerEffects);
        EXPECT_TRUE(none.requests.empty());
    }
    DocumentLayer* layer = prepare();
    Document* doc = window->w->currentDocument();
    const QString preset = dir.path() + "/a&b.tgfx";
    QueuedDialogs dialogs;
    dialogs.answers = {preset, preset};
    uitest::ScriptedMessageBoxes boxes(window->w->messageBoxes(), {0});
    window->w->runCommand(CommandId::ExportLayerEffects);
    ASSERT_TRUE(QFile::exists(preset));
    EXPECT_TRUE(boxes.requests().empty());
    const int steps = doc->undoStack.undoList.count();
    window->w->runCommand(CommandId::ImportLayerEffects);
    EXPECT_EQ(layer->effects.count(), 0);
    EXPECT_EQ(doc->undoStack.undoList.count(), steps);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("a&amp;b.tgfx"));
}

// A write that cannot finish (a folder where the temporary file goes) shows one message and
// leaves the old preset as it was; a file that is no preset shows one message and changes nothing.
TEST_F(Presets, FailedWriteKeepsOldFileAndStrangerFailsCleanly)
{
    DocumentLayer* layer = prepare();
    addEffects(layer, {0});
    const QString target = dir.path() + "/old.tgfx";
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("OLD PRESET");
    }
    ASSERT_TRUE(QDir().mkdir(target + ".saving"));
    QueuedDialogs dialogs;
    dialogs.answers = {target};
    uitest::ScriptedMessageBoxes boxes(window->w->messageBoxes(), {0, 0});
    window->w->runCommand(CommandId::ExportLayerEffects);
    ASSERT_EQ(boxes.requests().size(), 1u);
    EXPECT_TRUE(boxes.requests()[0].text.contains("old.tgfx"));
    EXPECT_EQ(filetest::fileBytes(target), QByteArray("OLD PRESET"));

    dialogs.answers = {target};
    window->w->runCommand(CommandId::ImportLayerEffects);
    EXPECT_EQ(boxes.requests().size(), 2u);
    EXPECT_EQ(layer->effects.count(), 1);
}
