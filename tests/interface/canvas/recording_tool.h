/*
 * Every override funnels through log(), which appends one ToolCall carrying the document, the view
 * matrix if one was passed, and whether the widget was shown at that moment. Mouse and wheel
 * overrides then fill in position, buttons and modifiers on that new entry. Press, double-click
 * and release always claim the event, while move and wheel answer with takeMoves and takeWheel.
 * names() and count() read the log back, so a test can drive the canvas and then compare the
 * sequence of call names.
 */
#pragma once
// A canvas tool that logs every call it receives and answers as scripted, so the routing of the
// canvas and the switching of the tool manager can be checked call by call.

#include <string>
#include <vector>

#include <QMouseEvent>
#include <QWheelEvent>

#include "interface/canvas/canvastool.h"

namespace canvastest {

// One entry per received call; fields a call does not supply keep their defaults, so view stays
// default-constructed for calls without a matrix and pos, buttons and modifiers are only
// meaningful for mouse and wheel entries.
struct ToolCall {
    std::string name;
    Document* document = nullptr;
    MatrixOld view;
    QPointF pos;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    // Taken from !isHidden() when the call arrives, so a test can tell whether the tool widget was
    // already shown when, for example, activate or enter reached it.
    bool visibleAtCall = false;
};

class RecordingTool : public qtCanvasTool {
public:
    std::vector<ToolCall> calls;
    // Scripted answers for move and wheel; both start false, so those events are reported as not
    // handled unless a test opts in.
    bool takeMoves = false;
    bool takeWheel = false;

    explicit RecordingTool(QWidget* parent) : qtCanvasTool(parent) {}

    void setDocument(Document* d, const MatrixOld& v) override { log("setDocument", d, &v); }
    void currentLayerChanged(Document* d, qtCanvasWindow*) override { log("currentLayerChanged", d); }
    bool toolWheelEvent(QWheelEvent* e, Document* d, const MatrixOld& v) override
    {
        ToolCall& c = log("wheel", d, &v);
        c.pos = e->position();
        c.modifiers = e->modifiers();
        c.buttons = e->buttons();
        return takeWheel;
    }
    bool toolMousePressEvent(QMouseEvent* e, Document* d, const MatrixOld& v) override
    {
        mouse("press", e, d, v);
        // Press, double-click and release are always reported as handled, whatever the script
        // says.
        return true;
    }
    bool toolMouseDoubleClickEvent(QMouseEvent* e, Document* d, const MatrixOld& v) override
    {
        mouse("doubleClick", e, d, v);
        return true;
    }
    bool toolMouseReleaseEvent(QMouseEvent* e, Document* d, const MatrixOld& v) override
    {
        mouse("release", e, d, v);
        return true;
    }
    bool toolMouseMoveEvent(QMouseEvent* e, Document* d, const MatrixOld& v) override
    {
        mouse("move", e, d, v);
        return takeMoves;
    }
    void updateOverlay(Document* d, const MatrixOld& v) override { log("updateOverlay", d, &v); }
    void colorChanged(Document* d, const TWRGBColor*, qtToolManager*) override { log("colorChanged", d); }
    void toolEnterEvent(QEvent*, Document* d) override { log("enter", d); }
    void toolLeaveEvent(QEvent*, Document* d) override { log("leave", d); }
    void activateTool(Document* d) override { log("activate", d); }
    // No document is passed here, so a deactivate entry always has a null document.
    void deactivateTool() override { log("deactivate", nullptr); }

    // The names of the calls, optionally without the overlay updates every paint makes.
    std::vector<std::string> names(bool withOverlay = false) const
    {
        std::vector<std::string> out;
        for (const ToolCall& c : calls)
            if (withOverlay || c.name != "updateOverlay")
                out.push_back(c.name);
        return out;
    }
    // Counts exact name matches only; an unknown name gives 0.
    int count(const std::string& name) const
    {
        int n = 0;
        for (const ToolCall& c : calls)
            n += c.name == name;
        return n;
    }

private:
    // Returns a reference to the entry just pushed; a later push_back may reallocate the vector,
    // so callers fill the reference in immediately and never keep it.
    ToolCall& log(const char* name, Document* d, const MatrixOld* v = nullptr)
    {
        ToolCall c;
        c.name = name;
        c.document = d;
        if (v)
            c.view = *v;
        c.visibleAtCall = !isHidden();
        calls.push_back(c);
        return calls.back();
    }
    void mouse(const char* name, QMouseEvent* e, Document* d, const MatrixOld& v)
    {
        ToolCall& c = log(name, d, &v);
        // Mouse entries store localPos(), the widget-relative point, while the wheel entry stores
        // position().
        c.pos = e->localPos();
        c.buttons = e->buttons();
        c.modifiers = e->modifiers();
    }
};

}  // namespace canvastest
