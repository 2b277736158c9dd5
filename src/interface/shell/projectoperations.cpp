// New project and project resize: the size dialog's answer turned into a document of full size =
// pixelization size x pixel ratio.
#include "interface/shell/projectoperations.h"

#include <QLineEdit>
#include <QString>

#include <algorithm>

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/canvas/canvaswindow.h"
#include "interface/controller/documentcontroller.h"
#include "interface/dialogs/sizedialog.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/documentfiles.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

// The pixelization size of a full size at pixel ratio g: never below one pixel, full size for
// ratios up to 1.
int pixelSide(int fullSide, float g)
{
    const float t = 1.0f / std::max(g, 1.0f);
    return std::max(1, int(float(fullSide) * t));
}

// The full size of a pixelization of w x h at pixel ratio g: products in float, truncated; a side
// past the limit comes out as limit + 1 for the size check to refuse (a huge ratio must not wrap
// the int). False when a side comes to less than one pixel.
bool fullSizeFor(int w, int h, float g, int& fullWidth, int& fullHeight)
{
    const float fw = float(w) * g;
    const float fh = float(h) * g;
    if (!(fw >= 1.0f) || !(fh >= 1.0f))
        return false;
    fullWidth = fw > float(DOCUMENT_MAX_SIDE) ? DOCUMENT_MAX_SIDE + 1 : int(fw);
    fullHeight = fh > float(DOCUMENT_MAX_SIDE) ? DOCUMENT_MAX_SIDE + 1 : int(fh);
    return true;
}

// The pixelization of a document just made or resized at ratio g.
void setPixelization(Document& doc, float g)
{
    doc.pixWidth = pixelSide(doc.width, g);
    doc.pixHeight = pixelSide(doc.height, g);
    doc.invalidateRenderCache();
}

// A new document of one transparent layer of the size; null when memory cannot hold it (the
// picture or the layer's own copy of it).
Document* newProjectDocument(int width, int height)
{
    Document* made = nullptr;
    {
        IntImage image(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        if (!image.hasData())
            return nullptr;
        image.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
        made = new Document(image, "Layer");
    }
    const DocumentLayer* layer = made->master.children.count() == 1 ? *made->master.children.at(0) : nullptr;
    const auto* content = layer ? dynamic_cast<const FrameImageDataBitmap*>(layer->imageAt(0)) : nullptr;
    if (!content || !content->image || !content->image->hasData() || content->image->width != width ||
        content->image->height != height) {
        delete made;
        return nullptr;
    }
    return made;
}

}  // namespace

ProjectOperations::ProjectOperations(DocumentController& controller, DocumentFiles& files,
                                     PreferencesStore& preferences, MessageBoxes& boxes, QWidget* parent)
    : controller_(controller), files_(files), preferences_(preferences), boxes_(boxes), parent_(parent)
{
}

bool ProjectOperations::projectSizeAccepted(int width, int height, int levels)
{
    // A document the loader would refuse could be made and saved but never opened again. The
    // pixelization is never larger than the full size.
    if (width <= DOCUMENT_MAX_SIDE && height <= DOCUMENT_MAX_SIDE &&
        IntImage::sizeAllowed(width, height, IntImage::INT_IMG_RGBA) &&
        documentCompositionBytes(width, height, width, height, levels) <= DOCUMENT_MAX_COMPOSITION_BYTES)
        return true;
    const long long maxPixels = DOCUMENT_MAX_COMPOSITION_BYTES / documentCompositionBytes(1, 1, 1, 1, levels);
    const QString text = QStringLiteral("A project of %1 x %2 pixels is too large.<br>"
                                        "Each side may be at most %3 pixels and the whole picture at most "
                                        "%4 million pixels. Please choose a smaller size or pixel ratio.")
                             .arg(width)
                             .arg(height)
                             .arg(DOCUMENT_MAX_SIDE)
                             .arg(QString::number(double(maxPixels) / 1e6, 'f', 1));
    boxes_.show(parent_, TWString(text.toUtf8().constData()), TWArray<TWString>());
    return false;
}

void ProjectOperations::newDocument()
{
    if (files_.maybeSave() == 0)
        return;
    const int width = preferences_.getInt("LastNewDocWidth", 32);
    const int height = preferences_.getInt("LastNewDocHeight", 32);
    const float scale = preferences_.getFloat("LastNewDocScale", 10.0f);
    qtSizeDialog dialog(parent_, width, height, scale, 2, kMaxImportSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int w = dialog.widthEdit->text().toInt();
    const int h = dialog.heightEdit->text().toInt();
    const float g = dialog.pixelRatio();
    preferences_.setInt("LastNewDocWidth", w);
    preferences_.setInt("LastNewDocHeight", h);
    if (g > 1.0f)
        preferences_.setFloat("LastNewDocScale", g);

    int fullWidth = 0, fullHeight = 0;
    if (!fullSizeFor(w, h, g, fullWidth, fullHeight) || !projectSizeAccepted(fullWidth, fullHeight))
        return;

    // Made before anything is closed: a size memory cannot hold changes nothing.
    Document* made = newProjectDocument(fullWidth, fullHeight);
    if (!made) {
        const QString text = QStringLiteral("There is not enough memory for a project of %1 x %2 pixels.<br>"
                                            "Nothing was changed. Please choose a smaller size or pixel ratio.")
                                 .arg(fullWidth)
                                 .arg(fullHeight);
        boxes_.show(parent_, TWString(text.toUtf8().constData()), TWArray<TWString>());
        return;
    }
    files_.closeAllDocuments();
    files_.names().path = TWString();
    setPixelization(*made, g);
    controller_.addDocument(made);
}

void ProjectOperations::resizeProject()
{
    Document* doc = controller_.listCurrent();
    if (!doc)
        return;
    const float ratio = 1.0f / (float(doc->pixWidth) / float(doc->width));
    qtSizeDialog dialog(parent_, doc->pixWidth, doc->pixHeight, ratio, 3, kMaxImportSize);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int w = dialog.widthEdit->text().toInt();
    const int h = dialog.heightEdit->text().toInt();
    const float g = dialog.pixelRatio();
    int fullWidth = 0, fullHeight = 0;
    if (!fullSizeFor(w, h, g, fullWidth, fullHeight))
        return;
    doc = controller_.listCurrent();  // the dialog ran an event loop
    if (!doc || !projectSizeAccepted(fullWidth, fullHeight, std::max(1, documentLayerLevels(*doc))))
        return;
    {
        DocumentEdit edit(doc);
        doc->resizeCanvas(fullWidth, fullHeight);
        setPixelization(*doc, g);
    }
}
