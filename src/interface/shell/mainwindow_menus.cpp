// The six menus of the main window, built from the command table (commands.h): every entry, its
// default shortcut and its checked state come from there; the window keeps the maps the shortcut
// overrides and the shortcuts dialog use.

#include "interface/shell/mainappwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>

#include "tarrowind_std_core/data/twcheck.h"

QAction* qtMainAppWindow::action(CommandId id) const
{
    return commands->action(id);
}

QAction* qtMainAppWindow::action(const std::string& name) const
{
    CommandId id = CommandId::Count;
    if (!commandIdByName(name, &id)) {
        fprintf(stderr, "No command is named \"%s\".\n", name.c_str());
        TW_CHECK(!"a command of that name");
    }
    return commands->action(id);
}

void qtMainAppWindow::runCommand(CommandId id)
{
    action(id)->trigger();
}

void qtMainAppWindow::syncCommandStates()
{
    if (commands)
        commands->syncStates();
}

void qtMainAppWindow::buildMenus()
{
    // Read before the first states are shown: the checked functions report them.
    previewOnTop = preferences.getBool("PreviewWindowOnTop", true, false);
    commands = std::make_unique<CommandActions>(menuBar(), this, CommandContext{this});
    openRecentMenu = commands->menu(CommandGroup::OpenRecent);
    actionsByText = commands->actionsByText();
    defaultShortcuts = commands->defaultShortcuts();

    setColorManagementScheme(preferences.getInt("ColorManagementScheme", defaultColorManagementScheme, false));
    setConvertGifsToSrgb(preferences.getInt("ConvertGifsToSrgbOnExport", 1, false) != 0);
    syncCommandStates();
}

void qtMainAppWindow::setConvertGifsToSrgb(bool on)
{
    preferences.setInt("ConvertGifsToSrgbOnExport", on ? 1 : 0, false);
    syncCommandStates();
}
