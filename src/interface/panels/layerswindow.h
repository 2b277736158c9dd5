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
    QWidget* rowWidget = nullptr;  // child of the row container; owns the four below
    QLabel* nameLabel = nullptr;
    QLabel* infoLabel = nullptr;
    qtImageButton* eyeButton = nullptr;
    qtImageButton* arrowButton = nullptr;
    DocumentLayer* layer = nullptr;  // not owned
    TWArray<int> indexPath;          // child indices from the master; its length is the depth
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
    void refreshRowTexts();
    void refreshRowStyles();
    // Index of the visible row under a point in window coordinates, -1 when none.
    int rowAt(const QPoint& pos) const;
    // The row of a layer, -1 when it has none.
    int rowOf(const DocumentLayer* layer) const;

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
    // Identity of the layers the rows were built for.
    const Document* rowsDocument = nullptr;
    std::vector<long long> rowIds;

    qtImageButton* makeBarButton(const char* image, const QString& tip);
    void clearRows();
    void clearInteraction();
    void clearDropTarget();
    // After a bottom-bar operation that succeeded.
    void treeEdited();
    // Works out the drop target for the cursor (container coordinates) and places the indicator.
    void updateDropTarget(const QPoint& cursor);
    void hideIndicator();
    bool isCollapsedGroup(const DocumentLayer* layer) const;
};
