// The file and export operations on the small context they are handed, with no main window: the
// controller, the editor state, the stores and boxes, a dialog parent and the window's hooks. What
// a save records (the scheme from the hook, the palette from the editor state) comes back on
// opening through the same hooks; every box goes to the boxes handed, over the parent handed.
#include "interface/shell/documentfiles.h"

#include <QColorSpace>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.h"
#include "interface/controller/documentcontroller.h"
#include "interface/services/preferencesstore.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/exportoperations.h"
#include "interface/state/editorstate.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace fileoperations_test {
namespace {

// The context a window would hand, with every box, hook call and current document announced
// recorded.
struct SmallContext {
    SmallContext()
    {
        boxes.setHook([this](const MessageBoxRequest& r) {
            shown.push_back(r);
            return 0;
        });
        QObject::connect(&controller, &DocumentController::currentDocumentChanged, [this] { ++handOvers; });
        DocumentFiles::WindowHooks hooks;
        hooks.colorScheme = [this] { return scheme; };
        hooks.setColorScheme = [this](int s) { adopted.push_back(s); };
        files =
            std::make_unique<DocumentFiles>(controller, editorState, preferences, tempFolders, boxes, &parent, hooks);
        exports = std::make_unique<ExportOperations>(controller, files->names(), preferences, boxes, &parent,
                                                     [this] { return scheme; });
    }
    ~SmallContext() { tempFolders.cleanUpTempFolders(); }

    // A 3 x 2 document of one opaque red layer, current and unsaved.
    Document* addDocument()
    {
        IntImage image(3, 2, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        image.fill(ColorRGBAd{1.0, 0.0, 0.0, 1.0}, false);
        auto* doc = new Document(image, "Layer");
        controller.addDocument(doc);
        doc->undoStack.changeCounter = 1;
        return doc;
    }

    QWidget parent;
    DocumentController controller{std::make_unique<DocumentList>()};
    EditorState editorState;
    PreferencesStore preferences{TWString()};
    TempFolders tempFolders;
    MessageBoxes boxes;
    int scheme = 3;
    int handOvers = 0;
    std::vector<int> adopted;
    std::vector<MessageBoxRequest> shown;
    std::unique_ptr<DocumentFiles> files;
    std::unique_ptr<ExportOperations> exports;
};

TWArray<TWRGBColor> twoColours()
{
    TWArray<TWRGBColor> colours;
    colours.append(TWRGBColor{10.0f, 20.0f, 30.0f, 255.0f});
    colours.append(TWRGBColor{200.0f, 100.0f, 0.0f, 255.0f});
    return colours;
}

}  // namespace

TEST(FileOperationsAlone, SaveRecordsTheHandedStateAndOpenBringsItBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SmallContext c;
    Document* doc = c.addDocument();
    c.editorState.setPalette(twoColours());
    const TWString path = (dir.path() + "/alone.tgf").toUtf8().constData();

    ASSERT_TRUE(c.files->saveDocument(path, false));
    EXPECT_EQ(doc->colorProfileId, 3);
    EXPECT_EQ(doc->undoStack.changeCounter, 0);
    EXPECT_STREQ(c.files->documentPath().c_str(), path.c_str());
    EXPECT_STREQ(c.files->documentName().c_str(), "alone.tgf");
    ASSERT_EQ(c.files->recentFiles().count(), 1);
    EXPECT_STREQ(c.files->recentFiles().at(0)->c_str(), path.c_str());

    c.files->closeAllDocuments();
    EXPECT_EQ(c.controller.document(), nullptr);
    c.editorState.setPalette(TWArray<TWRGBColor>());
    const int handOversBefore = c.handOvers;

    c.files->openDocument(path, false);
    ASSERT_NE(c.controller.document(), nullptr);
    EXPECT_EQ(c.controller.document()->width, 3);
    EXPECT_GT(c.handOvers, handOversBefore);
    EXPECT_EQ(c.adopted, std::vector<int>{3});
    ASSERT_EQ(c.editorState.palette().count(), 2);
    EXPECT_EQ(c.editorState.palette().at(1)->r, 200.0f);
    EXPECT_TRUE(c.shown.empty());
}

TEST(FileOperationsAlone, FailuresGoToTheHandedBoxesOverTheHandedParent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SmallContext c;
    c.addDocument();
    const TWString nowhere = (dir.path() + "/missing/folder/x.tgf").toUtf8().constData();

    EXPECT_FALSE(c.files->saveDocument(nowhere, false));
    EXPECT_FALSE(c.exports->writeExport(0, 3, 2, false, (dir.path() + "/missing/x.png").toUtf8().constData()));
    c.files->openDocument((dir.path() + "/absent.tgf").toUtf8().constData(), false);

    ASSERT_EQ(c.shown.size(), 3u);
    for (const MessageBoxRequest& r : c.shown)
        EXPECT_EQ(r.parent, &c.parent) << r.text.toStdString();
    EXPECT_TRUE(c.shown[0].text.contains("could not be saved")) << c.shown[0].text.toStdString();
    EXPECT_TRUE(c.shown[1].text.contains("could not be written")) << c.shown[1].text.toStdString();
    EXPECT_TRUE(c.shown[2].text.contains("cannot be opened")) << c.shown[2].text.toStdString();
    EXPECT_EQ(c.files->documentPath().textLength(), 0);
    EXPECT_EQ(c.files->recentFiles().count(), 0);
}

// The export embeds the profile of the scheme the hook gives (read back by Qt's own reader): none
// without colour management, sRGB and Adobe RGB for their schemes.
TEST(FileOperationsAlone, ExportTakesTheSchemeFromTheHook)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SmallContext c;
    c.addDocument();
    const struct {
        int scheme;
        bool profile;
        QColorSpace::Primaries primaries;
    } cases[] = {
        {0, false, QColorSpace::Primaries::Custom},
        {1, true, QColorSpace::Primaries::SRgb},
        {3, true, QColorSpace::Primaries::AdobeRgb},
    };
    for (const auto& k : cases) {
        c.scheme = k.scheme;
        const QString file = dir.path() + QStringLiteral("/scheme%1.png").arg(k.scheme);
        ASSERT_TRUE(c.exports->writeExport(0, 3, 2, false, file.toUtf8().constData())) << k.scheme;
        const QImage read(file);
        ASSERT_EQ(read.size(), QSize(3, 2)) << k.scheme;
        EXPECT_EQ(read.colorSpace().isValid(), k.profile) << k.scheme;
        if (k.profile) {
            EXPECT_EQ(read.colorSpace().primaries(), k.primaries) << k.scheme;
        }
        EXPECT_EQ(QColor(read.pixel(2, 1)), QColor(255, 0, 0)) << k.scheme;
        EXPECT_STREQ(c.files->names().exportName.c_str(), file.section('/', -1).toUtf8().constData());
    }
    EXPECT_TRUE(c.shown.empty());
}

}  // namespace fileoperations_test
