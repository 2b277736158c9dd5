#pragma once
// The program's one styled modal message box, with free button captions, returning the index of
// the pressed button. Image reading and writing report their errors through the same box.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"

class QWidget;

// What a box would show. Tests replace the box with a hook that records the request and returns
// a scripted index.
struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString title;
    QString text;           // as the caller passed it (without the centring paragraph)
    QStringList captions;   // after the default OK was added
    int escapeIndex = -1;   // the caption Escape and the close button choose; -1: none
    int defaultIndex = -1;  // the caption Return presses; -1: the style's choice
};
using MessageBoxHook = std::function<int(const MessageBoxRequest& request)>;

// The boxes of one window and what it hands them to. Without a hook a call shows a real modal
// box; with one, the hook answers instead (tests script the answers). GUI thread only.
class MessageBoxes {
public:
    // text is rich text (shown centred): pass file and layer names through htmlEscape. Captions
    // in button order, cancel first where there is one; none gives one OK button. With one
    // button, Escape and the close button press it (0); with more, the user must press a button
    // (a question with a cancel or safe choice goes through question instead).
    int show(QWidget* parent, const TWString& text, TWArray<TWString> captions);
    int showStd(QWidget* parent, const std::string& text, std::vector<std::string> captions);

    // A question: the same styled box under a title that names what it asks. escapeIndex is the
    // caption that Escape and the window's close button choose (the cancel or safe choice; -1
    // when there is none and a button must be pressed); Return presses defaultIndex.
    int question(QWidget* parent, const QString& title, const TWString& text, TWArray<TWString> captions,
                 int escapeIndex, int defaultIndex);
    int questionStd(QWidget* parent, const std::string& title, const std::string& text,
                    std::vector<std::string> captions, int escapeIndex, int defaultIndex);

    // An error of image reading or writing: its plain text (lines apart, shown as typed) in the
    // same box as show, with one OK button, over parent.
    void error(QWidget* parent, const QString& text);

    // Installs a hook (empty: real boxes again) and returns the previous one.
    MessageBoxHook setHook(MessageBoxHook hook);

private:
    int showRequest(MessageBoxRequest& request, const TWString& text, const TWArray<TWString>& captions);

    MessageBoxHook hook_;
};

// The boxes of what has no window to hand it an instance: the image-file errors before the window
// exists, and a tool or panel standing alone that was handed none.
MessageBoxes& unownedMessageBoxes();

// The instance handed to an object, or the unowned one while it has been handed none.
MessageBoxes& handedMessageBoxes(MessageBoxes* handed);

// &, <, > and quotes as entities, so a name shows as typed inside a message box's text.
QString htmlEscape(const QString& text);
TWString htmlEscape(const TWString& text);
std::string htmlEscape(const std::string& text);

// Where an image error shows: the boxes and the window the box stands over (null: none).
struct ImageErrorBoxes {
    MessageBoxes* boxes = nullptr;
    QWidget* parent = nullptr;
};

// For setImageFileErrorReporter: callable from any thread; the box is shown on the GUI thread
// (queued from other threads, so a worker never waits for the user), through the error of the
// boxes that target returns there and then (so a window gone in between is never reached).
// Prints the text when no application object exists.
void showImageFileErrorBoxThrough(ImageErrorBoxes (*target)(), const std::string& message);
// The same through unownedMessageBoxes(), over no window: the reporter while no window exists.
void showImageFileErrorBox(const std::string& message);
