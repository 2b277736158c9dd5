/*
 * Tests the file-dialog helpers without showing a dialog. AnswerDialogs installs a hook that
 * stands in for every dialog: it records each request and returns one fixed answer. patternsOf
 * parses a filter back into its patterns. The tests check the filters built from extension lists,
 * and that each helper passes its kind, parent, filter, caption and start path through the hook.
 * They also check that an empty answer comes back empty, how save paths gain an extension, and
 * that non-ASCII paths round-trip as UTF-8.
 */
#include "tarrowind_std_core/qt/qtfiledialogs.h"

#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a filter the way Qt's file dialogs do: the patterns between the last parentheses,
// separated by blanks.
QStringList patternsOf(const QString& filter)
{
    // Group 2 is the text inside the closing parentheses, limited to this character set; a filter
    // without a trailing ")" or with other characters fails to match and yields an empty list.
    static const QRegularExpression re(
        QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
    const QRegularExpressionMatch m = re.match(filter);
    if (!m.hasMatch())
        return {};
    // SkipEmptyParts drops the piece before the leading blank, so "File types ( *.tgf *.pad)"
    // gives {"*.tgf", "*.pad"}.
    return m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Installs an answer for every dialog and records what each was asked.
class AnswerDialogs {
public:
    explicit AnswerDialogs(QString answer)
    {
        // The hook writes into this object, so the object must outlive every helper call made
        // while it is installed; requests pile up in call order.
        previous_ = setFileDialogAnswerHook([this, answer](const FileDialogRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    // Restoring the previous hook keeps one test's answer from reaching the next; nested instances
    // must end in reverse order.
    ~AnswerDialogs() { setFileDialogAnswerHook(previous_); }
    std::vector<FileDialogRequest> requests;

private:
    FileDialogAnswerHook previous_;
};

}  // namespace

TEST(FileDialogs, FilterHoldsOnePatternPerExtension)
{
    struct Case {
        std::vector<std::string> extensions;
        QStringList patterns;
    };
    // clang-format off
    const Case cases[] = {
        {{"tgf", "pad", "jpg"}, {"*.tgf", "*.pad", "*.jpg"}},
        {{"png jpg"}, {"*.png", "*.jpg"}},
        {{"png\tjpeg\ntif", "gif"}, {"*.png", "*.jpeg", "*.tif", "*.gif"}},
        {{"mov"}, {"*.mov"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The cases show that an entry holding blanks, tabs or newlines is split into several
        // patterns.
        const QString filter = fileTypesFilter(c.extensions);
        EXPECT_EQ(patternsOf(filter), c.patterns) << filter.toStdString();
    }
    // The exact text puts a blank before every pattern, including after "(".
    EXPECT_EQ(fileTypesFilter({"tgf", "pad", "jpg"}), QString("File types ( *.tgf *.pad *.jpg)"));
    EXPECT_EQ(singleExtensionFilter("png"), QString("png File (*.png)"));
    EXPECT_EQ(patternsOf(singleExtensionFilter("png")), QStringList{"*.png"});
}

TEST(FileDialogs, EveryDialogGoesThroughTheHookAndCancelGivesEmpty)
{
    QWidget parent;
    AnswerDialogs dialogs{QString()};
    TWArray<TWString> extensions;
    extensions.append("tgf");
    extensions.append("pad");

    // The hook answers with an empty string, which stands for cancel, so every helper returns
    // empty.
    EXPECT_EQ(std::string(openFileDialog(&parent, "Open", "/home/u/", extensions).c_str()), "");
    EXPECT_EQ(std::string(askSaveFileName(&parent, "Save", "/home/u/a.tgf", "tgf").c_str()), "");
    EXPECT_EQ(getOpenFilePath(&parent, "Palette", "/p/", {"png"}), "");
    EXPECT_EQ(getSaveFilePath(&parent, "Save", "/p/x", {"png"}), "");
    EXPECT_EQ(getSaveFilePathWithExtension(&parent, "Record", "/p/clip", "mov"), "");

    // The Open and Save helpers use the "File types" form; askSaveFileName alone uses the
    // single-extension form.
    ASSERT_EQ(dialogs.requests.size(), 5u);
    const FileDialogKind kinds[] = {FileDialogKind::Open, FileDialogKind::Save, FileDialogKind::Open,
                                    FileDialogKind::Save, FileDialogKind::Save};
    const char* filters[] = {"File types ( *.tgf *.pad)", "tgf File (*.tgf)", "File types ( *.png)",
                             "File types ( *.png)", "File types ( *.mov)"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(dialogs.requests[i].kind, kinds[i]) << i;
        EXPECT_EQ(dialogs.requests[i].parent, &parent) << i;
        EXPECT_EQ(dialogs.requests[i].filter, QString(filters[i])) << i;
    }
    EXPECT_EQ(dialogs.requests[1].startPath, QString("/home/u/a.tgf"));
    EXPECT_EQ(dialogs.requests[4].caption, QString("Record"));
}

TEST(FileDialogs, SavePathWithExtensionEndsInTheExtension)
{
    const struct {
        const char* chosen;
        const char* expected;
    } cases[] = {
        {"/v/clip", "/v/clip.mov"},
        {"/v/clip.MOV", "/v/clip.MOV"},
        {"/v/clip.mp4", "/v/clip.mp4.mov"},
        {"/v/clip.mov", "/v/clip.mov"},
    };
    for (const auto& c : cases) {
        AnswerDialogs dialogs{QString::fromUtf8(c.chosen)};
        // "/v/clip.mp4" becomes "/v/clip.mp4.mov", while "/v/clip.MOV" is kept, so the extension
        // test ignores case.
        EXPECT_EQ(getSaveFilePathWithExtension(nullptr, "Record", "/v/", "mov"), c.expected) << c.chosen;
    }
}

TEST(FileDialogs, PathsStayUtf8BothWays)
{
    const std::string folder = "/home/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC/";  // jürgen/日本
    const std::string chosen = folder + "\xF0\x9F\x8E\xA8 & <art>.png";          // 🎨 & <art>.png
    AnswerDialogs dialogs{QString::fromUtf8(chosen.c_str())};
    EXPECT_EQ(getOpenFilePath(nullptr, "Caption \xC3\xA9", folder, {"png"}), chosen);
    // An empty extension list still reaches the hook and returns the answer unchanged.
    EXPECT_EQ(std::string(openFileDialog(nullptr, "c", folder.c_str(), TWArray<TWString>()).c_str()), chosen);
    EXPECT_EQ(std::string(askSaveFileName(nullptr, "c", chosen.c_str(), "png").c_str()), chosen);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[0].startPath, QString::fromUtf8(folder.c_str()));
    EXPECT_EQ(dialogs.requests[0].caption, QString::fromUtf8("Caption \xC3\xA9"));
    // askSaveFileName hands its path to the hook as the start path, byte for byte in UTF-8.
    EXPECT_EQ(dialogs.requests[2].startPath.toUtf8().toStdString(), chosen);
}
