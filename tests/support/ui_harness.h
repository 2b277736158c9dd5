#pragma once
// Helpers for interface tests: input events with explicit buttons and modifiers, a recorder of
// signal order, scripted message boxes, the display-profile pin, the image-error record and the
// rich fixture document. The interface test binaries start through ui_test_main.cpp, which sets
// up the application (private HOME, C locale, the program's look, images, effects, codecs).

#include <QApplication>
#include <QMouseEvent>
#include <QObject>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interface/widgets/messagebox.h"

class Document;

namespace uitest {

// Mouse events sent straight to the widget (QApplication::sendEvent), positions in widget
// coordinates; the global position follows from the widget's place on screen.
void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void press(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void release(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A move with the given buttons held (QTest's mouseMove carries none).
void move(QWidget* w, QPointF pos, Qt::MouseButtons held = Qt::NoButton,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClick(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A wheel event (angle delta in eighths of a degree, 120 per notch; optional pixel delta), sent
// as a real wheel would be: an ignored wheel goes on to the parents. Returns whether the event
// ended accepted.
bool wheel(QWidget* w, QPointF pos, QPoint angleDelta, QPoint pixelDelta = QPoint(),
           Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void enter(QWidget* w, QPointF pos);
void leave(QWidget* w);
// A key press (and release when both is true) sent to the widget.
bool key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool both = true);

// Records signal emissions of any number of objects in one ordered list of names.
class SignalRecorder {
public:
    template <typename Sender, typename... Args>
    void watch(Sender* sender, void (Sender::*signal)(Args...), const std::string& name)
    {
        QObject::connect(sender, signal, &context_, [this, name](Args...) { names_.push_back(name); });
    }
    const std::vector<std::string>& names() const { return names_; }
    // The names joined with spaces ("clicked pressed"), easy to compare in a table.
    std::string joined() const;
    void clear() { names_.clear(); }

private:
    QObject context_;
    std::vector<std::string> names_;
};

// The hook every test's boxes start with: a box nobody scripted fails the test (and returns 0)
// instead of blocking it.
void failUnscriptedBoxes(MessageBoxes& boxes);

// An instance for a part under test that is handed its boxes, starting with that hook.
class StrictMessageBoxes : public MessageBoxes {
public:
    StrictMessageBoxes() { failUnscriptedBoxes(*this); }
};

// Message boxes of one instance during a test: every box pops the next scripted index and is
// recorded. A box without a script left fails the test (and returns 0) instead of blocking it.
class ScriptedMessageBoxes {
public:
    explicit ScriptedMessageBoxes(MessageBoxes& boxes, std::vector<int> answers = {});
    ~ScriptedMessageBoxes();  // restores the hook it replaced
    void answer(int index) { answers_.push_back(index); }
    const std::vector<MessageBoxRequest>& requests() const { return requests_; }

private:
    MessageBoxes& boxes_;
    std::deque<int> answers_;
    std::vector<MessageBoxRequest> requests_;
    MessageBoxHook previous_;
};

// Real modal boxes of one instance for the scope (tests that drive a QMessageBox themselves).
class RealMessageBoxes {
public:
    explicit RealMessageBoxes(MessageBoxes& boxes);
    ~RealMessageBoxes();

private:
    MessageBoxes& boxes_;
    MessageBoxHook previous_;
};

// The monitor profile that colour managers read, pinned for the scope (empty: no profile).
class DisplayProfilePin {
public:
    explicit DisplayProfilePin(std::vector<uint8_t> profile);
    ~DisplayProfilePin();
};

// Image-file errors reported since the start or the last clear (the harness installs a recording
// reporter, so an unexpected report shows up here instead of in a box).
std::vector<std::string>& imageFileErrors();

// The document of every layer kind shared with the document-file tests.
std::unique_ptr<Document> richDocument();

// Calls seen() whenever the object receives an event of the given type (before the object
// handles it), for the watch's lifetime.
class EventWatch : public QObject {
public:
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

// Runs the event loop until pred is true or the time runs out; returns pred's last value. The
// default time is generous: the wait ends as soon as pred holds, and a loaded machine may need
// seconds for what takes milliseconds on an idle one.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 20000);

}  // namespace uitest
