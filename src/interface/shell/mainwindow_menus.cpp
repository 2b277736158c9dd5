// The six menus of the main window, built from the command table (commands.h): every entry, its
// default shortcut and its checked state come from there; the window keeps the maps the shortcut
// overrides and the shortcuts dialog use.

#include "interface/shell/mainappwindow.h"
#include "interface/shell/mainappwindow_p.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstdio>

#include "tarrowind_std_core/data/twcheck.h"

QAction* qtMainAppWindow::action(CommandId id) const
{
    return d->commands->action(id);
}

QAction* qtMainAppWindow::action(const std::string& name) const
{
    CommandId id = CommandId::Count;
    if (!commandIdByName(name, &id)) {
        fprintf(stderr, "No command is named \"%s\".\n", name.c_str());
        TW_CHECK(!"a command of that name");
    }
    return d->commands->action(id);
}

void qtMainAppWindow::runCommand(CommandId id)
{
    action(id)->trigger();
}

void qtMainAppWindow::syncCommandStates()
{
    if (d->commands)
        d->commands->syncStates();
}

void qtMainAppWindow::buildMenus()
{
    d->commands = std::make_unique<CommandActions>(menuBar(), this, CommandContext{this});
    d->openRecentMenu = d->commands->menu(CommandGroup::OpenRecent);
    d->actionsByText = d->commands->actionsByText();
    d->defaultShortcuts = d->commands->defaultShortcuts();

    setColorManagementScheme(d->preferences.getInt("ColorManagementScheme", d->defaultColorManagementScheme, false));
    setConvertGifsToSrgb(d->preferences.getInt("ConvertGifsToSrgbOnExport", 1, false) != 0);
    syncCommandStates();
}

void qtMainAppWindow::setConvertGifsToSrgb(bool on)
{
    d->preferences.setInt("ConvertGifsToSrgbOnExport", on ? 1 : 0, false);
    syncCommandStates();
}
