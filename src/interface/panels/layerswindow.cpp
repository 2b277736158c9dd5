#include "interface/panels/layerswindow.h"

#include "document/document.h"
#include "document/documentedit.h"
#include "interface/state/editorstate.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/controller/documentcontroller.h"
#include "interface/panels/layeroperations.h"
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
#include <QStyleOption>

#include <cstdlib>
#include <string>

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

    renameField = new QLineEdit(rowContainer);
    renameField->setStyleSheet(QStringLiteral("background-color:#505050;border-radius:3px"));
    renameField->setTextMargins(2, 0, 2, 0);
    renameField->hide();
    connect(renameField, &QLineEdit::returnPressed, this, &qtLayersWindow::lineEditReturnPressed);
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
    connect(controller, &DocumentController::currentDocumentChanged, this, &qtLayersWindow::setDocument);
    connect(controller, &DocumentController::documentClosing, this, [this](Document* doc) {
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
    pressPosition = QPoint(-1, -1);
    dragAllowed = false;
    renameRow = -1;
    renameField->hide();
}

void qtLayersWindow::hideIndicator()
{
    if (dropIndicator)
        dropIndicator->hide();
}

void qtLayersWindow::clearRows()
{
    // Later, not now: a row's own button may be emitting the signal that led here.
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        row->eyeButton->disconnect(this);
        row->arrowButton->disconnect(this);
        row->rowWidget->hide();
        row->rowWidget->deleteLater();
    }
    rows = TWArray<LayersWindowRow>();
}

void qtLayersWindow::rebuildRows()
{
    TWArray<DocumentLayer*> layers;
    if (document)
        layers = DocumentLayer::selfAndDescendants(&document->master);

    // Rows and pending gestures hold layer pointers: they survive only when the very same layers
    // (by address and id; an address alone may be reused) are shown in the same order.
    bool same = layers.count() == rows.count() && rowsDocument == document;
    for (int i = 0; same && i < layers.count(); ++i)
        same = *layers.at(i) == rows.at(i)->layer && (*layers.at(i))->uniqueId == rowIds[i];
    if (same) {
        // Every playback tick and stroke end comes here: the same layers keep their row widgets.
        // The tree may still have changed shape (a layer moved out of a group keeps its place in
        // the pre-order), so the index paths are taken again.
        for (int i = 0; i < rows.count(); ++i)
            rows.at(i)->indexPath = document->master.indexPathTo(rows.at(i)->layer);
        refreshRowTexts();
        refreshRowStyles();
        widgetsMayNeedResize();
        return;
    }
    clearInteraction();

    clearRows();
    rowIds.clear();
    rowsDocument = document;
    for (int i = 0; i < layers.count(); ++i) {
        DocumentLayer* layer = *layers.at(i);
        LayersWindowRow row;
        row.layer = layer;
        row.indexPath = document->master.indexPathTo(layer);
        row.rowWidget = new QWidget(rowContainer);
        row.rowWidget->setFixedHeight(rowHeight);
        // Presses reach the panel through the rows.
        row.nameLabel = new QLabel(row.rowWidget);
        row.nameLabel->setTextFormat(Qt::PlainText);  // a name is the user's text, never markup
        row.nameLabel->setStyleSheet(rowLabelStyle);
        row.infoLabel = new QLabel(row.rowWidget);
        row.infoLabel->setStyleSheet(rowLabelStyle);
        auto* fade = new QGraphicsOpacityEffect(row.infoLabel);
        fade->setOpacity(0.5);
        row.infoLabel->setGraphicsEffect(fade);
        row.eyeButton =
            new qtImageButton(row.rowWidget, QStringLiteral(":/img/button_layer_visible_up.png"),
                              QStringLiteral(":/img/button_layer_visible_down.png"), nullptr, qtImageButton::Toggle);
        row.arrowButton =
            new qtImageButton(row.rowWidget, QStringLiteral(":/img/button_layer_collapse_up.png"),
                              QStringLiteral(":/img/button_layer_collapse_down.png"), nullptr, qtImageButton::Toggle);
        connect(row.eyeButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::visibilityButtonClicked);
        connect(row.arrowButton, &qtImageButton::buttonClicked, this, &qtLayersWindow::collapseButtonClicked);
        row.rowWidget->show();
        rows.append(row);
        rowIds.push_back(layer->uniqueId);
    }
    if (renameField->isVisible())
        renameField->raise();
    if (dropIndicator)
        dropIndicator->raise();
    refreshRowTexts();
    refreshRowStyles();
    // New rows are never left unplaced, whoever rebuilt them.
    widgetsMayNeedResize();
}

bool qtLayersWindow::isCollapsedGroup(const DocumentLayer* layer) const
{
    return layer && layer != (document ? &document->master : nullptr) && layer->isGroup() && layer->collapsed;
}

void qtLayersWindow::refreshRowTexts()
{
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        DocumentLayer* layer = row->layer;
        row->nameLabel->setText(QString::fromUtf8(layer->name.c_str()));
        const int kind = layer->layerKind();
        if (kind == LAYER_KIND_BITMAP) {
            const Vec3 size = layer->currentSize();
            const Vec3 origin = layer->currentOrigin();
            row->infoLabel->setText(QString::number(int(size.x - origin.x)) + QStringLiteral("x") +
                                    QString::number(int(size.y - origin.y)));
        } else if (kind == LAYER_KIND_VECTOR) {
            row->infoLabel->setText(tr("vector"));
        } else {
            row->infoLabel->setText(QString());
        }
        row->nameLabel->adjustSize();
        row->infoLabel->adjustSize();
        const FrameRecord* key = layer->visibilityKeyFrame(-1);
        row->eyeButton->state = !key || key->visible ? 1 : 0;
        row->eyeButton->update();
        row->arrowButton->state = isCollapsedGroup(layer) ? 0 : 1;
        row->arrowButton->update();
    }
}

void qtLayersWindow::refreshRowStyles()
{
    DocumentLayer* current = document ? document->currentLayer() : nullptr;
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        DocumentLayer* layer = row->layer;
        const QString* style = &plainRowStyle;
        if (layer == current)
            style = &currentRowStyle;
        else if (current && layer != &document->master && layer->children.count() > 0 &&
                 layer->containsDescendant(current))
            style = &ancestorRowStyle;
        if (row->rowWidget->styleSheet() != *style)
            row->rowWidget->setStyleSheet(*style);
        const FrameRecord* key = layer->visibilityKeyFrame(-1);
        row->eyeButton->state = !key || key->visible ? 1 : 0;
        row->eyeButton->update();
        row->arrowButton->state = isCollapsedGroup(layer) ? 0 : 1;
        row->arrowButton->setVisible(layer != &document->master && layer->isGroup());
        row->arrowButton->update();
    }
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
    const QPoint p = rowContainer->mapFrom(this, pos);
    for (int i = 0; i < rows.count(); ++i) {
        const QWidget* w = rows.at(i)->rowWidget;
        if (!w->isHidden() && w->geometry().contains(p))
            return i;
    }
    return -1;
}

void qtLayersWindow::scrollAreaAdjustedSize()
{
    widgetsMayNeedResize();
}

void qtLayersWindow::widgetsMayNeedResize()
{
    const int width = rowContainer->width();
    int y = rowsTopMargin;
    int collapsedDepth = -1;  // indent of an open collapsed group, -1 when none
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        const int indent = row->depth() * indentPerLevel;
        if (collapsedDepth >= 0 && indent > collapsedDepth) {
            row->rowWidget->hide();
            continue;
        }
        collapsedDepth = isCollapsedGroup(row->layer) ? indent : -1;
        row->rowWidget->show();
        row->rowWidget->setGeometry(0, y, width, rowHeight);

        QLabel* name = row->nameLabel;
        name->adjustSize();
        const int nameX = indent + nameOffset;
        name->move(nameX, (rowHeight - name->height()) / 2);
        qtImageButton* eye = row->eyeButton;
        const int eyeX = width - eyeRightMargin - eye->width();
        eye->move(eyeX, (rowHeight - eye->height()) / 2);
        qtImageButton* arrow = row->arrowButton;
        arrow->move(nameX - itemGap - arrow->width(), (rowHeight - arrow->height()) / 2);
        QLabel* info = row->infoLabel;
        const int infoX = eyeX - itemGap - info->width();
        info->move(infoX, (rowHeight - info->height()) / 2);
        const int nameRight = nameX + name->width();
        info->setVisible(!info->text().isEmpty() && infoX - itemGap >= nameRight);
        if (eyeX < nameRight + itemGap)
            name->resize(std::max(0, eyeX - nameX - itemGap), name->height());
        y += rowHeight;
    }
    rowContainer->setFixedHeight(y + rowsBottomMargin);

    const int barHeight = deleteButton->height() + 2 * barInset;
    background->setGeometry(0, 0, this->width(), height());
    scrollArea->setGeometry(0, 0, this->width(), height() - barHeight);
    bottomBar->setGeometry(0, height() - barHeight, this->width(), barHeight);
    int x = this->width() - barInset;
    for (qtImageButton* b : {deleteButton, addLayerButton, addLowLayerButton, addVectorLayerButton, duplicateButton}) {
        x -= b->width();
        b->move(x, barInset);
        x -= 2;
    }
    if (renameRow >= 0 && renameRow < rows.count() && renameField->isVisible()) {
        const LayersWindowRow* row = rows.at(renameRow);
        const QRect r = row->rowWidget->geometry();
        const int left = r.x() + row->nameLabel->x() - 4;
        const int right = r.x() + row->eyeButton->x() - 5;
        renameField->setGeometry(left, r.top() + 2, std::max(0, right - left), rowHeight - 4);
    }
}

void qtLayersWindow::paintEvent(QPaintEvent*)
{
    QStyleOption option;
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
    pressPosition = event->pos();
    const int idx = rowAt(event->pos());
    if (idx < 0 || !document)
        return;
    DocumentLayer* layer = rows.at(idx)->layer;
    if (layer != document->currentLayer()) {
        renameField->hide();
        renameRow = -1;
        document->setCurrentLayer(layer);
        refreshRowStyles();
        emit layerChanged();
    }
    if (idx > 0)
        emit currentLayerPreviewDrawRequest();
    dragAllowed = true;
    update();
}

void qtLayersWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!document || event->buttons() == Qt::NoButton)
        return;
    emit changedDrawing();
    if (!dropIndicator) {
        dropIndicator = new QWidget(rowContainer);
        dropIndicator->setStyleSheet(dropIndicatorStyle);
        dropIndicator->hide();
    }
    if (pressPosition != QPoint(-1, -1)) {
        if (std::abs(event->pos().y() - pressPosition.y()) < 5)
            return;
        pressPosition = QPoint(-1, -1);
    }
    updateDropTarget(rowContainer->mapFrom(this, event->pos()));
}

void qtLayersWindow::updateDropTarget(const QPoint& cursor)
{
    DocumentLayer* moved = document->currentLayer();
    const QPoint anchorPoint = rowContainer->mapTo(this, QPoint(cursor.x(), cursor.y() - rowHeight / 2));
    const int a = rowAt(anchorPoint);
    if (a < 0 || !dragAllowed || !moved) {
        hideIndicator();
        return;
    }
    const LayersWindowRow* anchor = rows.at(a);
    int n = -1;
    for (int i = a + 1; i < rows.count(); ++i) {
        if (!rows.at(i)->rowWidget->isHidden()) {
            n = i;
            break;
        }
    }
    const LayersWindowRow* next = n >= 0 ? rows.at(n) : nullptr;
    DocumentLayer* master = &document->master;
    DocumentLayer* anchorLayer = anchor->layer;
    DocumentLayer* anchorParent = master->findParent(anchorLayer);

    const QRect anchorRect = anchor->rowWidget->geometry();
    int left = anchorRect.x() + anchor->nameLabel->x();
    int width = anchorRect.x() + anchor->eyeButton->x() - left - 1;
    const int top = anchorRect.bottom() + 1 - 3;

    DocumentLayer* newParent = nullptr;
    DocumentLayer* after = nullptr;
    bool decided = false;

    const bool nextIsChildOfAnchor = next && anchorLayer->children.indexOf(next->layer) >= 0;
    const bool movedIsChildOfAnchor = anchorLayer->children.indexOf(moved) >= 0;
    const bool into = cursor.x() > left + indentPerLevel || a == 0 || (nextIsChildOfAnchor && !movedIsChildOfAnchor) ||
                      (next && next->layer == moved && next->depth() == anchor->depth());
    if (into && anchorLayer != moved) {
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
        if (next && next->depth() >= anchor->depth()) {
            newParent = anchorParent;
            after = anchorLayer;
        } else {
            const int levels = next ? anchor->depth() - next->depth() : anchor->depth() - 1;
            int k = 0;
            if (anchorLayer == moved) {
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

    bool valid = newParent && after && newParent != moved && after != moved && !moved->containsDescendant(newParent);
    if (valid && after == newParent && newParent->children.count() > 0 && *newParent->children.at(0) == moved)
        valid = false;
    if (valid) {
        const int movedRow = rowOf(moved);
        if (movedRow >= 0) {
            const QRect r = rows.at(movedRow)->rowWidget->geometry();
            if (!rows.at(movedRow)->rowWidget->isHidden() && r.contains(QPoint(cursor.x(), cursor.y() - 8)) &&
                r.contains(QPoint(cursor.x(), cursor.y() + 8)))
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
    if (dropLayer && document) {
        DocumentLayer* moved = dropLayer;
        DocumentLayer* parent = dropParent;
        DocumentLayer* after = dropAfter;
        clearDropTarget();
        if (document->reorderLayers(moved, parent, after)) {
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
    if (idx < 1 || !document)
        return;
    const LayersWindowRow* row = rows.at(idx);
    renameRow = idx;
    renameField->setText(QString::fromUtf8(row->layer->name.c_str()));
    renameField->show();
    widgetsMayNeedResize();  // places the field over the row
    renameField->raise();
    renameField->selectAll();
    renameField->setFocus(Qt::MouseFocusReason);
}

void qtLayersWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && renameField->isVisible()) {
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
    if (renameRow < 0 || renameRow >= rows.count() || renameField->text().isEmpty())
        return;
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

void qtLayersWindow::visibilityButtonClicked()
{
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        if (row->eyeButton != sender())
            continue;
        if (!document)
            return;
        {
            DocumentEdit edit(document);
            document->setLayerVisibilityUndoable(row->layer);
            if (FrameRecord* key = row->layer->visibilityKeyFrame(-1))
                key->visible = row->eyeButton->state == 1;
            edit.note(DocumentChange::wholeLayer(row->layer, CHANGE_LAYER));
        }
        dragAllowed = false;
        emit changedDrawing();
        return;
    }
}

void qtLayersWindow::collapseButtonClicked()
{
    for (int i = 0; i < rows.count(); ++i) {
        LayersWindowRow* row = rows.at(i);
        if (row->arrowButton != sender())
            continue;
        row->layer->collapsed = row->arrowButton->state != 1;
        widgetsMayNeedResize();
        break;
    }
    dragAllowed = false;
}

// ---- bottom bar ----

void qtLayersWindow::treeEdited()
{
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
    if (document && document->addVectorLayer(paint.r / 255.0, paint.g / 255.0, paint.b / 255.0, paint.a / 255.0))
        treeEdited();
}
