#pragma once
// Long work of the window (saving, opening, exporting) on a worker thread, so the window keeps
// painting and its timers keep running while files are read and written.
//
// runBackgroundWork returns when the work has finished, like the synchronous call it replaces;
// meanwhile the window's event loop turns. Input waits until the progress dialog shows (after
// half a second of work), and then reaches only that dialog, which is window-modal: no edit can
// start from the user. The document the work reads is held at the document layer's reader gate:
// anything else that begins to change it (or deletes it) meanwhile waits there until the work is
// done, so the work never sees a half-made change and the change is not lost.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Document;
class QObject;
class TWString;
class QWidget;

// What the work reports and what it is told; shared between the worker and the window's thread.
class WorkProgress {
public:
    // total 0: no measure (the dialog shows a busy bar).
    void setTotal(int64_t total) { total_.store(total); }
    void advance(int64_t by = 1) { done_.fetch_add(by); }
    // Starts the measure again (work that begins anew, e.g. a save tried in a second place).
    void restart(int64_t total)
    {
        done_.store(0);
        total_.store(total);
    }
    int64_t total() const { return total_.load(); }
    int64_t done() const { return done_.load(); }
    // Set when the user cancels; work that can stop checks it between steps.
    bool cancelRequested() const { return cancel_.load(); }
    const std::atomic<bool>* cancelFlag() const { return &cancel_; }
    void requestCancel() { cancel_.store(true); }
    // The check handed to a reader (ImageReadOptions::cancelled, a document read's): whether to
    // stop now. Safe from any thread, several at once; valid while this object lives.
    std::function<bool()> cancelCheck();

private:
    std::atomic<int64_t> total_{0};
    std::atomic<int64_t> done_{0};
    std::atomic<bool> cancel_{false};
};

struct BackgroundWorkOptions {
    QString title;                   // the progress dialog's title: what it does ("Saving...")
    QString label;                   // the progress dialog's text
    bool cancellable = false;        // a cancel button: only for work that stops without damage
    const Document* held = nullptr;  // the document the work reads (null: none)
};

// The options of reading the file at path: "Opening..." over "Opening <its name>", with Cancel
// (a read stops at its next check and nothing of it is kept).
BackgroundWorkOptions openingWork(const TWString& path);
// Writing a document to path: "Saving..." over "Saving <its name>".
BackgroundWorkOptions savingWork(const TWString& path);
// Writing an export to the file named fileName: "Exporting..." over "Exporting <fileName>".
BackgroundWorkOptions exportingWork(const std::string& fileName);

// Runs work on a worker thread and waits for it with the event loop turning (see above); the
// dialog's parent is parent. True unless the user cancelled. Work started while another runs,
// or without an application object, runs on the calling thread.
bool runBackgroundWork(QWidget* parent, const BackgroundWorkOptions& options,
                       const std::function<void(WorkProgress&)>& work);

// Whether a background work is running (the window's close waits for it).
bool backgroundWorkRunning();
// Calls fn on the window's thread once the running work has ended and its caller has returned to
// the event loop; at once when none runs. context bounds fn's life as for QTimer::singleShot.
void afterBackgroundWork(QObject* context, std::function<void()> fn);

// ---- for tests and measurement ----
// Runs on the worker thread just before each work (null: none).
void setBackgroundWorkHook(std::function<void(WorkProgress&)> hook);
// Every work runs on the calling thread (the synchronous path), when on.
void setBackgroundWorkInline(bool on);
// Runs on the reading thread each time a reader asks cancelCheck() whether to stop, before the
// answer is taken (null: none); set it while no work runs. A test holds a read there to cancel it
// at a known step.
void setCancelCheckHook(std::function<void(WorkProgress&)> hook);

// Gathers what image reading and writing report while it lives, from any thread, instead of
// showing it; replay() then hands each message, in order, to the reporter that was installed
// before (on the calling thread, so boxes show before the caller goes on).
class HeldImageFileErrors {
public:
    HeldImageFileErrors();
    ~HeldImageFileErrors();
    HeldImageFileErrors(const HeldImageFileErrors&) = delete;
    HeldImageFileErrors& operator=(const HeldImageFileErrors&) = delete;
    std::vector<std::string> messages() const;
    // Hands the messages on and forgets them.
    void replay();

private:
    void (*previous_)(const std::string&) = nullptr;
};
