/*
 * Builds and asks the questions shown when a file is refused for its size, and reads user-chosen
 * pictures within a budget. largeFileQuestion and slowFileQuestion make the text,
 * askToOpenLargeFile puts it to the user, and allowLargeRead picks the question for whichever
 * document bound was passed before widening that read's budget. readPictureForUser runs
 * loadImageFile on a worker, replays its held messages, and on an over-budget result asks once
 * before reading again within what the picture declared. The picture budget lives in one atomic
 * shared by every caller.
 */
#include "interface/services/largefiles.h"

#include "document/documentfile.h"
#include "interface/services/backgroundwork.h"
#include "interface/widgets/appidentity.h"
#include "interface/widgets/messagebox.h"
#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/graphics/imagefile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

constexpr long long kMiB = 1LL << 20;
constexpr long long kGiB = 1LL << 30;

std::atomic<long long>& pictureBudgetSlot()
{
    // Initialised on first use and atomic, so a budget set by a test is seen by any thread that
    // reads it.
    static std::atomic<long long> bytes{IMAGE_FILE_DECODE_BYTES};
    return bytes;
}

}  // namespace

QString largeFileQuestion(const std::string& fileName, long long neededBytes, long long budgetBytes, bool toShow)
{
    // Rounded up, so 1.5 MiB shows as 2, while the budget below is rounded down.
    const long long needed = neededBytes / kMiB + (neededBytes % kMiB != 0 ? 1 : 0);
    return QStringLiteral("%1 needs about %2 MiB of memory %3, more than %4 lets a file take without "
                          "asking (%5 MiB). Open it anyway?")
        .arg(htmlEscape(QString::fromStdString(fileName)))
        .arg(needed)
        .arg(toShow ? QStringLiteral("to show its canvas") : QStringLiteral("for its images"))
        .arg(QString::fromLatin1(APP_PRODUCT_NAME))
        .arg(budgetBytes / kMiB);
}

QString slowFileQuestion(const std::string& fileName, const DocumentDecodeCount& decoding)
{
    // The pixels in whole MiB below a GiB, else in tenths of a GiB, rounded up.
    const long long bytes = std::max(0LL, decoding.bytes);
    // Bytes under a GiB show in MiB, so 700 MiB reads "700 MiB". At 1.25 GiB the unit is a tenth
    // of a GiB, n is 13 and the text "1.3 GiB"; exactly 2 GiB gives n 20 and "2 GiB".
    const long long unit = bytes < kGiB ? kMiB : kGiB / 10;
    const long long n = bytes / unit + (bytes % unit != 0 ? 1 : 0);
    const QString pixels = unit == kMiB ? QString::number(n) + QStringLiteral(" MiB")
                                        : QString::number(n / 10) +
                                              (n % 10 != 0 ? QLatin1Char('.') + QString::number(n % 10) : QString()) +
                                              QStringLiteral(" GiB");
    const long long images = std::max(0LL, decoding.images);
    return QStringLiteral("%1 has %2 to decode (about %3 of pixels), more than %4 decodes without asking, so "
                          "opening it may take a while. Open it anyway?")
        .arg(htmlEscape(QString::fromStdString(fileName)),
             images == 1 ? QStringLiteral("1 image") : QString::number(images) + QStringLiteral(" images"), pixels,
             QString::fromLatin1(APP_PRODUCT_NAME));
}

bool askToOpenLargeFile(MessageBoxes& boxes, QWidget* parent, const QString& question)
{
    TWArray<TWString> captions;
    captions.append("Cancel");
    captions.append("Open");
    const TWString asked(question.toUtf8().constData());
    // The captions put Cancel at index 0 and Open at index 1, so only a result of 1 opens.
    return boxes.question(parent, QStringLiteral("Large File"), asked, captions, 0, 0) == 1;
}

bool askToOpenLargeFile(MessageBoxes& boxes, QWidget* parent, const std::string& fileName, long long neededBytes,
                        long long budgetBytes, bool toShow)
{
    return askToOpenLargeFile(boxes, parent, largeFileQuestion(fileName, neededBytes, budgetBytes, toShow));
}

bool allowLargeRead(MessageBoxes& boxes, QWidget* parent, const std::string& fileName, DocumentBudgetRead& read)
{
    // Checked in order: the canvas bound first, then memory, and only if neither was passed the
    // decoding work.
    const QString question = read.compositionPassed
                                 ? largeFileQuestion(fileName, read.needed.composition, read.budget.composition, true)
                             : read.memoryPassed ? largeFileQuestion(fileName, read.needed.memory, read.budget.memory)
                                                 : slowFileQuestion(fileName, read.decoding);
    if (!askToOpenLargeFile(boxes, parent, question))
        return false;
    read.budget = allowedBudget(read);
    // The canvas is put first, before the images are counted, and the work of decoding them
    // before anything of them is held: the memory they hold may still ask.
    read.mayAsk = !read.memoryPassed;
    return true;
}

// Only a negative value restores IMAGE_FILE_DECODE_BYTES; 0 is stored as a budget of 0.
void setPictureOpenBudget(long long bytes)
{
    pictureBudgetSlot().store(bytes < 0 ? IMAGE_FILE_DECODE_BYTES : bytes);
}

long long pictureOpenBudget()
{
    return pictureBudgetSlot().load();
}

ChosenPictureRead readPictureForUser(QWidget* parent, MessageBoxes& boxes, const std::string& path, IntImage& out,
                                     const ChosenPictureWork& then)
{
    const TWString file(path.c_str());
    int64_t needs = 0;
    ImageReadOptions options;
    options.memoryBytes = pictureOpenBudget();
    // The reader writes the size it declares into needs, which the question and the second read
    // use.
    options.overBudgetBytes = &needs;
    while (true) {
        IntImage image;
        ImageReadResult result = ImageReadResult::Failed;
        bool worked = true;
        // The reader's boxes show here, on the window's thread, once the read is over.
        HeldImageFileErrors held;
        const bool finished = runBackgroundWork(parent, openingWork(file), [&](WorkProgress& progress) {
            // Copied each time so every run gets the cancel check of its own progress object.
            ImageReadOptions read = options;
            read.cancelled = progress.cancelCheck();
            result = loadImageFile(path, image, read);
            // then runs only on a successful read; its false result makes the whole read fail.
            if (result == ImageReadResult::Read && then)
                worked = then(image, read.cancelled);
        });
        // A cancelled run returns before replay, so the reader's messages are never shown.
        if (!finished || result == ImageReadResult::Cancelled)
            return ChosenPictureRead::Cancelled;
        held.replay();
        if (result == ImageReadResult::OverBudget) {
            if (!askToOpenLargeFile(boxes, parent, file.fileName().c_str(), needs, options.memoryBytes))
                return ChosenPictureRead::Cancelled;
            // Allowed once: a picture that still does not fit fails like any other.
            options.memoryBytes = needs + IMAGE_FILE_ALLOWED_HEADROOM;
            options.overBudgetBytes = nullptr;
            continue;
        }
        if (result != ImageReadResult::Read || !worked)
            return ChosenPictureRead::Failed;
        // out changes only here, so a failed or cancelled read leaves it as it was.
        out = std::move(image);
        return ChosenPictureRead::Read;
    }
}
