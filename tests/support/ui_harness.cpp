/*
 * Drives widgets in tests and controls what they see around them. Mouse, wheel, enter, leave and
 * key events are built and sent straight to a widget, with global positions taken from the
 * widget's own origin. The message-box guards each swap the hook on a MessageBoxes and put the
 * previous one back when destroyed, so they nest. DisplayProfilePin and the profile reader share
 * one function-static vector. waitFor keeps handling events until a condition holds or time runs
 * out.
 */
#include "support/ui_harness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

#include "document/documentfile_fixture.h"
#include "tarrowind_std_core/graphics/colormanager.h"

namespace uitest {

void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers)
{
    // The widget's origin mapped to the screen plus the local position: a widget at (100, 50) and
    // pos (3, 4) give (103, 54).
    const QPointF global = w->mapToGlobal(QPoint(0, 0)) + pos;
    QMouseEvent e(type, pos, pos, global, button, buttons, modifiers, Qt::MouseEventNotSynthesized);
    QApplication::sendEvent(w, &e);
}

void press(QWidget* w, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // A press lists its own button as held; a release lists none, as the button state after the
    // event.
    sendMouse(w, QEvent::MouseButtonPress, pos, button, button, modifiers);
}

void release(QWidget* w, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    sendMouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
}

void move(QWidget* w, QPointF pos, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
{
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, held, modifiers);
}

void doubleClick(QWidget* w, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    press(w, pos, button, modifiers);
    release(w, pos, button, modifiers);
    // The order a window system delivers a double click in: press, release, double click, release.
    sendMouse(w, QEvent::MouseButtonDblClick, pos, button, button, modifiers);
    release(w, pos, button, modifiers);
}

bool wheel(QWidget* w, QPointF pos, QPoint angleDelta, QPoint pixelDelta, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers)
{
    const QPointF global = w->mapToGlobal(QPoint(0, 0)) + pos;
    QWheelEvent e(pos, global, pixelDelta, angleDelta, held, modifiers, Qt::NoScrollPhase, false);
    // Marked as coming from the window system: only then does the application hand an ignored
    // wheel on to the parents, as it does with a real wheel.
    // (sendEvent would clear the mark, so the event goes to notify directly).
    QSpontaneKeyEvent::setSpontaneous(&e);
    // The result is read from the event after the application and any parents have handled it.
    QCoreApplication::instance()->notify(w, &e);
    return e.isAccepted();
}

void enter(QWidget* w, QPointF pos)
{
    const QPointF global = w->mapToGlobal(QPoint(0, 0)) + pos;
    QEnterEvent e(pos, pos, global);
    QApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

bool key(QWidget* w, int k, Qt::KeyboardModifiers modifiers, bool both)
{
    QKeyEvent down(QEvent::KeyPress, k, modifiers);
    QApplication::sendEvent(w, &down);
    if (both) {
        QKeyEvent up(QEvent::KeyRelease, k, modifiers);
        QApplication::sendEvent(w, &up);
    }
    // Only the press's acceptance is reported; the release's is not looked at.
    return down.isAccepted();
}

std::string SignalRecorder::joined() const
{
    std::string out;
    for (const std::string& n : names_) {
        if (!out.empty())
            out += ' ';
        out += n;
    }
    return out;
}

void failUnscriptedBoxes(MessageBoxes& boxes)
{
    // Any box shown now fails the test and gets answer 0.
    boxes.setHook([](const MessageBoxRequest& request) {
        ADD_FAILURE() << "unscripted message box: " << request.text.toStdString();
        return 0;
    });
}

ScriptedMessageBoxes::ScriptedMessageBoxes(MessageBoxes& boxes, std::vector<int> answers)
    : boxes_(boxes), answers_(answers.begin(), answers.end())
{
    // Every request is recorded, answered or not. Answers are used front first; once they run out,
    // each further box fails the test and gets 0.
    previous_ = boxes_.setHook([this](const MessageBoxRequest& request) {
        requests_.push_back(request);
        if (answers_.empty()) {
            ADD_FAILURE() << "unscripted message box: " << request.text.toStdString();
            return 0;
        }
        const int index = answers_.front();
        answers_.pop_front();
        return index;
    });
}

ScriptedMessageBoxes::~ScriptedMessageBoxes()
{
    boxes_.setHook(previous_);
}

RealMessageBoxes::RealMessageBoxes(MessageBoxes& boxes) : boxes_(boxes)
{
    // No hook while this object lives; the previous hook is kept for the destructor.
    previous_ = boxes_.setHook(nullptr);
}

RealMessageBoxes::~RealMessageBoxes()
{
    boxes_.setHook(previous_);
}

namespace {
std::vector<uint8_t>& pinnedProfile()
{
    static std::vector<uint8_t> profile;
    return profile;
}
std::vector<uint8_t> readPinnedProfile()
{
    // Returns a copy, so each read sees the pinned bytes as they are at that moment.
    return pinnedProfile();
}
}  // namespace

DisplayProfilePin::DisplayProfilePin(std::vector<uint8_t> profile)
{
    pinnedProfile() = std::move(profile);
    setDisplayColorProfileSource(&readPinnedProfile);
}

DisplayProfilePin::~DisplayProfilePin()
{
    // Tests run without a monitor profile unless they pin one.
    pinnedProfile().clear();
}

std::vector<std::string>& imageFileErrors()
{
    // One list for the whole process; whatever adds to it, it is never cleared here.
    static std::vector<std::string> errors;
    return errors;
}

std::unique_ptr<Document> richDocument()
{
    auto doc = std::make_unique<Document>(12, 10);
    docfile::buildRichDocument(*doc);
    return doc;
}

EventWatch::EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
    : type_(type), seen_(std::move(seen))
{
    watched->installEventFilter(this);
}

bool EventWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == type_)
        seen_();
    // Only observes: the base filter stops nothing, so the event goes on as usual.
    return QObject::eventFilter(watched, event);
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return pred();
        // Handles events for at most 20 ms a round, so the condition is checked again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace uitest
