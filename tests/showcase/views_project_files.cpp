// The main window after a new project from the size dialog, after opening a saved document
// (a small pixel-art scene written to a document file first), and with the save-as dialog open.
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

#include "document/documentfile.h"
#include "interface/services/tempfolders.h"
#include "interface/shell/documentfiles.h"
#include "showcase/showcase.h"
#include "showcase/showcase_scene.h"

namespace views_project_files {

namespace {

// Each cell is 5 × 5 pixels, so the document is 240 × 180 with a pixelization of 48 × 36.
constexpr int kCell = 5;
constexpr int kCellsW = 48;
constexpr int kCellsH = 36;

using showcase::setOpaque;

// Forwards to the shared helper with this file's grid size and cell size.
DocumentLayer* cellLayer(const char* name, const showcase::CellPainter& paint)
{
    return showcase::cellLayer(name, kCellsW, kCellsH, kCell, paint);
}

// A night scene: sky, sea, a lighthouse and its beam, four frames; written to a document file.
QString writeSceneFile()
{
    // The temporary directory is static, so the returned path stays valid after this function
    // ends. QTemporaryDir removes the directory when it is destroyed.
    static QTemporaryDir dir;
    Document doc(kCellsW * kCell, kCellsH * kCell);
    doc.pixWidth = kCellsW;
    doc.pixHeight = kCellsH;
    // Each painter returns true when it set the cell's colour and false when it left the cell
    // alone.
    DocumentLayer* sky = cellLayer("Night sky", [](int x, int y, uint8_t c[4]) {
        // A sparse pattern of stars, limited to the upper 18 rows.
        if ((x * 7 + y * 13) % 37 == 0 && y < 18) {
            setOpaque(c, 230, 230, 250);
            return true;
        }
        setOpaque(c, 18 + y, 22 + y * 2, 60 + y * 2);
        return true;
    });
    DocumentLayer* sea = cellLayer("Sea", [](int x, int y, uint8_t c[4]) {
        // sin × 0.8 rounds to −1, 0 or 1, so the sea surface is row 25, 26 or 27.
        const int surface = 26 + int(std::lround(std::sin(x / 3.0) * 0.8));
        if (y < surface)
            return false;
        setOpaque(c, 20, 60 + (y - 26) * 3, 110 + ((x + y) % 4 == 0 ? 30 : 0));
        return true;
    });
    DocumentLayer* rock = cellLayer("Rock", [](int x, int y, uint8_t c[4]) {
        // The rock is a mound over x 28–43 whose top rises toward x = 36; for example, x = 28
        // starts at row 24 + 8/3 = 26.
        if (y >= 24 && x >= 28 && x < 44 && y >= 24 + std::abs(x - 36) / 3) {
            setOpaque(c, 70 + (x % 3) * 6, 66, 62);
            return true;
        }
        return false;
    });
    DocumentLayer* tower = cellLayer("Lighthouse", [](int x, int y, uint8_t c[4]) {
        // Below the lamp rows (11–13), the tower alternates every three rows: rows 14–16 are red,
        // 17–19 white, and so on.
        if (x >= 34 && x < 39 && y >= 11 && y < 25) {
            if (y < 14)
                setOpaque(c, 250, 226, 120);  // lamp room
            else if (((y - 14) / 3) % 2 == 0)
                setOpaque(c, 226, 60, 56);
            else
                setOpaque(c, 236, 236, 230);
            return true;
        }
        // The gallery is one row at y = 10, one cell wider than the tower on each side.
        if (x >= 33 && x < 40 && y == 10) {
            setOpaque(c, 60, 60, 70);
            return true;
        }
        return false;
    });
    DocumentLayer* beam = cellLayer("Beam", [](int x, int y, uint8_t c[4]) {
        const int dx = 34 - x;
        // The beam widens with distance to the left of x = 34. At x = 24, dx is 10, so it covers
        // rows 10 to 14 at alpha 110.
        if (dx > 0 && std::abs(y - 12) <= dx / 5) {
            c[0] = 255;
            c[1] = 240;
            c[2] = 170;
            c[3] = 110;
            return true;
        }
        return false;
    });
    // Layers are inserted in the listed order, starting with sky.
    for (DocumentLayer* l : {sky, sea, rock, tower, beam})
        doc.insertLayer(l, "");
    doc.setFrameCount(4, false);
    // The beam's third frame (index 2) becomes a visibility key that hides it. normalizeFrames is
    // then called on the beam.
    beam->frames.at(2)->keyVisibility = true;
    beam->frames.at(2)->visible = false;
    beam->normalizeFrames(false);
    doc.setCurrentLayer(tower);
    const int ramp[][3] = {{18, 22, 60},  {40, 58, 100},   {20, 60, 110},   {20, 90, 140},   {70, 66, 62},
                           {226, 60, 56}, {236, 236, 230}, {250, 226, 120}, {255, 240, 170}, {230, 230, 250}};
    for (const auto& c : ramp)
        doc.palette.push_back(TWRGBColor{float(c[0]), float(c[1]), float(c[2]), 255.0f});
    doc.colorProfileId = 1;
    const QString path = dir.path() + "/lighthouse.tgf";
    TempFolders folders;
    // A scratch directory for writeDocumentFile, removed as soon as the write returns.
    const TWString temp = folders.makeTempDirectory();
    writeDocumentFile(doc, temp.c_str(), path.toUtf8().constData(), false);
    folders.removeDirectoryRecursively(temp);
    return path;
}

qtMainAppWindow* openedWindow()
{
    qtMainAppWindow* w = showcase::mainWindow();
    // Each call writes the scene file again and opens it in a fresh main window.
    w->documentFiles()->openDocument(TWString(writeSceneFile().toUtf8().constData()), false);
    return w;
}

}  // namespace

TG_SHOWCASE_VIEW(newProject, "new-project")
{
    qtMainAppWindow* w = showcase::mainWindow();
    // The size dialog's defaults accepted, as a user pressing OK would.
    QTimer* accept = new QTimer(w);
    accept->setInterval(50);
    QObject::connect(accept, &QTimer::timeout, [accept] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            d->accept();
            accept->stop();
        }
    });
    accept->start();
    w->runCommand(CommandId::NewProject);
    return w;
}

TG_SHOWCASE_VIEW(openedDocument, "opened-document")
{
    return openedWindow();
}

TG_SHOWCASE_VIEW(saveAsDialog, "save-as-dialog")
{
    qtMainAppWindow* w = openedWindow();
    // The last save directory is set to the open document's folder, so the save-as dialog opens
    // there.
    w->preferences().setString("LastSaveDirectory", w->documentFiles()->documentPath().folderPath());
    w->documentFiles()->saveDocument(w->documentFiles()->documentPath(),
                                     false);  // a saved document: save as offers its name
    // The 400 ms delay lets the window appear before the save-as dialog opens over it.
    QTimer::singleShot(400, w, [w] { w->documentFiles()->saveDocumentAs(); });
    return w;
}

}  // namespace views_project_files
