#pragma once
// The animation timeline under the canvas: one row per layer, one column per frame, key dots,
// the "T" (tweening) and "IK" (every frame an image key) toggles, frame dragging, the frame and
// key-frame menus and the animation settings popup. It edits the document the main window hands
// it and announces every change of the current frame or the frame structure with changedFrame.

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class Document;
class DocumentController;
class DocumentLayer;
class QAction;
class QEvent;
class QFontMetrics;
class QMenu;
class QScrollBar;
class qtImageButton;
class qtStackableWidgetDropdown;
class qtStackableWidgetInput;
struct FrameRecord;
class MessageBoxes;

class qtAnimationTimeline : public QWidget {
    Q_OBJECT
public:
    explicit qtAnimationTimeline(QWidget* parent);
    ~qtAnimationTimeline() override;

    struct KeyCell {
        QRect rect;
        int frame = 0;
        DocumentLayer* layer = nullptr;
    };
    struct HeaderCell {
        QRect rect;
        int frame = 0;
    };
    struct LayerCell {
        QRect rect;
        DocumentLayer* layer = nullptr;
    };

    int rowTop = 45;
    int margin = 10;
    int depthIndent = 10;
    int buttonGap = 5;
    int cellSize = 27;
    int columnGap = 10;
    int cornerRadius = 4;
    int nameColumnWidth = 120;
    int toggleWidth = 17;
    // Index into keyCells of the selected key cell while it is in view; -1 when none is selected
    // or it lies outside the view (it stays selected: see selectedCell).
    int selectedKeyCell = -1;
    int cachedFrame = -1;
    int dragTarget = -1;
    // Hit cells of the current layout (recomputed before every paint, mouse press and wheel turn).
    // Key cells are those of the rows and frame columns in view only, frame-major: a document of
    // thousands of layers and frames would otherwise ask for millions at every paint.
    std::vector<KeyCell> keyCells;
    std::vector<HeaderCell> headerCells;
    std::vector<LayerCell> nameCells;
    Document* document = nullptr;  // not owned; set through setDocument (or follow)
    // Where the key operations ask and report; the window hands over its own. Not owned.
    MessageBoxes* messageBoxes = nullptr;
    QMenu* keyframeMenu = nullptr;
    QMenu* frameMenu = nullptr;
    QAction* transformKeyAction = nullptr;
    QAction* visibilityKeyAction = nullptr;
    QAction* imageKeyAction = nullptr;
    QAction* copyKeysAction = nullptr;
    QAction* pasteKeysAction = nullptr;
    QScrollBar* verticalBar = nullptr;
    QScrollBar* horizontalBar = nullptr;
    qtImageButton* playButton = nullptr;
    qtImageButton* settingsButton = nullptr;
    qtImageButton* addFrameButton = nullptr;
    qtImageButton* deleteFrameButton = nullptr;
    qtImageButton* duplicateFrameButton = nullptr;
    QWidget* settingsPopup = nullptr;
    qtStackableWidgetDropdown* playModeRow = nullptr;
    qtStackableWidgetInput* frameRateRow = nullptr;
    qtStackableWidgetInput* rangeRow = nullptr;
    qtImageButton* settingsCloseButton = nullptr;
    QWidget* clickCatcher = nullptr;
    std::vector<LayerCell> imageKeyCells;  // "IK"
    std::vector<LayerCell> tweenCells;     // "T"
    FrameRecord* copiedFrame = nullptr;    // owned, with its own content

    // When the document's current frame differs from the cached one, takes it and forgets the
    // selected key cell; then lays out again and repaints. Call after assigning the document.
    void syncCurrentFrame();
    // Takes the document (null: none), forgets the cells of the old one and lays out again.
    void setDocument(Document* doc);
    // Shows the controller's current document, at once and from now on: its tree, keys, frames
    // and current frame and layer as the controller announces them; lets go of one that closes.
    void follow(DocumentController* controller);
    // Recomputes the hit cells and the place of every part from the document, the size and the
    // scroll values. Changes no widget.
    void computeLayout();
    // Brings the scroll bars and buttons in line with the last computed metrics.
    void applyLayout();
    // Tooltip text for a point, empty when it lies on no toggle.
    QString toolTipAt(const QPoint& pos) const;
    // Selects the key cell of a frame and layer (the selection stays when it scrolls out of view);
    // clearSelection forgets it.
    void selectKeyCell(int frame, DocumentLayer* layer);
    void clearSelection();
    // The key cell the selection stands for, at its place in the last layout (perhaps out of
    // view); null when none is selected.
    const KeyCell* selectedCell() const;

    // ---- frame and key-frame operations ----
    void addFrame();
    void deleteCurrentFrame();
    void duplicateCurrentFrame();
    void clearFrameKeyframes();
    void updateKeyframeMenu();
    void toggleKeyframe(int kind, bool on);
    void copyKeys();
    void pasteKeys();
    void togglePerFrameImages(DocumentLayer* layer);
    void showFrameMenu(int headerIndex);

    // ---- settings popup ----
    void showSettingsPopup();
    void hideSettingsPopup();
    void frameRateEdited();
    void rangeEdited(int field);
    void playModeChosen();
    // Refills the popup's fields from the document.
    void fillSettingsFields();

    // Layout results besides the hit cells.
    struct Layout {
        int width = 0;
        int height = 0;
        int firstRowY = 45;
        int rowsEnd = 45;  // y below the last row
        int headerY = 18;
        int tColumnX = 130;
        int frameLeft = 0;  // x where the frame area starts
        int firstColumnX = 0;
        bool verticalVisible = false;
        int verticalMaximum = 0;
        bool horizontalVisible = false;
        int horizontalMaximum = 0;
        QRect verticalRect;
        QRect horizontalRect;
        QRect buttonRects[5];  // settings, play, add, delete, duplicate
        struct Row {
            DocumentLayer* layer = nullptr;
            int depth = 0;
            int y = 0;
            int textX = 0;
            bool visible = true;  // taken for the rows in view only (others are never painted)
        };
        std::vector<Row> rows;
        // Rows [firstShownRow, endShownRow) and frames [firstShownFrame, endShownFrame) lie in view.
        int firstShownRow = 0;
        int endShownRow = 0;
        int firstShownFrame = 0;
        int endShownFrame = 0;
    };
    Layout metrics;

signals:
    void changedFrame();
    void playPauseClicked();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createSettingsPopup(QWidget* parent);
    void createMenus();
    bool layoutMatchesWidgets() const;
    // The width of each row's name, kept from layout to layout while the row shows the same
    // layer under the same name in the same font: measuring every name at every paint is what a
    // document of thousands of layers would spend its time on.
    struct NameWidth {
        const DocumentLayer* layer = nullptr;
        long long layerId = 0;
        std::string name;
        int width = 0;
    };
    std::vector<NameWidth> nameWidths;
    QFont nameWidthsFont;
    int nameWidth(size_t row, const DocumentLayer* layer, const QFontMetrics& fm);
    // The selection by what it stands for.
    DocumentLayer* selectedLayer = nullptr;
    int selectedFrame = -1;
    KeyCell selectedKey;
    // The press point lies inside the frame area (cells scrolled under the name columns are
    // hidden there and must not be hit).
    bool inFrameArea(const QPoint& p) const;
    QWidget* messageParent();
    bool applyQueued = false;
    // The popup and the catcher move into the window's tree; these notice when it deletes them.
    QPointer<QWidget> popupGuard;
    QPointer<QWidget> catcherGuard;
};

// Tweening as the "T" toggle shows it: the flag, unless frame 0 holds non-vector content.
bool effectiveTweening(const DocumentLayer* layer);
