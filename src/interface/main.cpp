// The editor: the application object, the program's set-up, the main window and the event loop.

#include "interface/shell/applicationsetup.h"
#include "interface/shell/mainappwindow.h"
#include "interface/shell/messagebox.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <QApplication>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Before any document or panel exists: name, C number locale, look, images, effect
    // prototypes and image codecs.
    prepareApplication();
    // Image errors may be reported from worker threads; the box appears on the GUI thread.
    setImageFileErrorReporter(&showImageFileErrorBox);
    // Temporary folder names draw from rand().
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    int result = 0;
    {
        qtMainAppWindow window;
        window.show();
        result = app.exec();
    }
    setImageFileErrorReporter(nullptr);
    return result;
}
