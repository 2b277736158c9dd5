#pragma once
// Shared by the save, open, project and window-event tests: scripted file dialogs, a scripted
// size dialog, fixtures written by ImageMagick, and small document helpers.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "interface/dialogs/sizedialog.h"
#include "interface/shell/mainwindow_fixture.h"
#include "interface/shell/mainwindow_support.h"
#include "interface/shell/tempfolders.h"
#include "interface/widgets/qtimagebutton.h"
#include "tarrowind_std_core/qt/qtfiledialogs.h"

namespace filetest {

// Every file dialog pops the next scripted path ("" cancels) and is recorded; a dialog without a
// script cancels.
class FileDialogs
{
public:
    explicit FileDialogs(std::vector<QString> answers = {}) : answers_(answers.begin(), answers.end())
    {
        previous_ = setFileDialogAnswerHook([this](const FileDialogRequest& r) {
            requests.push_back(r);
            if (answers_.empty())
                return QString();
            const QString a = answers_.front();
            answers_.pop_front();
            return a;
        });
    }
    ~FileDialogs() { setFileDialogAnswerHook(previous_); }
    void answer(const QString& path) { answers_.push_back(path); }
    std::vector<FileDialogRequest> requests;

private:
    std::deque<QString> answers_;
    FileDialogAnswerHook previous_;
};

// Answers the next size dialogs: each entry sets the fields it names (empty leaves them) and
// accepts, or rejects. What each dialog offered is recorded.
struct SizeAnswer {
    QString width, height, ratio;
    bool accept = true;
};
struct SizeOffer {
    QString width, height, ratio;
    int mode = -1;
};
class SizeDialogs
{
public:
    explicit SizeDialogs(std::vector<SizeAnswer> answers) : answers_(answers.begin(), answers.end())
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    std::vector<SizeOffer> offers;

private:
    void poll()
    {
        auto* d = dynamic_cast<qtSizeDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        offers.push_back({d->widthEdit->text(), d->heightEdit->text(),
                          d->ratioEdit ? d->ratioEdit->text() : QString(), d->mode});
        if (answers_.empty()) {
            d->reject();
            return;
        }
        const SizeAnswer a = answers_.front();
        answers_.pop_front();
        if (!a.accept) {
            d->reject();
            return;
        }
        // The fields take exactly the scripted values (the dialog's own corrections as the user
        // types are its tests' business).
        for (QLineEdit* e : {d->widthEdit, d->heightEdit, d->ratioEdit})
            if (e)
                e->blockSignals(true);
        if (!a.width.isEmpty())
            d->widthEdit->setText(a.width);
        if (!a.height.isEmpty())
            d->heightEdit->setText(a.height);
        if (!a.ratio.isEmpty() && d->ratioEdit)
            d->ratioEdit->setText(a.ratio);
        for (QLineEdit* e : {d->widthEdit, d->heightEdit, d->ratioEdit})
            if (e)
                e->blockSignals(false);
        d->accept();
    }
    std::deque<SizeAnswer> answers_;
    QTimer timer_;
};

// Runs ImageMagick's convert (an independent writer of the image fixtures).
inline void convert(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), args), 0) << args.join(' ').toStdString();
}

inline TWString twPath(const QString& s)
{
    return TWString(s.toUtf8().constData());
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first pixel layer's image at a frame.
inline IntImage* layerImage(DocumentLayer* layer, int frame = 0)
{
    auto* bitmap = dynamic_cast<FrameImageDataBitmap*>(layer->imageAt(frame));
    return bitmap ? bitmap->image : nullptr;
}

// Writes doc to path through a temporary folder of the program's own.
inline bool writeDocument(Document& doc, const QString& path)
{
    const TWString temp = makeTempDirectory();
    const bool ok = writeDocumentFile(doc, temp.c_str(), path.toUtf8().constData(), false);
    removeDirectoryRecursively(temp);
    return ok;
}

inline QStringList recentFiles(qtMainAppWindow* w)
{
    const TWArray<TWString> list = w->preferences.getStringArray("RecentLoadedFiles", TWArray<TWString>());
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << QString::fromUtf8(list.at(i)->c_str());
    return out;
}

}  // namespace filetest
