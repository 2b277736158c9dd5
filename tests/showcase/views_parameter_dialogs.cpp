// Views of the parameter dialog and the shortcuts dialog.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>

#include "interface/dialogs/shortcutsdialog.h"
#include "interface/widgets/styles.h"
#include "showcase/showcase.h"
#include "showcase/showcase_scene.h"
#include "tarrowind_std_core/qt/qtmultidatawidget.h"

namespace {

using showcase::backdrop;

// The header's value records its title, the section key its items refer to, and whether it starts
// expanded.
MultiData* header(const char* title, const char* section, bool expanded)
{
    auto* d = new MultiData(title);
    d->value = MultiDataSectionHeader{title, section, expanded};
    return d;
}

// Replaces the item's sections with just this key. The key has to match a header's section, such
// as "image" or "animation".
MultiData* inSection(MultiData* d, const char* section)
{
    d->sections = {section};
    return d;
}

}  // namespace

TG_SHOWCASE_VIEW(parameterDialog, "parameter-dialog")
{
    QWidget* window = backdrop(760, 560);
    // The dialog is started from a timer, so the backdrop is already shown when it comes up.
    QTimer::singleShot(300, window, [window] {
        // The items live as long as the program, as a caller's would for the dialog's run.
        static std::vector<MultiData*> items = {
            header("Image", "image", true),
            inSection((new MultiData("Format"))->setStringArray({"PNG", "TIFF", "JPEG", "Sprite sheet (PNG)"}, 0),
                      "image"),
            inSection((new MultiData("Scale"))->setIntWithLimits(4, 1, 32), "image"),
            inSection((new MultiData("Quality"))->setDoubleWithLimits(92.5), "image"),
            header("Animation", "animation", false),
            inSection((new MultiData("Frames per second"))->setIntWithLimits(12, 1, 60), "animation"),
            inSection((new MultiData("Loops"))->setIntWithLimits(0, 0, 1000), "animation"),
        };
        // A plain string value, shown as text below the sections.
        static MultiData* note = [] {
            auto* d = new MultiData("Note");
            d->value = std::string("Colours are converted to sRGB when the colour management scheme asks for it.");
            return d;
        }();
        static MultiData* reset = [] {
            auto* d = new MultiData("Reset to defaults");
            d->value = MultiDataButton{"Reset to defaults", 0, {}};
            return d;
        }();
        // The statics are copied into a local list, and the note and button are appended to it.
        // The static lists stay unchanged, so later runs do not grow them.
        std::vector<MultiData*> all = items;
        all.push_back(note);
        all.push_back(reset);
        runMultiDataDialog("Export Options", all, window);
    });
    return window;
}

// The export's loop count holding 0, outside its limits: OK is refused and drawn disabled beside
// the enabled Cancel.
TG_SHOWCASE_VIEW(loopCountRefused, "loop-count-refused")
{
    QWidget* window = backdrop(420, 260);
    QTimer::singleShot(300, window, [window] {
        // The item starts at 1 with limits 1 to 10000. The 0 typed below is what falls outside
        // them.
        static MultiData item("Animation Loop Count");
        item.setIntWithLimits(1, 1, 10000);
        // Queued with no delay before the dialog call at 632. When it runs, it looks through the
        // top-level widgets for a dialog and types 0 into that dialog's first line edit.
        QTimer::singleShot(0, window, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top))
                    if (auto* field = dialog->findChild<QLineEdit*>())
                        field->setText("0");
        });
        runMultiDataDialog("Animation Loop Count", {&item}, window);
    });
    return window;
}

TG_SHOWCASE_VIEW(shortcutsDialog, "shortcuts-dialog")
{
    QWidget* window = backdrop(760, 700);
    QTimer::singleShot(300, window, [window] {
        // Both maps are static because the dialog is given pointers to them.
        static std::map<std::string, QAction*> actions;
        static std::map<std::string, QKeySequence> defaults;
        // clang-format off
        const std::pair<const char*, const char*> menu[] = {
            {"New Project...", "Ctrl+N"},      {"Open...", "Ctrl+O"},        {"Save", "Ctrl+S"},
            {"Save As...", "Ctrl+Shift+S"},    {"Export...", "Ctrl+E"},      {"Undo", "Ctrl+Z"},
            {"Redo", "Ctrl+Shift+Z"},          {"Cut", "Ctrl+X"},            {"Copy", "Ctrl+C"},
            {"Paste", "Ctrl+V"},               {"Select All", "Ctrl+A"},     {"Deselect", "Ctrl+D"},
            {"Paint Tool", "B"},               {"Pencil Tool", "P"},         {"Fill Tool", "G"},
            {"Erase Tool", "E"},               {"Shapes Tool", "U"},         {"Curve Tool", "C"},
            {"Zoom In", "Ctrl++"},             {"Zoom Out", "Ctrl+-"},       {"Show Grid", "Ctrl+'"},
            {"Onion Skin", "O"},               {"Play Animation", "Space"},  {"Next Frame", "."},
            {"Previous Frame", ","},           {"Keyboard Shortcuts", ""},   {"Resize Project...", "Ctrl+Alt+I"},
        };
        // clang-format on
        for (const auto& entry : menu) {
            // Each action is parented to the backdrop window.
            auto* action = new QAction(entry.first, window);
            action->setShortcut(QKeySequence(entry.second));
            actions[entry.first] = action;
            // Defaults keep the sequences from the table, so the change to Onion Skin just below
            // leaves its current shortcut different from its default.
            defaults[entry.first] = QKeySequence(entry.second);
        }
        actions["Onion Skin"]->setShortcut(QKeySequence("Ctrl+Shift+O"));  // a user's own choice
        auto* dialog = new qtShortcutsDialog(window, unownedMessageBoxes(), &actions, &defaults);
        // A std::map keeps its keys in sorted order, so the index computed is Pencil Tool's
        // position in that order, 14. The right row is selected only if the list shows commands in
        // the same order.
        dialog->commandList->setCurrentRow(
            static_cast<int>(std::distance(actions.begin(), actions.find("Pencil Tool"))));
        // The dialog is run with exec.
        dialog->exec();
    });
    return window;
}
