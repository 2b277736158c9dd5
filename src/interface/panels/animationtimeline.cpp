/*
 * Lays out and paints an animation timeline as a grid: one row per layer below the master, with
 * its name, a T tween toggle on vector layers and an IK per-frame-images toggle, under a header
 * row of numbered frame columns whose shown cells hold key dots. computeLayout rebuilds every
 * hit-test cell list and the Layout from the document and the scroll bars' values. applyLayout
 * then places the bars and header buttons; paintEvent only queues that step. Presses hit-test the
 * last layout to select a key cell, set the current frame or layer, flip a toggle or start a
 * header drag that moves the frame on release. The selection is kept as a frame and a layer and
 * found again by every layout.
 */
#include "interface/panels/animationtimeline.h"

#include "document/document.h"
#include "document/documentedit.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layerwalk.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>

namespace {

const QColor kBackground = STYLE_COLOR_WINDOW;
const QColor kHeaderCell = STYLE_COLOR_PANEL;
const QColor kHighlight = STYLE_COLOR_HIGHLIGHT;
const QColor kCurrentColumn(60, 60, 60);
const QColor kBand = STYLE_COLOR_PANEL;
const QColor kCurrentBand(60, 60, 60);

// Every layer below the master in pre-order with its depth (top-level layers 0).
void collectRows(DocumentLayer* master, std::vector<qtAnimationTimeline::Layout::Row>& rows)
{
    walkLayerRows(master, [&rows](DocumentLayer* layer, const std::vector<int>& path) {
        if (path.empty())
            return;  // the master has no row
        qtAnimationTimeline::Layout::Row row;
        row.layer = layer;
        // Depth is the path length less one: a top-level layer has a path of one index and depth
        // 0, its child a path of two and depth 1.
        row.depth = int(path.size()) - 1;
        rows.push_back(row);
    });
}

// A layer with per-frame images counts every frame as a key, even one past its record list;
// otherwise the frame must have a record with a transform, visibility or image key.
bool frameHasKey(const DocumentLayer* layer, int frame)
{
    if (layer->perFrameImages)
        return true;
    if (frame < 0 || frame >= layer->frames.count())
        return false;
    const FrameRecord& r = *layer->frames.at(frame);
    return r.keyTransform || r.keyVisibility || r.keyImage;
}

}  // namespace

// The stored tweening flag only counts when the first frame has no image, an empty one or a vector
// one, so a layer whose first frame holds other content reads as not tweening even with the flag
// set.
bool effectiveTweening(const DocumentLayer* layer)
{
    if (!layer || !layer->tweening)
        return false;
    const FrameImageData* first = layer->frames.count() > 0 ? layer->frames.at(0)->image : nullptr;
    return !first || !first->hasContent() || first->isVector();
}

qtAnimationTimeline::qtAnimationTimeline(QWidget* parent) : QWidget(parent)
{
    setStyleSheet(styleSheet() + "QScrollBar {background:none; background-color: transparent;}" + "QToolTip {" +
                  "background-color:#303030;" + "}");
    setMouseTracking(false);

    // Both bars start hidden with a range of 0 to 0; applyLayout shows and sizes them. Any value
    // change only repaints, and the repaint lays the cells out again from the new value.
    verticalBar = new QScrollBar(Qt::Vertical, this);
    horizontalBar = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar* bar : {verticalBar, horizontalBar}) {
        bar->setSingleStep(20);
        bar->setMinimum(0);
        bar->setMaximum(0);
        bar->hide();
        connect(bar, &QScrollBar::valueChanged, this, [this]() { update(); });
    }

    // Every header button is a push button built from an up and a down image under the given
    // resource name, and stays hidden until applyLayout shows it for a document.
    auto makeButton = [this](const char* name, const QString& tip) {
        auto* b = new qtImageButton(this, QStringLiteral(":/img/%1_up.png").arg(name),
                                    QStringLiteral(":/img/%1_down.png").arg(name), nullptr, qtImageButton::Push);
        b->setToolTip(tip);
        b->hide();
        return b;
    };
    playButton = makeButton("button_play", tr("Play the animation in the preview window"));
    settingsButton = makeButton("button_settings", tr("Animation settings"));
    addFrameButton = makeButton("button_layer_add", tr("Add a frame after the current frame"));
    deleteFrameButton = makeButton("button_layer_delete", tr("Delete the current frame"));
    duplicateFrameButton = makeButton("button_layer_copy", tr("Duplicate the current frame"));
    playButton->setObjectName(QStringLiteral("playButton"));
    settingsButton->setObjectName(QStringLiteral("timelineSettingsButton"));
    addFrameButton->setObjectName(QStringLiteral("addFrameButton"));
    deleteFrameButton->setObjectName(QStringLiteral("deleteFrameButton"));
    duplicateFrameButton->setObjectName(QStringLiteral("duplicateFrameButton"));

    connect(playButton, &qtImageButton::buttonClicked, this, &qtAnimationTimeline::playPauseClicked);
    // The frame actions run only with a document that has a current layer, since they work on that
    // layer's frames.
    connect(addFrameButton, &qtImageButton::buttonClicked, this, [this]() {
        if (document && document->currentLayer())
            addFrame();
    });
    connect(deleteFrameButton, &qtImageButton::buttonClicked, this, [this]() {
        if (document && document->currentLayer())
            deleteCurrentFrame();
    });
    connect(duplicateFrameButton, &qtImageButton::buttonClicked, this, [this]() {
        if (document && document->currentLayer())
            duplicateCurrentFrame();
    });
    connect(settingsButton, &qtImageButton::buttonClicked, this, &qtAnimationTimeline::showSettingsPopup);

    createMenus();
    createSettingsPopup(parent);
}

qtAnimationTimeline::~qtAnimationTimeline()
{
    // The copied frame owns its image, so both are deleted.
    if (copiedFrame) {
        delete copiedFrame->image;
        delete copiedFrame;
    }
    // The popup and the catcher may live in another widget's tree by now.
    delete catcherGuard.data();
    delete popupGuard.data();
}

// Returns the parent widget when there is one, else the timeline itself.
QWidget* qtAnimationTimeline::messageParent()
{
    return parentWidget() ? parentWidget() : this;
}

void qtAnimationTimeline::syncCurrentFrame()
{
    // cachedFrame doubles as the frame last pressed; the selection is dropped only when the
    // document's current frame moved away from it.
    if (document && document->currentFrame != cachedFrame) {
        cachedFrame = document->currentFrame;
        clearSelection();
    }
    computeLayout();
    applyLayout();
    update();
}

void qtAnimationTimeline::setDocument(Document* doc)
{
    // Switching documents drops the selection; syncCurrentFrame still runs for a null document so
    // the layout empties and applyLayout hides the bars and buttons.
    if (doc != document)
        clearSelection();
    document = doc;
    syncCurrentFrame();
}

void qtAnimationTimeline::follow(DocumentController* controller)
{
    connect(controller, &DocumentController::currentDocumentChanged, this, &qtAnimationTimeline::setDocument);
    // Closing the shown document detaches the timeline before the document goes away.
    connect(controller, &DocumentController::documentClosing, this, [this](Document* doc) {
        if (doc == document)
            setDocument(nullptr);
    });
    // Rows, keys and frames follow the tree, the layers' keys and flags and the frame range; the
    // current layer's row is marked. Pixels alone (a stroke) change no cell.
    connect(controller, &DocumentController::changed, this, [this](const DocumentChange& change) {
        if (change.kinds & (CHANGE_STRUCTURE | CHANGE_LAYER | CHANGE_SETTINGS | CHANGE_CURRENT_FRAME))
            syncCurrentFrame();
        else if (change.has(CHANGE_CURRENT_LAYER))
            update();
    });
    // Picks up the controller's current document at once instead of waiting for the first change.
    setDocument(controller->document());
}

void qtAnimationTimeline::selectKeyCell(int frame, DocumentLayer* layer)
{
    selectedFrame = frame;
    selectedLayer = layer;
    // selectedKeyCell is the index into keyCells, or -1 when the cell is scrolled out of the shown
    // range; selectedKey itself is filled by the next computeLayout.
    selectedKeyCell = -1;
    for (size_t i = 0; i < keyCells.size(); ++i)
        if (keyCells[i].frame == frame && keyCells[i].layer == layer)
            selectedKeyCell = int(i);
}

void qtAnimationTimeline::clearSelection()
{
    selectedFrame = -1;
    selectedLayer = nullptr;
    selectedKeyCell = -1;
}

const qtAnimationTimeline::KeyCell* qtAnimationTimeline::selectedCell() const
{
    return selectedLayer ? &selectedKey : nullptr;
}

// Caches each row's text advance under the row index, keyed by layer pointer, unique id and name,
// so it is measured again only when one of them differs; computeLayout clears the cache on a font
// change.
int qtAnimationTimeline::nameWidth(size_t row, const DocumentLayer* layer, const QFontMetrics& fm)
{
    if (row >= nameWidths.size())
        nameWidths.resize(row + 1);
    NameWidth& cached = nameWidths[row];
    const char* name = layer->name.c_str() ? layer->name.c_str() : "";
    if (cached.layer != layer || cached.layerId != layer->uniqueId || cached.name != name) {
        cached.layer = layer;
        cached.layerId = layer->uniqueId;
        cached.name = name;
        cached.width = fm.horizontalAdvance(QString::fromUtf8(name));
    }
    return cached.width;
}

void qtAnimationTimeline::computeLayout()
{
    // Every cell list is cleared first, so without a document nothing is left to hit or paint.
    keyCells.clear();
    headerCells.clear();
    nameCells.clear();
    imageKeyCells.clear();
    tweenCells.clear();
    Layout l;
    l.width = width();
    l.height = height();
    if (!document) {
        metrics = l;
        clearSelection();
        return;
    }
    const int W = l.width;
    const int H = l.height;
    const QFontMetrics fm(font());
    if (font() != nameWidthsFont) {
        nameWidths.clear();
        nameWidthsFont = font();
    }
    const int barWidth = verticalBar->sizeHint().width();
    const int barHeight = horizontalBar->sizeHint().height();
    l.verticalRect = QRect(W - barWidth, 0, barWidth, H);

    l.rows.reserve(metrics.rows.size());
    collectRows(&document->master, l.rows);
    const int n = int(l.rows.size());
    // The overflow is worked out in 64 bits and clamped so a huge row count cannot wrap an int.
    // With rowTop 30, 10 rows of 24, margin 10 and H 200 it is 30 + 240 + 10 − 200 = 80: the bar
    // shows with a maximum of 80.
    const int vMax =
        int(std::clamp<int64_t>(int64_t(rowTop) + int64_t(n) * cellSize + margin - H, INT32_MIN / 2, INT32_MAX / 2));
    l.verticalVisible = vMax >= 1;
    l.verticalMaximum = std::max(vMax, 0);
    // The bar may still hold a value from a longer list, so it is clamped to the new maximum; a
    // hidden bar counts as 0.
    const int vv = l.verticalVisible ? std::clamp(verticalBar->value(), 0, vMax) : 0;
    l.firstRowY = rowTop - vv;
    l.rowsEnd = l.firstRowY + n * cellSize;
    // Rows that reach into the widget.
    l.firstShownRow = std::clamp((-l.firstRowY - cellSize) / cellSize, 0, n);
    while (l.firstShownRow < n && l.firstRowY + (l.firstShownRow + 1) * cellSize <= 0)
        ++l.firstShownRow;
    l.endShownRow = l.firstShownRow;
    // The shown rows end at the first row whose top is at or below the widget's bottom.
    while (l.endShownRow < n && l.firstRowY + l.endShownRow * cellSize < H)
        ++l.endShownRow;

    // The toggle columns start at the default name width or at the widest indented name, whichever
    // is further right.
    l.tColumnX = margin + nameColumnWidth;
    nameWidths.resize(size_t(n));
    nameCells.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Layout::Row& row = l.rows[size_t(i)];
        row.y = l.firstRowY + i * cellSize;
        row.textX = margin + row.depth * depthIndent + columnGap;
        // Visibility is only looked up for shown rows, the only ones painted, at the layer's own
        // current frame.
        if (i >= l.firstShownRow && i < l.endShownRow)
            row.visible = row.layer->visibleAt(row.layer->currentFrame);
        l.tColumnX = std::max(l.tColumnX, row.textX + nameWidth(size_t(i), row.layer, fm));
        // Name cells get their right edge only after every name is measured and tColumnX is final.
        nameCells.push_back({QRect(margin, row.y, 0, cellSize), row.layer});
    }
    for (LayerCell& cell : nameCells)
        cell.rect.setRight(l.tColumnX - 1);
    imageKeyCells.reserve(size_t(n));
    for (const Layout::Row& row : l.rows) {
        // Only vector layers get a T cell, but every row's IK cell sits in the second toggle slot,
        // so the columns line up.
        if (row.layer->layerKind() == LAYER_KIND_VECTOR)
            tweenCells.push_back({QRect(l.tColumnX, row.y, toggleWidth, cellSize), row.layer});
        imageKeyCells.push_back({QRect(l.tColumnX + toggleWidth, row.y, toggleWidth, cellSize), row.layer});
    }
    const int imageKeyEnd = l.tColumnX + 2 * toggleWidth;

    // The header row is one cell above the first layer row and scrolls with the rows.
    l.headerY = l.firstRowY - cellSize;
    // Buttons are placed right to left, ending at the IK column's right edge, each buttonGap left
    // of the one before and centred in the header. slotOf stores them in the order settings, play,
    // add, delete, duplicate, the order applyLayout and layoutMatchesWidgets read.
    qtImageButton* order[5] = {duplicateFrameButton, deleteFrameButton, addFrameButton, playButton, settingsButton};
    const int slotOf[5] = {4, 3, 2, 1, 0};
    int right = imageKeyEnd;
    for (int i = 0; i < 5; ++i) {
        const QSize s = order[i]->size();
        const QRect r(right - s.width(), l.headerY + (cellSize - s.height()) / 2, s.width(), s.height());
        l.buttonRects[slotOf[i]] = r;
        right = r.left() - buttonGap;
    }

    l.frameLeft = imageKeyEnd + columnGap;
    const int frames = document->frameCount;
    // The vertical bar's width is counted so the last column can scroll clear of it.
    const int64_t overflow = int64_t(barWidth) + l.frameLeft + int64_t(frames) * cellSize + margin - W;
    l.horizontalVisible = overflow >= 1;
    l.horizontalMaximum = int(std::clamp<int64_t>(overflow, 0, INT32_MAX / 2));
    // The horizontal bar runs along the top of the frame area, from frameLeft to the vertical bar.
    l.horizontalRect = QRect(l.frameLeft, 0, std::max(0, l.verticalRect.x() - l.frameLeft), barHeight);
    const int hv = l.horizontalVisible ? std::clamp(horizontalBar->value(), 0, l.horizontalMaximum) : 0;
    l.firstColumnX = l.frameLeft - hv + 1;
    // Frame columns that reach into the frame area.
    l.firstShownFrame = std::clamp((l.frameLeft - l.firstColumnX) / cellSize - 1, 0, frames);
    while (l.firstShownFrame < frames && l.firstColumnX + (l.firstShownFrame + 1) * cellSize <= l.frameLeft)
        ++l.firstShownFrame;
    l.endShownFrame = l.firstShownFrame;
    while (l.endShownFrame < frames && l.firstColumnX + l.endShownFrame * cellSize < W)
        ++l.endShownFrame;

    headerCells.reserve(size_t(frames));
    // Header cells exist for every frame, shown or not, so a header cell's index is its frame
    // number; paint and showFrameMenu index them by frame.
    for (int f = 0; f < frames; ++f)
        headerCells.push_back({QRect(l.firstColumnX + f * cellSize, l.headerY, cellSize, cellSize), f});
    // Key cells exist only for shown frames and rows, column by column: the cell of frame f and
    // row r sits at (f − firstShownFrame) × shownRows + (r − firstShownRow). Paint and
    // selectedKeyCell rely on this order.
    keyCells.reserve(size_t(l.endShownFrame - l.firstShownFrame) * size_t(l.endShownRow - l.firstShownRow));
    for (int f = l.firstShownFrame; f < l.endShownFrame; ++f) {
        const int x = l.firstColumnX + f * cellSize;
        for (int r = l.firstShownRow; r < l.endShownRow; ++r) {
            const Layout::Row& row = l.rows[size_t(r)];
            keyCells.push_back({QRect(x, row.y, cellSize, cellSize), f, row.layer});
        }
    }

    // The selection follows its layer and frame; it goes with them.
    selectedKeyCell = -1;
    // The selection is found again by layer: if the layer left the tree or its frame is out of
    // range, it is dropped. With frames 2 to 6 and rows 0 to 2 shown, frame 4 on row 1 gives index
    // 2 × 3 + 1 = 7.
    if (selectedLayer) {
        int at = -1;
        for (int i = 0; i < n && at < 0; ++i)
            if (l.rows[size_t(i)].layer == selectedLayer)
                at = i;
        if (at < 0 || selectedFrame < 0 || selectedFrame >= frames) {
            clearSelection();
        } else {
            selectedKey = {QRect(l.firstColumnX + selectedFrame * cellSize, l.rows[size_t(at)].y, cellSize, cellSize),
                           selectedFrame, selectedLayer};
            if (selectedFrame >= l.firstShownFrame && selectedFrame < l.endShownFrame && at >= l.firstShownRow &&
                at < l.endShownRow)
                selectedKeyCell =
                    (selectedFrame - l.firstShownFrame) * (l.endShownRow - l.firstShownRow) + (at - l.firstShownRow);
        }
    }
    // The members are replaced only after the whole layout is built.
    metrics = l;
}

bool qtAnimationTimeline::layoutMatchesWidgets() const
{
    const bool has = document != nullptr;
    // A hidden bar only has to match in being hidden; a shown one must also match its geometry,
    // maximum and page step, where the page step is at least 1.
    auto barMatches = [](const QScrollBar* bar, bool visible, const QRect& rect, int maximum, int page) {
        if (bar->isHidden() == visible)
            return false;
        return !visible ||
               (bar->geometry() == rect && bar->maximum() == maximum && bar->pageStep() == std::max(page, 1));
    };
    if (!barMatches(verticalBar, has && metrics.verticalVisible, metrics.verticalRect, metrics.verticalMaximum,
                    metrics.height))
        return false;
    if (!barMatches(horizontalBar, has && metrics.horizontalVisible, metrics.horizontalRect, metrics.horizontalMaximum,
                    metrics.horizontalRect.width()))
        return false;
    const qtImageButton* buttons[5] = {settingsButton, playButton, addFrameButton, deleteFrameButton,
                                       duplicateFrameButton};
    for (int i = 0; i < 5; ++i) {
        if (buttons[i]->isHidden() == has)
            return false;
        if (has && buttons[i]->pos() != metrics.buttonRects[i].topLeft())
            return false;
    }
    return true;
}

void qtAnimationTimeline::applyLayout()
{
    // Clearing the flag turns any apply that paintEvent already queued into a no-op.
    applyQueued = false;
    const bool has = document != nullptr;
    auto applyBar = [](QScrollBar* bar, bool visible, const QRect& rect, int maximum, int page) {
        if (!visible) {
            bar->hide();
            // A hidden bar is reset to 0, so when it shows again the content starts at the top or
            // left edge.
            bar->setValue(0);
            return;
        }
        bar->setGeometry(rect);
        bar->setPageStep(std::max(page, 1));
        if (bar->maximum() != maximum)
            bar->setMaximum(maximum);
        bar->show();
    };
    applyBar(verticalBar, has && metrics.verticalVisible, metrics.verticalRect, metrics.verticalMaximum,
             metrics.height);
    applyBar(horizontalBar, has && metrics.horizontalVisible, metrics.horizontalRect, metrics.horizontalMaximum,
             metrics.horizontalRect.width());
    qtImageButton* buttons[5] = {settingsButton, playButton, addFrameButton, deleteFrameButton, duplicateFrameButton};
    for (int i = 0; i < 5; ++i) {
        buttons[i]->setVisible(has);
        if (has)
            buttons[i]->move(metrics.buttonRects[i].topLeft());
    }
}

// The frame area starts at the header row and covers the key cells down to the last row's bottom.
bool qtAnimationTimeline::inFrameArea(const QPoint& p) const
{
    return p.x() >= metrics.frameLeft && p.y() >= metrics.headerY && p.y() < metrics.rowsEnd;
}

void qtAnimationTimeline::paintEvent(QPaintEvent*)
{
    computeLayout();
    // Widgets are never touched while painting: a changed layout is applied right after.
    if (!applyQueued && !layoutMatchesWidgets()) {
        applyQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this]() {
                // A resize, show or press may have applied the layout meanwhile and cleared the
                // flag.
                if (!applyQueued)
                    return;
                applyLayout();
                // Repaint with the placed widgets; if they cannot take the layout, stop here
                // rather than paint and queue again forever.
                if (layoutMatchesWidgets())
                    update();
            },
            Qt::QueuedConnection);
    }

    QPainter p(this);
    const int W = width();
    const int H = height();
    // A selection only stays on the current layer's row; a different current layer drops it.
    if (document && selectedLayer && selectedLayer != document->currentLayer())
        clearSelection();

    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kBackground);
    // The rounded background reaches 6 pixels below the widget, so only its top corners show
    // rounded.
    p.drawRoundedRect(QRectF(0, 0, W, H + 6), 3, 3);
    if (!document)
        return;

    const QColor text = palette().color(QPalette::Text);
    QColor faded = text;
    faded.setAlpha(60);
    DocumentLayer* current = document->currentLayer();

    for (int i = metrics.firstShownRow; i < metrics.endShownRow; ++i) {
        const Layout::Row& row = metrics.rows[size_t(i)];
        p.setPen(Qt::NoPen);
        p.setBrush(row.layer == current ? kCurrentBand : kBand);
        p.drawRoundedRect(QRectF(margin, row.y + 1, W - 2 * margin, cellSize - 2), cornerRadius, cornerRadius);
        p.setPen(row.visible ? text : faded);
        p.drawText(QRect(row.textX, row.y, W - 2 * margin, cellSize), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(row.layer->name.c_str()));
        if (row.layer->layerKind() == LAYER_KIND_VECTOR) {
            // T is drawn in full when the layer effectively tweens and faded otherwise; IK below
            // follows the per-frame-images flag the same way.
            p.setPen(effectiveTweening(row.layer) ? text : faded);
            p.drawText(QRect(metrics.tColumnX, row.y, toggleWidth, cellSize), Qt::AlignCenter, QStringLiteral("T"));
        }
        p.setPen(row.layer->perFrameImages ? text : faded);
        p.drawText(QRect(metrics.tColumnX + toggleWidth, row.y, toggleWidth, cellSize), Qt::AlignCenter,
                   QStringLiteral("IK"));
    }

    // Clipping keeps scrolled frame columns from painting over the name and toggle columns.
    p.setClipRect(QRect(metrics.frameLeft, metrics.headerY, std::max(0, W - metrics.frameLeft),
                        std::max(0, metrics.rowsEnd - metrics.headerY)));
    const QPen outline(kBackground, 2);
    const int rowCount = metrics.endShownRow - metrics.firstShownRow;
    for (int f = metrics.firstShownFrame; f < metrics.endShownFrame; ++f) {
        const HeaderCell& header = headerCells[size_t(f)];
        const int x = header.rect.x();
        const int column = f - metrics.firstShownFrame;
        p.setPen(Qt::NoPen);
        p.setBrush(f == document->currentFrame ? kHighlight : kHeaderCell);
        // The header shape reaches 7 pixels into the first row, where the key cells painted after
        // it cover the overlap.
        p.drawRoundedRect(QRectF(x + 1, metrics.headerY, cellSize - 2, cellSize + 7), cornerRadius, cornerRadius);
        p.setPen(text);
        p.drawText(header.rect, Qt::AlignCenter, QString::number(f + 1));

        p.setPen(outline);
        for (int r = 0; r < rowCount; ++r) {
            const int index = column * rowCount + r;
            const KeyCell& cell = keyCells[size_t(index)];
            // The selected cell's highlight wins over the current column's shade.
            if (index == selectedKeyCell)
                p.setBrush(kHighlight);
            else if (f == document->currentFrame)
                p.setBrush(kCurrentColumn);
            else
                p.setBrush(Qt::black);
            p.drawRect(cell.rect);
        }
        p.setPen(Qt::NoPen);
        for (int r = 0; r < rowCount; ++r) {
            const Layout::Row& row = metrics.rows[size_t(metrics.firstShownRow + r)];
            if (!frameHasKey(row.layer, f))
                continue;
            p.setBrush(QColor(255, 255, 255, row.visible ? 255 : 60));
            const QRect& c = keyCells[size_t(column * rowCount + r)].rect;
            // The key dot is inset 9 pixels on each side, so its diameter is cellSize − 18.
            p.drawEllipse(QRectF(c.x() + 9, c.y() + 9, cellSize - 18, cellSize - 18));
        }
    }
    p.setClipping(false);

    // While dragging to another frame, a marker is drawn on the target's right edge when it lies
    // after the pressed frame and on its left edge when before, reaching down to the last row.
    if (dragTarget >= 0 && dragTarget != cachedFrame && dragTarget < int(headerCells.size())) {
        const QRect& target = headerCells[size_t(dragTarget)].rect;
        const double x = dragTarget > cachedFrame ? target.x() + target.width() - 1.5 : target.x() - 2.5;
        p.setPen(Qt::NoPen);
        p.setBrush(kHighlight);
        p.drawRoundedRect(QRectF(x, target.y(), 5, metrics.rowsEnd - target.y()), 2, 2);
    }

    // Painted last, so no cell shows under the scroll bars.
    if (metrics.verticalVisible)
        p.fillRect(metrics.verticalRect, kBackground);
    if (metrics.horizontalVisible)
        p.fillRect(metrics.horizontalRect, kBackground);
}

void qtAnimationTimeline::resizeEvent(QResizeEvent*)
{
    // A resize lays out and places the widgets at once; only paintEvent defers placing them.
    computeLayout();
    applyLayout();
}

void qtAnimationTimeline::showEvent(QShowEvent*)
{
    computeLayout();
    applyLayout();
}

void qtAnimationTimeline::mousePressEvent(QMouseEvent* event)
{
    computeLayout();
    // Each press starts fresh: no selection, no pressed frame, no drag.
    clearSelection();
    cachedFrame = -1;
    dragTarget = -1;
    if (!document) {
        update();
        return;
    }
    const QPoint p = event->pos();
    const bool frameArea = inFrameArea(p);
    DocumentLayer* clicked = nullptr;
    int headerHit = -1;
    int keyHit = -1;
    if (frameArea) {
        for (size_t i = 0; i < headerCells.size(); ++i) {
            if (headerCells[i].rect.contains(p)) {
                headerHit = int(i);
                cachedFrame = headerCells[i].frame;
                // Only a left press on a header starts a drag, from the pressed frame.
                if (event->button() == Qt::LeftButton)
                    dragTarget = headerCells[i].frame;
                break;
            }
        }
        for (size_t i = 0; i < keyCells.size(); ++i) {
            if (keyCells[i].rect.contains(p)) {
                keyHit = int(i);
                cachedFrame = keyCells[i].frame;
                // A key-cell press selects that cell and also makes its layer current below.
                selectKeyCell(keyCells[i].frame, keyCells[i].layer);
                clicked = keyCells[i].layer;
                break;
            }
        }
    }
    bool toggleHit = false;
    for (const LayerCell& cell : tweenCells) {
        if (cell.rect.contains(p)) {
            // Inside an edit: the canvas's worker may be reading the layer meanwhile.
            DocumentEdit edit(document);
            cell.layer->tweening = !effectiveTweening(cell.layer);
            // The whole layer is noted as changed in layer and pixels, since tweening changes what
            // its frames show.
            edit.note(DocumentChange::wholeLayer(cell.layer, CHANGE_LAYER | CHANGE_PIXELS));
            toggleHit = true;
            update();
            break;
        }
    }
    if (!toggleHit) {
        for (const LayerCell& cell : imageKeyCells) {
            if (cell.rect.contains(p)) {
                toggleHit = true;
                togglePerFrameImages(cell.layer);
                break;
            }
        }
    }
    if (!toggleHit) {
        // Name cells are only tested when no toggle was hit.
        for (const LayerCell& cell : nameCells) {
            if (cell.rect.contains(p)) {
                clicked = cell.layer;
                break;
            }
        }
    }
    bool layerChanged = false;
    if (clicked && clicked != document->currentLayer()) {
        document->setCurrentLayer(clicked);
        layerChanged = true;
    }
    // The current frame follows any header or key-cell press; changedFrame is also sent when only
    // a toggle or the current layer changed.
    if (cachedFrame >= 0) {
        document->setCurrentFrame(cachedFrame);
        emit changedFrame();
        event->accept();
    } else if (toggleHit || layerChanged) {
        emit changedFrame();
        event->accept();
    }
    // Laid out again because the current frame, layer or selection may have changed.
    computeLayout();
    applyLayout();
    update();

    // Context menus open after the press has updated the state they work on: a key cell's menu, or
    // the header's frame menu.
    if (event->button() == Qt::RightButton) {
        if (keyHit >= 0)
            updateKeyframeMenu();
        else if (headerHit >= 0)
            showFrameMenu(headerHit);
    }
}

void qtAnimationTimeline::showFrameMenu(int headerIndex)
{
    if (headerIndex < 0 || headerIndex >= int(headerCells.size()))
        return;
    const QRect& r = headerCells[size_t(headerIndex)].rect;
    // The frame menu opens just right of the header cell's top corner.
    frameMenu->popup(mapToGlobal(QPoint(r.x() + r.width() + 5, r.y())));
}

void qtAnimationTimeline::mouseDoubleClickEvent(QMouseEvent*)
{
    // A double click follows a press, which has already set the selection or the pressed frame; a
    // pressed frame number is also its header cell's index.
    computeLayout();
    if (selectedCell())
        updateKeyframeMenu();
    else if (cachedFrame >= 0 && cachedFrame < int(headerCells.size()))
        showFrameMenu(cachedFrame);
}

void qtAnimationTimeline::mouseMoveEvent(QMouseEvent* event)
{
    // The cells of the last layout are current: every paint and press lays out, and so does a
    // wheel turn, the only thing that moves the columns under a drag. A move recomputes nothing.
    if (dragTarget < 0)
        return;
    const int x = event->pos().x();
    // Moving left of the frame area keeps the last target.
    if (x < metrics.frameLeft)
        return;
    for (const HeaderCell& cell : headerCells) {
        // Only x is tested, so the drag follows columns whatever the pointer's height.
        if (cell.rect.left() <= x && x <= cell.rect.right()) {
            if (cell.frame != dragTarget) {
                dragTarget = cell.frame;
                update();
            }
            break;
        }
    }
}

void qtAnimationTimeline::mouseReleaseEvent(QMouseEvent*)
{
    // A frame moves only when dropped on a different frame; the current frame then follows it to
    // the target.
    if (document && dragTarget >= 0 && cachedFrame >= 0 && dragTarget != cachedFrame) {
        const int target = dragTarget;
        document->moveFrame(cachedFrame, target);
        document->setCurrentFrame(target);
        // Ending the drag before syncCurrentFrame keeps its repaint from drawing the marker;
        // syncCurrentFrame also clears the selection, as the current frame now differs from the
        // pressed one.
        dragTarget = -1;
        syncCurrentFrame();
        emit changedFrame();
    }
    dragTarget = -1;
    update();
}

void qtAnimationTimeline::wheelEvent(QWheelEvent* event)
{
    for (QScrollBar* bar : {verticalBar, horizontalBar}) {
        if (bar->isHidden())
            continue;
        // Each shown bar gets its own copy, placed at the bar's origin, of the turn's deltas,
        // buttons, modifiers and phase.
        QWheelEvent copy(QPointF(0, 0), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
        QApplication::sendEvent(bar, &copy);
    }
    // The cells follow the scroll at once, not only at the next paint: a header drag may be
    // under way.
    computeLayout();
    event->accept();
    update();
}

QString qtAnimationTimeline::toolTipAt(const QPoint& pos) const
{
    // Only the toggle cells have tips; anywhere else yields an empty string.
    for (const LayerCell& cell : imageKeyCells)
        if (cell.rect.contains(pos))
            return tr("Makes every frame of this layer an image key automatically, or stops doing so");
    for (const LayerCell& cell : tweenCells)
        if (cell.rect.contains(pos))
            return tr("Tweens the frames between the image keys of this vector layer, or stops tweening them");
    return QString();
}

bool qtAnimationTimeline::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Laid out first so the toggle cells match the current size and scroll.
        computeLayout();
        const QString text = document ? toolTipAt(help->pos()) : QString();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        // Returning true even when the tip is hidden keeps QWidget's own tooltip handling from
        // running.
        return true;
    }
    return QWidget::event(event);
}
