#include "interface/widgets/messagebox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

#include "interface/widgets/appidentity.h"
#include "support/ui_harness.h"
#include "tarrowind_std_core/graphics/imagefile.h"

namespace {
TWArray<TWString> captions(std::initializer_list<const char*> list)
{
    TWArray<TWString> out;
    for (const char* c : list)
        out.append(TWString(c));
    return out;
}

// Runs f on the open modal box once it is up.
void whenBoxOpens(std::function<void(QMessageBox*)> f)
{
    QTimer::singleShot(0, [f] {
        QMessageBox* box = nullptr;
        uitest::waitFor([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->isVisible();
        });
        ASSERT_NE(box, nullptr);
        f(box);
    });
}

QPushButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}
}  // namespace

TEST(MessageBox, HookSeesParentTextTitleAndCaptions)
{
    QWidget parent;
    MessageBoxes mb;
    uitest::ScriptedMessageBoxes boxes(mb, {0, 2, 1});
    EXPECT_EQ(mb.show(&parent, "Done", {}), 0);
    EXPECT_EQ(mb.show(nullptr, "Save?", captions({"Cancel", "Don't save", "Save"})), 2);
    EXPECT_EQ(mb.showStd(&parent,
                         "Gr\xc3\xb6\xc3\x9f"
                         "e?",
                         {"No", "Ja \xe2\x9c\x93"}),
              1);
    ASSERT_EQ(boxes.requests().size(), 3u);
    const MessageBoxRequest& first = boxes.requests()[0];
    EXPECT_EQ(first.parent, &parent);
    EXPECT_EQ(first.title, QString::fromLatin1(APP_PRODUCT_NAME));
    EXPECT_EQ(first.text, "Done");
    EXPECT_EQ(first.captions.size(), 1);  // the default OK
    EXPECT_EQ(boxes.requests()[1].captions, QStringList({"Cancel", "Don't save", "Save"}));
    EXPECT_EQ(boxes.requests()[2].text, QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                          "e?"));
    EXPECT_EQ(boxes.requests()[2].captions.last(), QString::fromUtf8("Ja \xe2\x9c\x93"));
    // A plain box: one button is both the Escape and the Return button; with more, neither.
    EXPECT_EQ(first.escapeIndex, 0);
    EXPECT_EQ(first.defaultIndex, 0);
    EXPECT_EQ(boxes.requests()[1].escapeIndex, -1);
    EXPECT_EQ(boxes.requests()[1].defaultIndex, -1);
}

// A question carries its own title and its Escape and Return buttons to the box.
TEST(MessageBox, QuestionsNameTheirTitleEscapeAndDefault)
{
    MessageBoxes mb;
    uitest::ScriptedMessageBoxes boxes(mb, {1, 0});
    EXPECT_EQ(mb.question(nullptr, "Save Changes", "Save?", captions({"Cancel", "Don't save", "Save"}), 0, 2), 1);
    EXPECT_EQ(mb.questionStd(nullptr, "New", "News", {"OK", "Later"}, 1, 0), 0);
    ASSERT_EQ(boxes.requests().size(), 2u);
    EXPECT_EQ(boxes.requests()[0].title, "Save Changes");
    EXPECT_EQ(boxes.requests()[0].escapeIndex, 0);
    EXPECT_EQ(boxes.requests()[0].defaultIndex, 2);
    EXPECT_EQ(boxes.requests()[1].title, "New");
    EXPECT_EQ(boxes.requests()[1].escapeIndex, 1);
    EXPECT_EQ(boxes.requests()[1].defaultIndex, 0);
    EXPECT_EQ(boxes.requests()[1].captions, QStringList({"OK", "Later"}));
}

// Each instance answers through its own hook: two windows' boxes never meet, a scripted scope
// puts back the hook it found, and the free forwarders reach only the unowned instance.
TEST(MessageBox, HooksBelongToTheirInstance)
{
    MessageBoxes a;
    MessageBoxes b;
    int bAnswers = 0;
    b.setHook([&](const MessageBoxRequest&) { return ++bAnswers; });
    {
        uitest::ScriptedMessageBoxes scriptedA(a, {2});
        uitest::ScriptedMessageBoxes scriptedUnowned(unownedMessageBoxes(), {1});
        EXPECT_EQ(b.showStd(nullptr, "to b", {"x", "y"}), 1);
        EXPECT_EQ(a.showStd(nullptr, "to a", {"x", "y", "z"}), 2);
        EXPECT_EQ(handedMessageBoxes(nullptr).showStd(nullptr, "to nobody's", {"x", "y"}), 1);
        ASSERT_EQ(scriptedA.requests().size(), 1u);
        EXPECT_EQ(scriptedA.requests()[0].text, "to a");
        ASSERT_EQ(scriptedUnowned.requests().size(), 1u);
        EXPECT_EQ(scriptedUnowned.requests()[0].text, "to nobody's");
    }
    EXPECT_EQ(bAnswers, 1);
    // a had no hook before its script: it would show real boxes again.
    EXPECT_FALSE(static_cast<bool>(a.setHook(nullptr)));
    EXPECT_TRUE(static_cast<bool>(b.setHook(nullptr)));
}

TEST(MessageBox, EscapingHelperForNames)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"plain.tgf", "plain.tgf"},
                 {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
                 {"a&b \"q\"", "a&amp;b &quot;q&quot;"},
                 {"\xc3\xa9t\xc3\xa9 <1>", "\xc3\xa9t\xc3\xa9 &lt;1&gt;"}};
    for (const auto& c : cases) {
        EXPECT_EQ(htmlEscape(std::string(c.in)), c.out);
        EXPECT_STREQ(htmlEscape(TWString(c.in)).c_str(), c.out);
        EXPECT_EQ(htmlEscape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

// A real box: the index comes from the pressed button; with one button Escape presses it.
TEST(MessageBox, RealBoxSingleButtonEscapeGivesZero)
{
    uitest::RealMessageBoxes real(unownedMessageBoxes());
    QString title, label, sheet;
    Qt::TextFormat format = Qt::AutoText;
    whenBoxOpens([&](QMessageBox* box) {
        title = box->windowTitle();
        sheet = box->styleSheet();
        if (auto* l = box->findChild<QLabel*>("qt_msgbox_label")) {
            label = l->text();
            format = l->textFormat();
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(unownedMessageBoxes().show(nullptr, "A <b>bold</b> word", {}), 0);
    EXPECT_EQ(title, "Tilegrove");
    EXPECT_EQ(label, "<p align='center'>A <b>bold</b> word</p>");
    EXPECT_EQ(format, Qt::RichText);
    EXPECT_TRUE(sheet.startsWith("QWidget {font-weight: normal;background-color:#303030;}QLabel {margin:20px;}"))
        << sheet.toStdString();
}

// With three buttons neither Escape nor closing the window ends the box; the third button gives 2.
TEST(MessageBox, RealBoxThreeButtonsIgnoresEscapeAndClose)
{
    uitest::RealMessageBoxes real(unownedMessageBoxes());
    bool stillOpen = false;
    whenBoxOpens([&](QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        QTest::qWait(30);
        stillOpen = box->isVisible();
        QPushButton* save = buttonWithText(box, "Save");
        ASSERT_NE(save, nullptr);
        save->click();
    });
    EXPECT_EQ(unownedMessageBoxes().show(nullptr, "Save?", captions({"Cancel", "Don't save", "Save"})), 2);
    EXPECT_TRUE(stillOpen);

    whenBoxOpens([&](QMessageBox* box) { buttonWithText(box, "Cancel")->click(); });
    EXPECT_EQ(unownedMessageBoxes().showStd(nullptr, "Save?", {"Cancel", "Don't save", "Save"}), 0);
}

// The image-file reporter may be called on a worker thread: the box appears on the GUI thread.
TEST(MessageBox, ImageErrorFromAWorkerShowsOnTheGuiThread)
{
    std::vector<std::pair<MessageBoxRequest, QThread*>> seen;
    MessageBoxHook previous = unownedMessageBoxes().setHook([&](const MessageBoxRequest& r) {
        seen.push_back({r, QThread::currentThread()});
        return 0;
    });
    setImageFileErrorReporter(&showImageFileErrorBox);
    QThread* worker = QThread::create([] { reportImageFileError("Cannot read <file> 003"); });
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_TRUE(seen.empty()) << "shown before the GUI thread ran";
    EXPECT_TRUE(uitest::waitFor([&] { return !seen.empty(); }));
    // On the GUI thread itself the box is shown at once.
    reportImageFileError("second");
    setImageFileErrorReporter([](const std::string& m) { uitest::imageFileErrors().push_back(m); });
    unownedMessageBoxes().setHook(previous);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].second, QApplication::instance()->thread());
    EXPECT_EQ(seen[0].first.title, QString::fromLatin1(APP_PRODUCT_NAME));
    EXPECT_EQ(seen[0].first.text, "Cannot read &lt;file&gt; 003");
    EXPECT_EQ(seen[0].first.parent, nullptr);
    EXPECT_EQ(seen[0].first.captions.size(), 1);
    EXPECT_EQ(seen[1].first.text, "second");
}

namespace {
ImageErrorBoxes chosen;
ImageErrorBoxes theChosenBoxes()
{
    return chosen;
}
}  // namespace

// The boxes an image error is shown through, and the window it stands over, are chosen when it
// shows on the GUI thread, not when a worker reports it: a window gone in between is never reached.
TEST(MessageBox, ImageErrorGoesToTheBoxesChosenWhenItShows)
{
    QWidget window;
    MessageBoxes first;
    MessageBoxes second;
    uitest::ScriptedMessageBoxes firstBoxes(first);
    uitest::ScriptedMessageBoxes secondBoxes(second, {0, 0});
    chosen = {&first, nullptr};
    std::thread worker([] { showImageFileErrorBoxThrough(&theChosenBoxes, "Cannot read 004"); });
    worker.join();
    chosen = {&second, &window};
    EXPECT_TRUE(uitest::waitFor([&] { return !secondBoxes.requests().empty(); }));
    // On the GUI thread the box shows at once, through the boxes chosen now.
    showImageFileErrorBoxThrough(&theChosenBoxes, "Cannot read 005\n\"a&b.png\" is damaged.");
    chosen = {};
    EXPECT_TRUE(firstBoxes.requests().empty());
    ASSERT_EQ(secondBoxes.requests().size(), 2u);
    for (const MessageBoxRequest& r : secondBoxes.requests()) {
        EXPECT_EQ(r.title, QString::fromLatin1(APP_PRODUCT_NAME));
        EXPECT_EQ(r.parent, &window);
        EXPECT_EQ(r.captions.size(), 1);
    }
    EXPECT_EQ(secondBoxes.requests()[0].text, "Cannot read 004");
    // Plain text: markup characters shown as typed, lines apart.
    EXPECT_EQ(secondBoxes.requests()[1].text, "Cannot read 005<br>\"a&amp;b.png\" is damaged.");
}

// An image error is the editor's own box: titled with the product name, its text as typed, and
// centred on the window it stands over.
TEST(MessageBox, RealErrorBoxIsTheStyledBoxCentredOnItsWindow)
{
    QWidget window;
    window.setGeometry(40, 60, 900, 700);
    window.show();
    uitest::RealMessageBoxes real(unownedMessageBoxes());
    QString title, label, sheet;
    QWidget* parent = nullptr;
    QPoint centre;
    whenBoxOpens([&](QMessageBox* box) {
        title = box->windowTitle();
        sheet = box->styleSheet();
        parent = box->parentWidget();
        centre = box->frameGeometry().center();
        if (auto* l = box->findChild<QLabel*>("qt_msgbox_label"))
            label = l->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    unownedMessageBoxes().error(&window, "<b>not bold</b>\nsecond line");
    EXPECT_EQ(title, "Tilegrove");
    EXPECT_EQ(label, "<p align='center'>&lt;b&gt;not bold&lt;/b&gt;<br>second line</p>");
    EXPECT_TRUE(sheet.startsWith("QWidget {font-weight: normal;background-color:#303030;}QLabel {margin:20px;}"))
        << sheet.toStdString();
    EXPECT_EQ(parent, &window);
    const QPoint windowCentre = window.frameGeometry().center();
    EXPECT_LE((centre - windowCentre).manhattanLength(), 4)
        << centre.x() << "," << centre.y() << " against " << windowCentre.x() << "," << windowCentre.y();
}
