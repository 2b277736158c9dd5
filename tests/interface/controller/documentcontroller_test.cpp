// The document controller: it follows the list's current document, announces the edits of that
// document once per edit, forgets documents that are gone, runs undo and redo as one
// announcement, and the canvas follows what it announces without being called.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/canvas/shown_canvas.h"
#include "interface/controller/documentcontroller.h"

namespace {

DocumentLayer* addPixelLayer(Document* doc, int w, int h, ColorRGBAd fill)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(fill, false);
    auto* layer = new DocumentLayer(new FrameImageDataBitmap(img), TWString("l"));
    doc->insertLayer(layer, TWString(""));
    return layer;
}

struct Heard {
    std::vector<DocumentChange> changes;
    std::vector<Document*> currents;
    std::vector<DocumentLayer*> layers;
    std::vector<int> frames;
    void listen(DocumentController& c)
    {
        QObject::connect(&c, &DocumentController::changed, [this](const DocumentChange& x) { changes.push_back(x); });
        QObject::connect(&c, &DocumentController::currentDocumentChanged,
                         [this](Document* d) { currents.push_back(d); });
        QObject::connect(&c, &DocumentController::currentLayerChanged,
                         [this](DocumentLayer* l) { layers.push_back(l); });
        QObject::connect(&c, &DocumentController::currentFrameChanged, [this](int f) { frames.push_back(f); });
    }
};

TEST(DocumentController, FollowsTheCurrentDocumentAndForgetsDocumentsThatGo)
{
    DocumentList list;
    DocumentController controller(&list);
    Heard heard;
    heard.listen(controller);
    EXPECT_EQ(controller.document(), nullptr);

    list.addDocument(16, 16);
    Document* first = list.current();
    list.addDocument(8, 8);
    Document* second = list.current();
    controller.documentsChanged();
    ASSERT_EQ(heard.currents, std::vector<Document*>{second});
    EXPECT_EQ(first->editListener, &controller) << "every document of the list is heard";

    // Only the current document's changes are announced; the other one's count in its revision.
    const uint64_t before = first->revision;
    first->noteChange(DocumentChange::all(CHANGE_PIXELS));
    EXPECT_TRUE(heard.changes.empty());
    EXPECT_NE(first->revision, before);
    second->noteChange(DocumentChange::all(CHANGE_PIXELS));
    EXPECT_EQ(heard.changes.size(), 1u);

    list.currentIndex = 0;
    controller.documentsChanged();
    EXPECT_EQ(heard.currents.back(), first);
    controller.documentsChanged();  // no switch: nothing said
    EXPECT_EQ(heard.currents.size(), 2u);

    // A new document in the place of a deleted one is another document, even at the same address.
    list.clear();
    controller.documentsChanged();
    EXPECT_EQ(heard.currents.back(), nullptr);
    list.addDocument(4, 4);
    controller.documentsChanged();
    EXPECT_EQ(heard.currents.back(), list.current());
    EXPECT_EQ(heard.currents.size(), 4u);
}

// Opening, switching and closing through the controller: a closing document is announced while
// it is still whole and no longer reachable through the controller, and the new current one
// follows once the list has changed; closing the current one makes the next (else the one
// before) current. A controller that owns its list closes every document, announced, as it goes.
TEST(DocumentController, ClosingIsAnnouncedBeforeTheDocumentGoes)
{
    auto owned = std::make_unique<DocumentList>();
    DocumentList* list = owned.get();
    auto controller = std::make_unique<DocumentController>(std::move(owned));
    DocumentController* c = controller.get();  // also while reset() deletes it
    std::vector<std::string> said;
    auto nameOf = [](const Document* d) { return d ? std::to_string(d->width) : std::string("none"); };
    QObject::connect(controller.get(), &DocumentController::currentDocumentChanged,
                     [&](Document* d) { said.push_back("current " + nameOf(d)); });
    QObject::connect(controller.get(), &DocumentController::documentClosing, [&](Document* d) {
        // Still whole (its layers readable), and out of reach: nobody picks it up again.
        said.push_back("closing " + nameOf(d) + " layers " + std::to_string(d->master.children.count()) +
                       (c->document() == d || c->isOpen(d) ? " reachable" : ""));
    });
    Document* docs[4];
    for (int i = 0; i < 4; ++i) {
        docs[i] = new Document(10 + i, 10);
        addPixelLayer(docs[i], 2, 2, ColorRGBAd{0, 0, 0, 1});
        EXPECT_EQ(controller->addDocument(docs[i]), i);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"current 10", "current 11", "current 12", "current 13"}));
    said.clear();

    controller->setCurrentIndex(1);
    controller->closeDocument(docs[1]);  // the next one becomes current
    controller->closeDocument(docs[0]);  // not current: only its closing is said
    controller->closeDocument(docs[0]);  // gone already: nothing
    controller->setCurrentIndex(7);      // outside the list: nothing
    controller->closeDocument(docs[3]);  // the last and current: the one before becomes current
    EXPECT_EQ(said, (std::vector<std::string>{"current 11", "closing 11 layers 1", "current 12", "closing 10 layers 1",
                                              "closing 13 layers 1"}));
    EXPECT_EQ(controller->document(), docs[2]);
    EXPECT_EQ(list->documents.count(), 1);
    said.clear();

    controller->addDocument(new Document(20, 10));
    controller->closeAll();  // no other document becomes current on the way
    EXPECT_EQ(said,
              (std::vector<std::string>{"current 20", "closing 12 layers 1", "closing 20 layers 0", "current none"}));
    EXPECT_EQ(list->currentIndex, -1);
    said.clear();

    controller->addDocument(new Document(30, 10));
    controller.reset();
    EXPECT_EQ(said, (std::vector<std::string>{"current 30", "closing 30 layers 0", "current none"}));
}

// A list cleared by its owner (not through the controller) still has each closing announced,
// and the list holds none of the deleted documents meanwhile.
TEST(DocumentController, AListClearedElsewhereStillAnnouncesEachClosing)
{
    DocumentList list;
    DocumentController controller(&list);
    list.addDocument(8, 8);
    list.addDocument(9, 9);
    controller.documentsChanged();
    int closings = 0;
    QObject::connect(&controller, &DocumentController::documentClosing, [&](Document*) {
        ++closings;
        EXPECT_EQ(list.documents.count(), 0);
        EXPECT_EQ(controller.document(), nullptr);
    });
    list.clear();
    EXPECT_EQ(closings, 2);
}

TEST(DocumentController, UndoAndRedoAreOneAnnouncementEach)
{
    DocumentList list;
    list.addDocument(32, 32);
    Document* doc = list.current();
    DocumentLayer* a = addPixelLayer(doc, 32, 32, ColorRGBAd{0, 0, 0, 0});
    DocumentLayer* b = addPixelLayer(doc, 32, 32, ColorRGBAd{0, 0, 0, 0});
    doc->setCurrentLayer(a);
    DocumentController controller(&list);
    doc->deleteCurrentLayer();
    Heard heard;
    heard.listen(controller);

    controller.undo();
    ASSERT_EQ(heard.changes.size(), 1u);
    const DocumentChange& undone = heard.changes[0];
    EXPECT_TRUE(undone.has(CHANGE_STRUCTURE));
    EXPECT_TRUE(undone.has(CHANGE_HISTORY));
    EXPECT_TRUE(undone.has(CHANGE_CURRENT_LAYER));
    EXPECT_EQ(doc->currentLayer(), a);
    EXPECT_EQ(heard.layers, std::vector<DocumentLayer*>{a});

    controller.redo();
    EXPECT_EQ(heard.changes.size(), 2u);
    EXPECT_TRUE(heard.changes[1].has(CHANGE_STRUCTURE));
    EXPECT_FALSE(doc->master.containsDescendant(a));
    (void)b;

    // Frames through the controller: one announcement, its frame signal.
    doc->setFrameCount(4, false);
    heard.changes.clear();
    controller.setCurrentFrame(2);
    EXPECT_EQ(heard.changes.size(), 1u);
    EXPECT_EQ(heard.frames, std::vector<int>{2});
    controller.setCurrentFrame(2);  // no change, nothing said
    EXPECT_EQ(heard.changes.size(), 1u);
}

uint8_t redAt(const qtCanvasWindow& canvas, int x, int y)
{
    uint8_t px[4];
    canvas.renderImage->getPixel8(x, y, px);
    return px[0];
}

TEST(DocumentController, TheCanvasFollowsAnnouncementsWithoutBeingCalled)
{
    DocumentList list;
    list.addDocument(16, 16);
    Document* doc = list.current();
    doc->pixelize = false;
    DocumentLayer* layer = addPixelLayer(doc, 16, 16, ColorRGBAd{0, 0, 1, 1});
    auto canvas = canvastest::showFittedCanvas(list, 16, 16);
    canvas->renderDocument(true);
    ASSERT_EQ(redAt(*canvas, 4, 4), 0);

    // A panel's edit: the pixels change inside an edit, the edit announces, the canvas composes.
    {
        DocumentEdit edit(doc);
        auto* bitmap = static_cast<FrameImageDataBitmap*>(layer->imageAt(-1));
        const uint8_t red[4] = {255, 0, 0, 255};
        bitmap->image->setPixel8(4, 4, red);
        EXPECT_EQ(redAt(*canvas, 4, 4), 0) << "nothing is shown before the edit closes";
        edit.note(DocumentChange::layerPixels(layer, IntRect{4, 4, 1, 1}));
    }
    EXPECT_EQ(redAt(*canvas, 4, 4), 255);

    // A new document in the list is composed once the controller is told.
    list.addDocument(8, 8);
    Document* other = list.current();
    other->pixelize = false;
    addPixelLayer(other, 8, 8, ColorRGBAd{0, 1, 0, 1});
    canvas->controller->documentsChanged();
    EXPECT_EQ(canvas->renderImage->getWidth(), 8);
    uint8_t px[4];
    canvas->renderImage->getPixel8(1, 1, px);
    EXPECT_EQ(px[1], 255);
}

}  // namespace
