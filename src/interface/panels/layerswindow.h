#pragma once
// The layers panel: the document's layer tree as one row per layer (the master first, then every
// layer in pre-order, indented by depth). A press makes a row's layer current, a double-click
// renames it, the eye shows or hides it from the visibility key at or before the current frame,
// the arrow collapses a group, and dragging moves the current layer in the tree, into and out of
// groups. The bottom bar duplicates, adds and deletes layers.
//
// Every edit goes through the document's own operations (they record the undo steps). Rows and
// the stored drop target hold layer pointers: whenever the document or its set of layers changes
// (undo, open, a switch), rebuildRows drops every pending drag and rename with the old rows.
//
// A document may hold thousands of layers, so every row is a plain record and only the rows on or
// near the shown part of the list are built as widgets, from a pool that scrolling and rebuilding
// reuse: a rebuild costs the walk over the tree plus the shown rows, whatever the layer count.

#include <QPoint>
#include <QString>
#include <QWidget>

#include <vector>

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twcolor.h"

class Document;
class DocumentController;
class DocumentLayer;
class DocumentList;
class EditorState;
class MessageBoxes;
class QLabel;
class QLineEdit;
class qtCustomScrollArea;
class qtImageButton;
struct FrameRecord;

struct LayersWindowRow {
    // The row's widgets while the row is built (on or near the shown part of the list), else all
    // null. They belong to the panel's pool and serve other rows later: never keep them.
    QWidget* rowWidget = nullptr;  // child of the row container; owns the four below
    QLabel* nameLabel = nullptr;
    QLabel* infoLabel = nullptr;
    qtImageButton* eyeButton = nullptr;
    qtImageButton* arrowButton = nullptr;
    DocumentLayer* layer = nullptr;  // not owned
    TWArray<int> indexPath;          // child indices from the master; its length is the depth
    int top = -1;                    // y in the row container; -1 while inside a collapsed group
    int depth() const { return indexPath.count(); }
};

class qtLayersWindow : public QWidget {
    Q_OBJECT
public:
    // documents is not kept.
    qtLayersWindow(QWidget* parent, DocumentList* documents);
    ~qtLayersWindow() override;

    // Layout constants.
    int eyeRightMargin = 5;
    int nameOffset = 10;
    int rowsTopMargin = 5;
    int barInset = 3;
    int rowHeight = 26;
    int itemGap = 4;
    int indentPerLevel = 13;
    int rowsBottomMargin = 6;  // also the drop indicator's height

    QString currentRowStyle;
    QString ancestorRowStyle;
    QString plainRowStyle;
    QString rowLabelStyle;
    QString dropIndicatorStyle;
    QString bottomBarStyle;

    Document* document = nullptr;      // not owned; set through setDocument (or follow)
    QWidget* dropIndicator = nullptr;  // exists from the first move after a press to the release
    TWArray<LayersWindowRow> rows;
    QWidget* background = nullptr;
    qtCustomScrollArea* scrollArea = nullptr;
    QWidget* rowContainer = nullptr;
    QWidget* bottomBar = nullptr;
    qtImageButton* duplicateButton = nullptr;
    qtImageButton* deleteButton = nullptr;
    qtImageButton* addLayerButton = nullptr;
    qtImageButton* addLowLayerButton = nullptr;
    qtImageButton* addVectorLayerButton = nullptr;
    QLineEdit* renameField = nullptr;
    int renameRow = -1;
    bool dragAllowed = true;
    // Drop target: the layer to move, its new parent and the layer it is to follow (the new parent
    // itself: first child). All null without a target.
    DocumentLayer* dropLayer = nullptr;
    DocumentLayer* dropParent = nullptr;
    DocumentLayer* dropAfter = nullptr;
    QPoint pressPosition{-1, -1};  // (-1, -1) once a drag has started
    // Its paint colour is given to new vector layers (opaque black without one); not owned.
    EditorState* editorState = nullptr;
    // Where the layer operations report; the window hands over its own. Not owned.
    MessageBoxes* messageBoxes = nullptr;

    // document := doc, then rebuildRows (which also lays the rows out).
    void setDocument(Document* doc);
    // Shows the controller's current document, at once and from now on: its tree, names and eyes
    // and the current layer and frame as the controller announces them; lets go of one that
    // closes.
    void follow(DocumentController* controller);
    // Rows for the document's tree. The very same layers in the same order keep their rows (only
    // texts, styles and places are brought up to date); otherwise pending drags, drop targets and
    // renames are dropped with the old rows.
    void rebuildRows();
    // The built rows' names and sizes; their marks, eyes and arrows.
    void refreshRowTexts();
    void refreshRowStyles();
    // Index of the visible row under a point in window coordinates, -1 when none.
    int rowAt(const QPoint& pos) const;
    // The row of a layer, -1 when it has none.
    int rowOf(const DocumentLayer* layer) const;
    // Row widgets made so far (built or waiting in the pool) and rows built now.
    int rowWidgetsMade() const { return int(pool.size()); }
    int rowsBuilt() const;
    // Rows built beyond the shown ones, above and below.
    static constexpr int kBuiltMarginRows = 4;

signals:
    void layerChanged();
    void layerVisibilityChanged();
    void changedDrawing();
    void currentLayerPreviewDrawRequest();

public slots:
    void scrollAreaAdjustedSize();
    void lineEditReturnPressed();
    void abortLineEdit();
    void effectAboutToChange();
    void collapseButtonClicked();
    void visibilityButtonClicked();
    void widgetsMayNeedResize();
    void deleteLayerButtonClicked();
    void addHiLayerButtonClicked();
    void addVecLayerButtonClicked();
    void addLowLayerButtonClicked();
    void duplicateLayerButtonClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One row's widgets; row is the index of the row they are built for, -1 while free.
    struct RowWidgets {
        QWidget* rowWidget = nullptr;
        QLabel* nameLabel = nullptr;
        QLabel* infoLabel = nullptr;
        qtImageButton* eyeButton = nullptr;
        qtImageButton* arrowButton = nullptr;
        int row = -1;
    };

    // Identity of the layers the rows were built for.
    const Document* rowsDocument = nullptr;
    std::vector<long long> rowIds;
    // Indices of the rows not hidden inside a collapsed group, top to bottom.
    std::vector<int> shownRows;
    std::vector<RowWidgets> pool;
    int eyeWidth = 0;
    int pressedRow = -1;  // stays built while the button that pressed it is held
    // Rows whose layer is an ancestor of ancestorsOf (a layer with children above the current one).
    std::vector<char> ancestorRows;
    const DocumentLayer* ancestorsOf = nullptr;
    bool ancestorsValid = false;

    qtImageButton* makeBarButton(const char* image, const QString& tip);
    void clearRows();
    RowWidgets makeRowWidgets();
    // Builds and releases rows so that exactly the shown rows near the view (and the pinned ones)
    // have widgets, then places the built ones.
    void syncBuiltRows();
    void bindRow(int index);
    void releaseRow(RowWidgets& widgets);
    void fillRowTexts(int index);
    void fillRowStyle(int index);
    void placeRow(int index);
    void markAncestors();
    // The built row whose eye or arrow button this is, -1 when none.
    int builtRowOf(const QObject* button) const;
    int nameX(const LayersWindowRow& row) const { return row.depth() * indentPerLevel + nameOffset; }
    int eyeX() const;
    void clearInteraction();
    void clearDropTarget();
    // After a bottom-bar operation that succeeded.
    void treeEdited();
    // Works out the drop target for the cursor (container coordinates) and places the indicator.
    void updateDropTarget(const QPoint& cursor);
    void hideIndicator();
    bool isCollapsedGroup(const DocumentLayer* layer) const;
};
