#include "interface/services/backgroundwork.h"

#include "document/documentreaders.h"
#include "interface/widgets/appidentity.h"
#include "interface/widgets/styles.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr int kShowAfterMs = 500;
constexpr int kPollMs = 40;

const QString kBarStyle =
    QStringLiteral("QProgressBar {border:1px solid #5a5a5a;border-radius:3px;background-color:#3a3a3a;color:#e6e6e6;"
                   "text-align:center;min-height:18px;}"
                   "QProgressBar::chunk {background-color:#4F9CCC;border-radius:2px;}");

std::function<void(WorkProgress&)>& workHookSlot()
{
    static std::function<void(WorkProgress&)> hook;
    return hook;
}

bool& inlineSlot()
{
    static bool on = false;
    return on;
}

std::function<void(WorkProgress&)>& cancelCheckHookSlot()
{
    static std::function<void(WorkProgress&)> hook;
    return hook;
}

// The reader gate while a work runs: what stops readers of the held document waits for the work
// (after the readers installed before it have stopped).
class WorkGate : public DocumentReaders {
public:
    void begin(const Document* held)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
        running_ = true;
        worker_ = std::thread::id();
        if (documentReaders() != this) {
            previous_ = documentReaders();
            setDocumentReaders(this);
        }
    }
    void setWorker(std::thread::id id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker_ = id;
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        ended_.notify_all();
    }
    // On the window's thread once the worker is joined.
    void end()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = nullptr;
        if (documentReaders() == this)
            setDocumentReaders(previous_);
        previous_ = nullptr;
    }
    bool running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }

    void stopReading(const Document& document) override
    {
        DocumentReaders* previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            previous = previous_;
        }
        if (previous)
            previous->stopReading(document);
        std::unique_lock<std::mutex> lock(mutex_);
        if (&document != held_ || std::this_thread::get_id() == worker_)
            return;
        ended_.wait(lock, [&] { return !running_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    const Document* held_ = nullptr;
    bool running_ = false;
    std::thread::id worker_;
    DocumentReaders* previous_ = nullptr;
};

WorkGate& gate()
{
    static WorkGate g;
    return g;
}

bool gRunning = false;  // window's thread only
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> gAfter;

void runAfterCallbacks()
{
    auto pending = std::move(gAfter);
    gAfter.clear();
    for (auto& entry : pending) {
        QObject* context = entry.first.data();
        if (!context)
            continue;
        QTimer::singleShot(0, context, std::move(entry.second));
    }
}

// The messages held by the live HeldImageFileErrors (one at a time; nested ones share).
std::mutex& heldMutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::string>& heldStore()
{
    static std::vector<std::string> store;
    return store;
}
void holdMessage(const std::string& message)
{
    std::lock_guard<std::mutex> lock(heldMutex());
    heldStore().push_back(message);
}

// The progress dialog. Escape and the window's close button cancel work that can stop (as its
// Cancel button does) and do nothing otherwise: Qt's own handling would only hide the dialog,
// leaving the window waiting for the work with nothing shown.
class WorkDialog : public QProgressDialog {
public:
    WorkDialog(const QString& label, QWidget* parent, bool cancellable)
        : QProgressDialog(label, QString(), 0, 0, parent), cancellable_(cancellable)
    {
    }
    void reject() override
    {
        if (cancellable_)
            emit canceled();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        reject();
    }

private:
    bool cancellable_;
};

}  // namespace

namespace {
BackgroundWorkOptions workOn(const char* verb, const QString& fileName)
{
    BackgroundWorkOptions options;
    options.title = QString::fromLatin1(verb) + QStringLiteral("...");
    options.label = QString::fromLatin1(verb) + QLatin1Char(' ') + fileName;
    return options;
}
}  // namespace

BackgroundWorkOptions openingWork(const TWString& path)
{
    BackgroundWorkOptions options = workOn("Opening", QString::fromUtf8(path.fileName().c_str()));
    options.cancellable = true;
    return options;
}

std::function<bool()> WorkProgress::cancelCheck()
{
    return [this] {
        if (const std::function<void(WorkProgress&)>& hook = cancelCheckHookSlot())
            hook(*this);
        return cancelRequested();
    };
}

BackgroundWorkOptions savingWork(const TWString& path)
{
    return workOn("Saving", QString::fromUtf8(path.fileName().c_str()));
}

BackgroundWorkOptions exportingWork(const std::string& fileName)
{
    return workOn("Exporting", QString::fromStdString(fileName));
}

bool runBackgroundWork(QWidget* parent, const BackgroundWorkOptions& options,
                       const std::function<void(WorkProgress&)>& work)
{
    WorkProgress progress;
    QCoreApplication* app = QCoreApplication::instance();
    if (gRunning || inlineSlot() || !app || QThread::currentThread() != app->thread()) {
        if (workHookSlot())
            workHookSlot()(progress);
        work(progress);
        return !progress.cancelRequested();
    }

    // Whatever reads the held document elsewhere (a preview's composition) lets go before the
    // work starts, as before an edit.
    if (options.held)
        stopDocumentReaders(*options.held);
    gRunning = true;
    gate().begin(options.held);

    std::atomic<bool> done{false};
    const std::function<void(WorkProgress&)> hook = workHookSlot();
    std::thread worker([&] {
        gate().setWorker(std::this_thread::get_id());
        if (hook)
            hook(progress);
        work(progress);
        gate().finish();
        done.store(true);
        // Wakes the window's thread from its wait for events.
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    });

    {
        WorkDialog dialog(options.label, parent, options.cancellable);
        dialog.setObjectName(QStringLiteral("progressDialog"));
        // Says what runs; never the application's identifier, which Qt would show by default.
        dialog.setWindowTitle(options.title.isEmpty() ? QString::fromLatin1(APP_PRODUCT_NAME) : options.title);
        // The editor's text buttons whatever the parent: a dialog of a window without the main
        // window's sheet looks the same.
        dialog.setStyleSheet(QStringLiteral("QWidget {font-weight: normal;") + STYLE_WINDOW_BACKGROUND +
                             QStringLiteral("}QLabel {margin:12px;}") + textButtonStyleSheet());
        // The bar's done part in the highlight colour, in a sheet of the bar's own (the parent
        // window's sheet decides a child's otherwise): the base style's bar under the dark sheet
        // looked full while the work had no measure yet.
        auto* bar = new QProgressBar;
        bar->setStyleSheet(kBarStyle);
        dialog.setBar(bar);
        dialog.setRange(0, 0);  // no measure yet
        if (options.cancellable) {
            // Clicked (or Escape, or the close button): the work is told at once and stops at
            // its next check.
            auto* cancel = new QPushButton(QStringLiteral("Cancel"));
            cancel->setObjectName(QStringLiteral("progressCancel"));
            dialog.setCancelButton(cancel);
        } else {
            dialog.setCancelButton(nullptr);
        }
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(kShowAfterMs);
        dialog.setValue(0);  // starts the dialog's own wait before it shows
        QObject::connect(&dialog, &QProgressDialog::canceled, [&progress] { progress.requestCancel(); });

        int64_t shownTotal = 0;
        auto show = [&] {
            const int64_t total = progress.total();
            if (total > 0 && total != shownTotal && total <= INT32_MAX) {
                shownTotal = total;
                dialog.setRange(0, int(total));
            }
            if (shownTotal > 0) {
                const int64_t d = std::min(progress.done(), shownTotal);
                if (d != dialog.value() && (d > 0 || dialog.value() > 0))
                    dialog.setValue(int(d));
            }
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!done.load() && !progress.cancelRequested())
                show();
        });
        poll.start(kPollMs);

        while (!done.load()) {
            QEventLoop::ProcessEventsFlags flags = QEventLoop::WaitForMoreEvents;
            // Input waits until the dialog shows; from then on the dialog takes it (window-modal).
            if (!dialog.isVisible())
                flags |= QEventLoop::ExcludeUserInputEvents;
            QCoreApplication::processEvents(flags);
        }
        poll.stop();
        // A shown dialog ends at what the work did (the whole measure, unless it stopped short).
        if (dialog.isVisible() && !progress.cancelRequested())
            show();
    }
    worker.join();
    gate().end();
    gRunning = false;
    if (!gAfter.empty())
        runAfterCallbacks();
    return !progress.cancelRequested();
}

bool backgroundWorkRunning()
{
    return gRunning;
}

void afterBackgroundWork(QObject* context, std::function<void()> fn)
{
    if (!gRunning) {
        QTimer::singleShot(0, context, std::move(fn));
        return;
    }
    gAfter.emplace_back(QPointer<QObject>(context), std::move(fn));
}

void setBackgroundWorkHook(std::function<void(WorkProgress&)> hook)
{
    workHookSlot() = std::move(hook);
}

void setBackgroundWorkInline(bool on)
{
    inlineSlot() = on;
}

void setCancelCheckHook(std::function<void(WorkProgress&)> hook)
{
    cancelCheckHookSlot() = std::move(hook);
}

HeldImageFileErrors::HeldImageFileErrors() : previous_(imageFileErrorReporter())
{
    {
        std::lock_guard<std::mutex> lock(heldMutex());
        heldStore().clear();
    }
    setImageFileErrorReporter(&holdMessage);
}

HeldImageFileErrors::~HeldImageFileErrors()
{
    setImageFileErrorReporter(previous_);
}

std::vector<std::string> HeldImageFileErrors::messages() const
{
    std::lock_guard<std::mutex> lock(heldMutex());
    return heldStore();
}

void HeldImageFileErrors::replay()
{
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> lock(heldMutex());
        messages.swap(heldStore());
    }
    setImageFileErrorReporter(previous_);
    for (const std::string& message : messages)
        reportImageFileError(message);
    setImageFileErrorReporter(&holdMessage);
}
