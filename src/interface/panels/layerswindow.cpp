/*
 * Shows the document's layer tree as a scrolling list: one LayersWindowRow per layer, in the
 * pre-order that walkLayerRows gives, above a bar of add, duplicate and delete buttons. A row
 * holds its layer, its index path and its top. Only rows in or near the view get widgets, lent
 * from a pool of RowWidgets that syncBuiltRows binds and releases as the list scrolls. rebuildRows
 * keeps the rows while the same layers come in the same order and otherwise builds them again.
 * widgetsMayNeedResize then places the rows, skipping those under collapsed groups, and lays out
 * the bar. A press selects a layer, a drag finds a drop place through updateDropTarget, and the
 * release moves the layer with Document::reorderLayers. A double-click opens the rename field.
 */
#include "interface/panels/layerswindow.h"

#include "document/document.h"
#include "document/documentedit.h"
#include "interface/state/editorstate.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layeroperations.h"
#include "interface/panels/layerwalk.h"
#include "interface/widgets/customscrollarea.h"
#include "interface/widgets/messagebox.h"
#include "interface/widgets/qtimagebutton.h"
#include "interface/widgets/styles.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

bool samePath(const TWArray<int>& a, const std::vector<int>& b)
{
    // Lengths are compared first, so the loop below never reads past either side.
    if (a.count() != int(b.size()))
        return false;
    for (int i = 0; i < a.count(); ++i)
        if (*a.at(i) != b[size_t(i)])
            return false;
    return true;
}

}  // namespace

qtLayersWindow::qtLayersWindow(QWidget* parent, DocumentList*) : QWidget(parent)
{
    currentRowStyle = QStringLiteral("background-color:rgba(79, 156, 204, 255);border-radius:2px");
    ancestorRowStyle = QStringLiteral("background-color:rgba(79, 156, 204, 75);border-radius:2px");
    plainRowStyle = QStringLiteral(
        "background:none;border-image:url(:/img/layer_editor_layer_bg.png) 8 8 8 8;border:4px transparent;");
    rowLabelStyle = QStringLiteral("background:none;border-image:none;");
    dropIndicatorStyle = QStringLiteral("background-color:rgba(255, 255, 255, 255);border-radius:2px");
    bottomBarStyle = QStringLiteral("background-color:rgba(48, 48, 48, 255);border-radius:3px;");

    background = new QWidget(this);
    background->setStyleSheet(QStringLiteral("background-color:#282828;"));
    scrollArea = new qtCustomScrollArea(background);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowContainer = new QWidget;
    // Presses on the rows belong to the panel, which selects and drags.
    rowContainer->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    scrollArea->setWidget(rowContainer);
    connect(scrollArea, &qtCustomScrollArea::resizedViewport, this, &qtLayersWindow::widgetsMayNeedResize);
    // Scrolling binds the rows that come into view and releases those that leave it.
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &qtLayersWindow::syncBuiltRows);

    renameField = new QLineEdit(rowContainer);
    renameField->setStyleSheet(QStringLiteral("background-color:#505050;border-radius:3px"));
    renameField->setTextMargins(2, 0, 2, 0);
    renameField->hide();
    connect(renameField, &QLineEdit::returnPressed, this, &qtLayersWindow::lineEditReturnPressed);
    // QLineEdit emits editingFinished after returnPressed too. After Return, the name is written
    // first and the field is hidden next. Losing focus hides the field without renaming.
    connect(renameField, &QLineEdit::editingFinished, this, &qtLayersWindow::abortLineEdit);

    bottomBar = new QWidget(this);
    bottomBar->setStyleSheet(bottomBarStyle);
    duplicateButton = makeBarButton("button_layer_copy", tr("Duplicate the selected layer"));
    deleteButton = makeBarButton("button_layer_delete", tr("Delete the selected layer"));
    addLayerButton = makeBarButton("button_layer_add", tr("Add a new image layer at the highest document resolution"));
    addLowLayerButton =
        makeBarButton("button_layer_add_px", tr("Add a new image layer at the current pixelization resolution"));
    addVectorLayerButton = makeBarButton("button_layer_add_vec", tr("Add a new vector layer"));
    duplicateButton->setObjectName(QStringLiteral("duplicateLayerButton"));
    deleteButton->setObjectName(QStringLiteral("deleteLayerButton"));
    addLayerButton->setObjectName(QStringLiteral("addLayerButton"));
    addLowLayerButton->setObjectName(QStringLiteral("addLowLayerButton"));
    addVectorLayerButton->setObjectName(QStringLiteral("addVectorLayerButton"));
    connect(duplicateButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::duplicateLayerButtonClicked);
    connect(deleteButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::deleteLayerButtonClicked);
    connect(addLayerButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::addHiLayerButtonClicked);
    connect(addLowLayerButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::addLowLayerButtonClicked);
    connect(addVectorLayerButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::addVecLayerButtonClicked);

    setStyleSheet(QString(STYLE_PANEL_BACKGROUND));
    setFocusPolicy(Qt::ClickFocus);
    // One row's widgets from the start: every row's eye stands where this one's does.
    pool.push_back(makeRowWidgets());
    // eyeX relies on this width for every row, bound or not.
    eyeWidth = pool.back().eyeButton->width();
    rebuildRows();
}

qtLayersWindow::~qtLayersWindow() = default;

qtImageButton* qtLayersWindow::makeBarButton(const char* image, const QString& tip)
{
    const QString base = QStringLiteral(":/img/") + QLatin1String(image);
    auto* button = new qtImageButton(bottomBar, base + QStringLiteral("_up.png"), base + QStringLiteral("_down.png"),
                                     nullptr, qtImageButton::Push);
    button->setToolTip(tip);
    return button;
}

void qtLayersWindow::setDocument(Document* doc)
{
    document = doc;
    rebuildRows();
}

void qtLayersWindow::follow(DocumentController* controller)
{
    // The controller's current document is taken at once and again on every change of document.
    connect(controller, &DocumentController::currentDocumentChanged, this, &qtLayersWindow::setDocument);
    connect(controller, &DocumentController::documentClosing, this, [this](Document* doc) {
        // Only the shown document lets go; closing any other leaves the panel as it is.
        if (doc == document)
            setDocument(nullptr);
    });
    // Rows follow the tree, names, sizes and eyes; the current layer's row is marked, and each eye
    // shows its layer at the current frame. Pixels alone (a stroke) change no row.
    connect(controller, &DocumentController::changed, this, [this](const DocumentChange& change) {
        if (change.kinds & (CHANGE_STRUCTURE | CHANGE_LAYER | CHANGE_CURRENT_LAYER | CHANGE_CURRENT_FRAME))
            rebuildRows();
    });
    setDocument(controller->document());
}

void qtLayersWindow::clearDropTarget()
{
    dropLayer = nullptr;
    dropParent = nullptr;
    dropAfter = nullptr;
}

void qtLayersWindow::clearInteraction()
{
    clearDropTarget();
    hideIndicator();
    // (-1, -1) means no drag threshold is pending; mouseMoveEvent reads it that way.
    pressPosition = QPoint(-1, -1);
    pressedRow = -1;
    dragAllowed = false;
    renameRow = -1;
    renameField->hide();
}

void qtLayersWindow::hideIndicator()
{
    if (dropIndicator)
        dropIndicator->hide();
}

qtLayersWindow::RowWidgets qtLayersWindow::makeRowWidgets()
{
    RowWidgets w;
    // Each pool entry is created hidden and owned by rowContainer. Its eye and arrow send to
    // shared slots, which find their row again through builtRowOf(sender()).
    w.rowWidget = new QWidget(rowContainer);
    w.rowWidget->hide();
    w.rowWidget->setFixedHeight(rowHeight);
    w.rowWidget->setStyleSheet(plainRowStyle);
    // Presses reach the panel through the rows.
    w.nameLabel = new QLabel(w.rowWidget);
    w.nameLabel->setTextFormat(Qt::PlainText);  // a name is the user's text, never markup
    w.nameLabel->setStyleSheet(rowLabelStyle);
    w.infoLabel = new QLabel(w.rowWidget);
    w.infoLabel->setStyleSheet(rowLabelStyle);
    auto* fade = new QGraphicsOpacityEffect(w.infoLabel);
    fade->setOpacity(0.5);
    w.infoLabel->setGraphicsEffect(fade);
    w.eyeButton =
        new qtImageButton(w.rowWidget, QStringLiteral(":/img/button_layer_visible_up.png"),
                          QStringLiteral(":/img/button_layer_visible_down.png"), nullptr, qtImageButton::Toggle);
    w.arrowButton =
        new qtImageButton(w.rowWidget, QStringLiteral(":/img/button_layer_collapse_up.png"),
                          QStringLiteral(":/img/button_layer_collapse_down.png"), nullptr, qtImageButton::Toggle);
    connect(w.eyeButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::visibilityButtonClicked);
    connect(w.arrowButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::collapseButtonClicked);
    return w;
}

void qtLayersWindow::releaseRow(RowWidgets& w)
{
    if (w.row < 0)
        return;
    // Clearing the row's widget pointers leaves a row without widgets whenever it is not bound.
    // fillRowTexts and fillRowStyle need a bound row.
    if (w.row < rows.count()) {
        LayersWindowRow* row = rows.at(w.row);
        row->rowWidget = nullptr;
        row->nameLabel = nullptr;
        row->infoLabel = nullptr;
        row->eyeButton = nullptr;
        row->arrowButton = nullptr;
    }
    w.row = -1;
    // Hidden, not deleted: a row's own button may be emitting the signal that led here, and the
    // widgets serve the next row that is built.
    w.rowWidget->hide();
}

void qtLayersWindow::clearRows()
{
    // Released while rows still holds the entries that point at the pooled widgets.
    for (RowWidgets& w : pool)
        releaseRow(w);
    rows = TWArray<LayersWindowRow>();
    shownRows.clear();
    // Forces markAncestors to recompute for the new rows.
    ancestorsValid = false;
}

int qtLayersWindow::rowsBuilt() const
{
    int n = 0;
    for (const RowWidgets& w : pool)
        n += w.row >= 0;
    return n;
}

void qtLayersWindow::rebuildRows()
{
    // Rows and pending gestures hold layer pointers: they survive only when the very same layers
    // (by address and id; an address alone may be reused) are shown in the same order.
    // Every playback tick and stroke end comes here: the same layers keep their rows. The tree may
    // still have changed shape (a layer moved out of a group keeps its place in the pre-order), so
    // the index paths are taken again in the same walk (wasted only on rows about to go).
    bool same = rowsDocument == document;
    // Counts the walked layers, so the old rows can be checked against it for surplus afterwards.
    int count = 0;
    if (document) {
        walkLayerRows(&document->master, [&](DocumentLayer* layer, const std::vector<int>& path) {
            // Compares position by position. The first mismatch in address or id turns off reuse
            // for the rest of the walk.
            if (same &&
                (count >= rows.count() || rows.at(count)->layer != layer || rowIds[size_t(count)] != layer->uniqueId))
                same = false;
            // Paths are updated in place on reused rows, so drops and lookups see the current
            // tree.
            if (same && !samePath(rows.at(count)->indexPath, path))
                rows.at(count)->indexPath = TWArray<int>(path);
            ++count;
        });
    }
    // Rows left over also force a rebuild. Example: when the last layer is deleted, every walked
    // layer matches but count is one less than rows.count().
    same = same && count == rows.count();
    if (same) {
        // The current layer may have changed even though the rows stay, so the ancestor marks are
        // recomputed.
        ancestorsValid = false;
        refreshRowTexts();
        refreshRowStyles();
        widgetsMayNeedResize();
        return;
    }
    // A pending press, drop target or rename refers to old row indices and layers, so all of it is
    // dropped first.
    clearInteraction();

    clearRows();
    // rowIds runs parallel to rows and keeps each layer's id for the reuse test above.
    rowIds.clear();
    rowsDocument = document;
    if (document) {
        std::vector<LayersWindowRow> made;
        made.reserve(size_t(count));
        rowIds.reserve(size_t(count));
        walkLayerRows(&document->master, [&](DocumentLayer* layer, const std::vector<int>& path) {
            LayersWindowRow row;
            row.layer = layer;
            row.indexPath = TWArray<int>(path);
            made.push_back(row);
            rowIds.push_back(layer->uniqueId);
        });
        rows = TWArray<LayersWindowRow>(made);
    }
    if (renameField->isVisible())
        renameField->raise();
    if (dropIndicator)
        dropIndicator->raise();
    // Lays the rows out and builds the shown ones with their texts and styles.
    widgetsMayNeedResize();
}

bool qtLayersWindow::isCollapsedGroup(const DocumentLayer* layer) const
{
    // The master is never treated as collapsed, so its children are always listed.
    return layer && layer != (document ? &document->master : nullptr) && layer->isGroup() && layer->collapsed;
}

void qtLayersWindow::refreshRowTexts()
{
    for (const RowWidgets& w : pool)
        if (w.row >= 0)
            fillRowTexts(w.row);
}

void qtLayersWindow::fillRowTexts(int index)
{
    LayersWindowRow* row = rows.at(index);
    DocumentLayer* layer = row->layer;
    // Needs a bound row: the labels belong to the pooled widgets.
    row->nameLabel->setText(QString::fromUtf8(layer->name.c_str()));
    const int kind = layer->layerKind();
    if (kind == LAYER_KIND_BITMAP) {
        const Vec3 size = layer->currentSize();
        const Vec3 origin = layer->currentOrigin();
        // Example: size (640, 480) with origin (0, 0) reads "640x480".
        row->infoLabel->setText(QString::number(int(size.x - origin.x)) + QStringLiteral("x") +
                                QString::number(int(size.y - origin.y)));
    } else if (kind == LAYER_KIND_VECTOR) {
        row->infoLabel->setText(tr("vector"));
    } else {
        row->infoLabel->setText(QString());
    }
    row->nameLabel->adjustSize();
    row->infoLabel->adjustSize();
}

void qtLayersWindow::markAncestors()
{
    const DocumentLayer* current = document ? document->currentLayer() : nullptr;
    // The cache holds while the current layer and the row count stay the same.
    if (ancestorsValid && ancestorsOf == current && ancestorRows.size() == size_t(rows.count()))
        return;
    ancestorsValid = true;
    ancestorsOf = current;
    ancestorRows.assign(size_t(rows.count()), 0);
    // The rows are in pre-order: the ancestors of a row are, going up from it, each next row
    // that is shallower than the last one found.
    const int at = current ? rowOf(current) : -1;
    // Example with depths [0, 1, 2, 2, 3] and the current layer at index 4 (depth 3). Index 3
    // (depth 2) is marked. Index 2 (also 2) is not. Index 1 (depth 1) and index 0 (depth 0) are
    // marked, and the loop stops at depth 0. The sibling at index 2 is passed over.
    int depth = at >= 0 ? rows.at(at)->depth() : 0;
    for (int i = at - 1; i >= 0 && depth > 0; --i) {
        if (rows.at(i)->depth() < depth) {
            ancestorRows[size_t(i)] = 1;
            depth = rows.at(i)->depth();
        }
    }
}

void qtLayersWindow::refreshRowStyles()
{
    for (const RowWidgets& w : pool)
        if (w.row >= 0)
            fillRowStyle(w.row);
}

void qtLayersWindow::fillRowStyle(int index)
{
    markAncestors();
    LayersWindowRow* row = rows.at(index);
    DocumentLayer* layer = row->layer;
    DocumentLayer* current = document ? document->currentLayer() : nullptr;
    const QString* style = &plainRowStyle;
    if (layer == current)
        style = &currentRowStyle;
    else if (current && layer != &document->master && ancestorRows[size_t(index)])
        style = &ancestorRowStyle;
    // The sheet is set only when it differs, so rows that keep their look are not restyled.
    if (row->rowWidget->styleSheet() != *style)
        row->rowWidget->setStyleSheet(*style);
    const FrameRecord* key = layer->visibilityKeyFrame(-1);
    // A layer with no visibility key at the current frame shows as visible.
    row->eyeButton->state = !key || key->visible ? 1 : 0;
    row->eyeButton->update();
    // State 0 means collapsed and 1 means open. collapseButtonClicked reads the state the other
    // way round.
    row->arrowButton->state = isCollapsedGroup(layer) ? 0 : 1;
    // The arrow shows only on groups other than the master.
    row->arrowButton->setVisible(layer != &document->master && layer->isGroup());
    row->arrowButton->update();
}

int qtLayersWindow::rowOf(const DocumentLayer* layer) const
{
    for (int i = 0; i < rows.count(); ++i) {
        if (rows.at(i)->layer == layer)
            return i;
    }
    return -1;
}

int qtLayersWindow::rowAt(const QPoint& pos) const
{
    // Positions are read in rowContainer coordinates, which include the scroll offset.
    const QPoint p = rowContainer->mapFrom(this, pos);
    if (p.x() < 0 || p.x() >= rowContainer->width() || p.y() < rowsTopMargin)
        return -1;
    // Indexes the shown rows only, so rows hidden under a collapsed group take no slot. Example: y
    // = rowsTopMargin + 2.5 * rowHeight gives k = 2, which is shownRows[2].
    const size_t k = size_t((p.y() - rowsTopMargin) / rowHeight);
    return k < shownRows.size() ? shownRows[k] : -1;
}

int qtLayersWindow::eyeX() const
{
    return rowContainer->width() - eyeRightMargin - eyeWidth;
}

void qtLayersWindow::scrollAreaAdjustedSize()
{
    widgetsMayNeedResize();
}

void qtLayersWindow::widgetsMayNeedResize()
{
    int y = rowsTopMargin;
    // A row deeper than an open collapsed group is hidden, with top set to -1. The marker is not
    // updated while skipping, so groups inside a collapsed group stay hidden as well. The first
    // row at the group's depth or shallower shows again and sets a new marker.
    int collapsedDepth = -1;  // indent of an open collapsed group, -1 when none
    shownRows.clear();
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        const int indent = row->depth() * indentPerLevel;
        if (collapsedDepth >= 0 && indent > collapsedDepth) {
            row->top = -1;
            continue;
        }
        collapsedDepth = isCollapsedGroup(row->layer) ? indent : -1;
        row->top = y;
        shownRows.push_back(i);
        y += rowHeight;
    }
    rowContainer->setFixedHeight(y + rowsBottomMargin);

    const int barHeight = deleteButton->height() + 2 * barInset;
    background->setGeometry(0, 0, this->width(), height());
    scrollArea->setGeometry(0, 0, this->width(), height() - barHeight);
    bottomBar->setGeometry(0, height() - barHeight, this->width(), barHeight);
    int x = this->width() - barInset;
    // The bar buttons are placed from right to left with 2-pixel gaps, so delete sits at the right
    // edge.
    for (qtImageButton* b : {deleteButton, addLayerButton, addLowLayerButton, addVectorLayerButton, duplicateButton}) {
        x -= b->width();
        b->move(x, barInset);
        x -= 2;
    }
    // Comes after the tops are set, because binding and placing read them.
    syncBuiltRows();
    if (renameRow >= 0 && renameRow < rows.count() && renameField->isVisible()) {
        const LayersWindowRow* row = rows.at(renameRow);
        // The rename field spans from just left of the name to just before the eye.
        const int left = nameX(*row) - 4;
        const int right = eyeX() - 5;
        renameField->setGeometry(left, row->top + 2, std::max(0, right - left), rowHeight - 4);
    }
}

void qtLayersWindow::syncBuiltRows()
{
    // The part of the list in view (the scroll area has no frame and no horizontal bar, so its
    // height is the viewport's, also before it is first shown), widened by a margin of rows.
    const int viewHeight = scrollArea->height();
    const int listHeight = rowsTopMargin + int(shownRows.size()) * rowHeight + rowsBottomMargin;
    // The bar may not have taken the list's new length yet (a hidden panel takes it when shown).
    const int viewTop = std::clamp(scrollArea->verticalScrollBar()->value(), 0, std::max(0, listHeight - viewHeight));
    const int viewBottom = viewTop + viewHeight;
    const int margin = kBuiltMarginRows * rowHeight;
    const int shown = int(shownRows.size());
    // Example, with rowsTopMargin 4, rowHeight 24 and 2 margin rows: viewTop 240 and viewHeight
    // 200 give first = (240 - 48 - 4) / 24 = 7 and last = (440 + 48 - 4) / 24 + 1 = 21. That binds
    // shown slots 7 through 20.
    const int first = std::clamp((viewTop - margin - rowsTopMargin) / rowHeight, 0, shown);
    const int last = std::clamp((viewBottom + margin - rowsTopMargin) / rowHeight + 1, first, shown);
    std::vector<char> wanted(size_t(last - first), 0);
    auto keep = [&](int index) {
        // Rows hidden under collapsed groups have top -1 and are always released.
        if (index < 0 || index >= rows.count() || rows.at(index)->top < 0)
            return false;
        const int k = (rows.at(index)->top - rowsTopMargin) / rowHeight;
        if (k >= first && k < last)
            return true;
        // The pressed row keeps its widgets outside the range, so the widget under the mouse
        // survives until release.
        return index == pressedRow;
    };
    for (RowWidgets& w : pool) {
        if (w.row < 0)
            continue;
        if (!keep(w.row)) {
            releaseRow(w);
            continue;
        }
        const int k = (rows.at(w.row)->top - rowsTopMargin) / rowHeight;
        // Marks the slots that already have widgets, so the loop below binds only the missing
        // ones.
        if (k >= first && k < last)
            wanted[size_t(k - first)] = 1;
        placeRow(w.row);
    }
    for (int k = first; k < last; ++k)
        if (!wanted[size_t(k - first)])
            bindRow(shownRows[size_t(k)]);
    if (keep(pressedRow) && !rows.at(pressedRow)->rowWidget)
        bindRow(pressedRow);
    if (renameField->isVisible())
        renameField->raise();
    if (dropIndicator && dropIndicator->isVisible())
        dropIndicator->raise();
}

void qtLayersWindow::bindRow(int index)
{
    // Reuses a free pool entry, or grows the pool when none is free.
    RowWidgets* w = nullptr;
    for (RowWidgets& free : pool)
        if (free.row < 0) {
            w = &free;
            break;
        }
    if (!w) {
        pool.push_back(makeRowWidgets());
        w = &pool.back();
    }
    w->row = index;
    LayersWindowRow* row = rows.at(index);
    row->rowWidget = w->rowWidget;
    row->nameLabel = w->nameLabel;
    row->infoLabel = w->infoLabel;
    row->eyeButton = w->eyeButton;
    row->arrowButton = w->arrowButton;
    fillRowTexts(index);
    fillRowStyle(index);
    // Filled and placed before show, so the row never appears with another layer's texts.
    placeRow(index);
    w->rowWidget->show();
}

void qtLayersWindow::placeRow(int index)
{
    LayersWindowRow* row = rows.at(index);
    const int width = rowContainer->width();
    row->rowWidget->setGeometry(0, row->top, width, rowHeight);

    QLabel* name = row->nameLabel;
    name->adjustSize();
    const int nameLeft = nameX(*row);
    name->move(nameLeft, (rowHeight - name->height()) / 2);
    qtImageButton* eye = row->eyeButton;
    const int eyeLeft = eyeX();
    eye->move(eyeLeft, (rowHeight - eye->height()) / 2);
    qtImageButton* arrow = row->arrowButton;
    // The arrow sits left of the name, leaving itemGap between them.
    arrow->move(nameLeft - itemGap - arrow->width(), (rowHeight - arrow->height()) / 2);
    QLabel* info = row->infoLabel;
    const int infoX = eyeLeft - itemGap - info->width();
    info->move(infoX, (rowHeight - info->height()) / 2);
    const int nameRight = nameLeft + name->width();
    // The info label is hidden when empty or when it would reach within itemGap of the name's
    // right edge.
    info->setVisible(!info->text().isEmpty() && infoX - itemGap >= nameRight);
    // When the eye would overlap the name, the name is cut short to end itemGap before the eye.
    if (eyeLeft < nameRight + itemGap)
        name->resize(std::max(0, eyeLeft - nameLeft - itemGap), name->height());
}

void qtLayersWindow::paintEvent(QPaintEvent*)
{
    QStyleOption option;
    // A QWidget subclass has to draw PE_Widget itself for its style sheet background to show.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void qtLayersWindow::resizeEvent(QResizeEvent*)
{
    widgetsMayNeedResize();
}

// ---- mouse ----

void qtLayersWindow::mousePressEvent(QMouseEvent* event)
{
    // Stored even off the rows, so mouseMoveEvent can measure the drag threshold from it.
    pressPosition = event->pos();
    const int idx = rowAt(event->pos());
    if (idx < 0 || !document)
        return;
    // The pressed widget gets the moves until the release: its row keeps it, scrolled or not.
    pressedRow = idx;
    DocumentLayer* layer = rows.at(idx)->layer;
    // Pressing the current layer changes nothing here, so an open rename field stays.
    if (layer != document->currentLayer()) {
        renameField->hide();
        renameRow = -1;
        document->setCurrentLayer(layer);
        refreshRowStyles();
        emit layerChanged();
    }
    // A press on the first row asks for no preview.
    if (idx > 0)
        emit currentLayerPreviewDrawRequest();
    dragAllowed = true;
    update();
}

void qtLayersWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!document || event->buttons() == Qt::NoButton)
        return;
    // Emitted on every move with a button held, whether or not a drag has started.
    emit changedDrawing();
    // The indicator is created on the first drag move and deleted on release.
    if (!dropIndicator) {
        dropIndicator = new QWidget(rowContainer);
        dropIndicator->setStyleSheet(dropIndicatorStyle);
        dropIndicator->hide();
    }
    if (pressPosition != QPoint(-1, -1)) {
        // A drag starts only after 5 pixels of vertical travel. Example: pressed at y 100, a move
        // to 103 is ignored and one to 105 starts the drag. The reset stops later moves from
        // checking again.
        if (std::abs(event->pos().y() - pressPosition.y()) < 5)
            return;
        pressPosition = QPoint(-1, -1);
    }
    updateDropTarget(rowContainer->mapFrom(this, event->pos()));
}

void qtLayersWindow::updateDropTarget(const QPoint& cursor)
{
    DocumentLayer* moved = document->currentLayer();
    // Half a row above the cursor. In the lower half of a row, that row is the anchor; in the
    // upper half, the row above it is. The drop always goes below the anchor's bottom edge.
    const QPoint anchorPoint = rowContainer->mapTo(this, QPoint(cursor.x(), cursor.y() - rowHeight / 2));
    const int a = rowAt(anchorPoint);
    if (a < 0 || !dragAllowed || !moved) {
        hideIndicator();
        return;
    }
    const LayersWindowRow* anchor = rows.at(a);
    const size_t k = size_t((anchor->top - rowsTopMargin) / rowHeight) + 1;
    const LayersWindowRow* next = k < shownRows.size() ? rows.at(shownRows[k]) : nullptr;
    DocumentLayer* master = &document->master;
    DocumentLayer* anchorLayer = anchor->layer;
    DocumentLayer* anchorParent = master->findParent(anchorLayer);

    int left = nameX(*anchor);
    int width = eyeX() - left - 1;
    const int top = anchor->top + rowHeight - 3;

    DocumentLayer* newParent = nullptr;
    DocumentLayer* after = nullptr;
    bool decided = false;

    const bool nextIsChildOfAnchor = next && anchorLayer->children.indexOf(next->layer) >= 0;
    const bool movedIsChildOfAnchor = anchorLayer->children.indexOf(moved) >= 0;
    // The drop goes into the anchor in four cases: the cursor is more than one indent right of the
    // anchor's name, the anchor is the first row, the next row is a child of the anchor and moved
    // is not, or the next row is moved itself at the anchor's depth.
    const bool into = cursor.x() > left + indentPerLevel || a == 0 || (nextIsChildOfAnchor && !movedIsChildOfAnchor) ||
                      (next && next->layer == moved && next->depth() == anchor->depth());
    if (into && anchorLayer != moved) {
        // When moved already is the anchor's first child, the into case targets the anchor's
        // parent, after the anchor, instead of the anchor again.
        if (anchorLayer->children.count() > 0 && *anchorLayer->children.at(0) == moved && anchorLayer != master) {
            newParent = anchorParent;
            after = anchorLayer;
        } else {
            newParent = anchorLayer;
            after = anchorLayer;
            left += indentPerLevel;
            width -= indentPerLevel;
        }
        decided = true;
    }
    if (!decided) {
        // When the next row is as deep or deeper, the drop is a sibling after the anchor.
        if (next && next->depth() >= anchor->depth()) {
            newParent = anchorParent;
            after = anchorLayer;
        } else {
            // Otherwise the cursor's x picks how far up to climb: each indent it lies left of the
            // line climbs one level, up to the depth gap to the next row, or depth - 1 at the
            // list's end. Example: anchor at depth 3 and next at 1 allow 2 levels; a cursor far
            // left lands after the anchor's grandparent, inside that grandparent's parent.
            const int levels = next ? anchor->depth() - next->depth() : anchor->depth() - 1;
            int k = 0;
            if (anchorLayer == moved) {
                // When the anchor is moved itself, the climb starts one level up.
                k = 1;
                left -= indentPerLevel;
                width += indentPerLevel;
            }
            while (left > cursor.x() && k < levels) {
                ++k;
                left -= indentPerLevel;
                width += indentPerLevel;
            }
            DocumentLayer* follow = anchorLayer;
            for (int i = 0; i < k && follow; ++i)
                follow = master->findParent(follow);
            after = follow;
            newParent = follow ? master->findParent(follow) : nullptr;
        }
    }

    // Rejects a missing parent or place, a drop into or after moved, and a drop into moved's own
    // descendants.
    bool valid = newParent && after && newParent != moved && after != moved && !moved->containsDescendant(newParent);
    if (valid && after == newParent && newParent->children.count() > 0 && *newParent->children.at(0) == moved)
        valid = false;
    if (valid) {
        const int movedRow = rowOf(moved);
        if (movedRow >= 0 && rows.at(movedRow)->top >= 0) {
            const QRect r(0, rows.at(movedRow)->top, rowContainer->width(), rowHeight);
            // A cursor within 8 pixels vertically inside moved's own row shows no target.
            if (r.contains(QPoint(cursor.x(), cursor.y() - 8)) && r.contains(QPoint(cursor.x(), cursor.y() + 8)))
                valid = false;
        }
    }
    if (!valid) {
        hideIndicator();
        clearDropTarget();
        return;
    }
    dropIndicator->setGeometry(left, top, std::max(1, width), rowsBottomMargin);
    dropIndicator->show();
    dropIndicator->raise();
    dropLayer = moved;
    dropParent = newParent;
    dropAfter = after;
}

void qtLayersWindow::mouseReleaseEvent(QMouseEvent*)
{
    delete dropIndicator;
    dropIndicator = nullptr;
    if (pressedRow >= 0) {
        pressedRow = -1;
        // Once the press ends, the pressed row's widgets may be released if it lies outside the
        // view.
        syncBuiltRows();
    }
    if (dropLayer && document) {
        DocumentLayer* moved = dropLayer;
        DocumentLayer* parent = dropParent;
        DocumentLayer* after = dropAfter;
        clearDropTarget();
        if (document->reorderLayers(moved, parent, after)) {
            // The new parent is opened, so the moved layer's row is shown.
            parent->collapsed = false;
            rebuildRows();
            emit layerChanged();
            emit changedDrawing();
        }
    }
    clearDropTarget();
    if (document)
        emit changedDrawing();
}

void qtLayersWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int idx = rowAt(event->pos());
    // The first row cannot be renamed.
    if (idx < 1 || !document)
        return;
    const LayersWindowRow* row = rows.at(idx);
    renameRow = idx;
    renameField->setText(QString::fromUtf8(row->layer->name.c_str()));
    renameField->show();
    // The field must be shown first, since widgetsMayNeedResize places it only while it is
    // visible.
    widgetsMayNeedResize();  // places the field over the row
    renameField->raise();
    renameField->selectAll();
    renameField->setFocus(Qt::MouseFocusReason);
}

void qtLayersWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && renameField->isVisible()) {
        // Escape hides the field without writing the name.
        renameRow = -1;
        renameField->hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- rename ----

void qtLayersWindow::lineEditReturnPressed()
{
    // An empty text is not written.
    if (renameRow < 0 || renameRow >= rows.count() || renameField->text().isEmpty())
        return;
    // Written straight into the layer, outside any DocumentEdit.
    rows.at(renameRow)->layer->name = TWString(renameField->text().toUtf8().constData());
    refreshRowTexts();
    widgetsMayNeedResize();
}

void qtLayersWindow::abortLineEdit()
{
    renameField->hide();
    renameRow = -1;
}

// ---- row buttons ----

void qtLayersWindow::effectAboutToChange()
{
    if (document)
        document->pushEffectsUndo();
}

int qtLayersWindow::builtRowOf(const QObject* button) const
{
    // Rows are found by button widget because pooled buttons move between rows as they are
    // rebound.
    for (const RowWidgets& w : pool)
        if (w.row >= 0 && (w.eyeButton == button || w.arrowButton == button))
            return w.row;
    return -1;
}

void qtLayersWindow::visibilityButtonClicked()
{
    const int index = builtRowOf(sender());
    if (index < 0 || !document)
        return;
    LayersWindowRow* row = rows.at(index);
    {
        DocumentEdit edit(document);
        // The undoable visibility step comes before the key is written.
        document->setLayerVisibilityUndoable(row->layer);
        if (FrameRecord* key = row->layer->visibilityKeyFrame(-1))
            key->visible = row->eyeButton->state == 1;
        edit.note(DocumentChange::wholeLayer(row->layer, CHANGE_LAYER));
    }
    // A drag does not start from the moves after this click.
    dragAllowed = false;
    emit changedDrawing();
}

void qtLayersWindow::collapseButtonClicked()
{
    const int index = builtRowOf(sender());
    if (index >= 0) {
        LayersWindowRow* row = rows.at(index);
        // Changes only the flag and the layout, with no undo step and no announcement.
        row->layer->collapsed = row->arrowButton->state != 1;
        widgetsMayNeedResize();
    }
    dragAllowed = false;
}

// ---- bottom bar ----

void qtLayersWindow::treeEdited()
{
    // Rebuilds the rows at once: the tree has changed, so the rows would not match it.
    rebuildRows();
    update();
    emit layerChanged();
    emit changedDrawing();
}

void qtLayersWindow::duplicateLayerButtonClicked()
{
    if (layerops::duplicateCurrentLayer(document, this, handedMessageBoxes(messageBoxes)))
        treeEdited();
}

void qtLayersWindow::deleteLayerButtonClicked()
{
    if (layerops::deleteCurrentLayer(document))
        treeEdited();
}

void qtLayersWindow::addHiLayerButtonClicked()
{
    if (document && document->addPixelLayer(false))
        treeEdited();
}

void qtLayersWindow::addLowLayerButtonClicked()
{
    if (document && document->addPixelLayer(true))
        treeEdited();
}

void qtLayersWindow::addVecLayerButtonClicked()
{
    const TWRGBColor paint = editorState ? editorState->paintColor() : TWRGBColor();
    // Each 0..255 channel becomes 0..1; for example 255 gives 1.0 and 128 about 0.502. Without an
    // editor state, a default TWRGBColor is used.
    if (document && document->addVectorLayer(paint.r / 255.0, paint.g / 255.0, paint.b / 255.0, paint.a / 255.0))
        treeEdited();
}
