#pragma once
// The canvas's record of its job on the worker (canvaswindow_work.cpp): what it composes, with
// what, and what the window's thread takes back from it.

#include <QImage>
#include <chrono>
#include <memory>
#include <vector>

#include "document/documentlayer.h"
#include "interface/canvas/canvaswindow.h"

struct qtCanvasWindow::Job {
    uint64_t id = 0;  // the worker's number
    Document* document = nullptr;
    int width = 0, height = 0;  // of the picture
    int frame = 0;              // the current frame when it began
    bool effects = false;       // pixel preview
    // The picture: a whole composition or a layer's look (PictureWork::None: none).
    PictureWork picture = PictureWork::None;
    const DocumentLayer* lookLayer = nullptr;
    const DocumentLayer* solo = nullptr;  // the layer shown alone (null: the whole tree)
    // What a tool's preview showed when it began, in a copy the tool cannot change meanwhile.
    std::unique_ptr<DocumentLayer> previewCopy;
    RenderOverlay preview;
    // The ghosts: the frames shown, in blending order, and how they are blended.
    bool ghosts = false;
    std::vector<int> frames;
    bool recolor = false;
    int before = 0, after = 0;
    // The reference image, drawn again from these layers at this size.
    bool reference = false;
    std::vector<DocumentLayer*> referenceLayers;
    int referenceWidth = 0, referenceHeight = 0;
    // The display image made of the picture, through these transforms (null: none).
    std::shared_ptr<const ColorManager> colors;
    QImage display;
    IntImage displayScratch;
    // The pictures kept for the regional path, built after the picture (null: none).
    const DocumentLayer* primeLayer = nullptr;

    // ---- made by the steps ----
    bool pictureMade = false;    // the frame (or ghosts) composed; false when memory ran out
    bool lookFollowed = false;   // the look went through the kept pictures
    bool referenceMade = false;  // false when memory ran out
    bool onionSet = false;       // the ghost frames were composed (or their looks followed)

    // When it began, and when its picture was made (the worker's clock reading).
    std::chrono::steady_clock::time_point started, pictureEnded;

    // ---- taken back ----
    bool pictureTaken = false;
};
