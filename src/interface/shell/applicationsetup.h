#pragma once
// What every process that shows our widgets does right after its application object exists: the
// editor, the interface tests and the screenshot program. Also the editor's diagnostics switch.

#include <QString>
#include <QStringList>

class MessageBoxes;
class QWidget;

// Names the application, keeps number text locale-independent (Qt switches the C library to the
// user's locale, which would write decimal commas into every file), applies the dark look, loads
// the drawn images, builds the effect prototypes, registers the image codecs and has the pictures
// controls read for the user read on a worker (readPictureForUser).
void prepareApplication();

// The command-line option that switches diagnostics on (see twdiagnostics.h).
inline constexpr char DIAGNOSTICS_OPTION[] = "--diagnostics";
// The environment variable that does the same when set to anything but "" or "0".
inline constexpr char DIAGNOSTICS_VARIABLE[] = "TILEGROVE_DIAGNOSTICS";

// The source tree the program was built from (its README is the help of a build never
// installed).
QString builtFromSourceFolder();

// Whether the editor's arguments (argv[0] excluded) or its environment ask for diagnostics.
bool diagnosticsRequested(int argc, char** argv);
// The arguments that name files to open: argv[0] and the diagnostics option taken out.
QStringList fileArguments(const QStringList& arguments);

// Qt's own messages (warnings of its platform plug-ins and the like) and qDebug/qWarning lines go
// through the diagnostics reporter, so they reach the terminal only when diagnostics are on. A
// fatal message is always written to standard error before Qt stops the program.
void routeQtMessagesToDiagnostics();

// Installs the image-file error reporter: errors reported from any thread show, on the GUI thread,
// in boxes over window while the window lives, centred on it like every other message of the
// editor; with no window (before it exists, or once it has gone) in the boxes of no window.
void showImageFileErrorsOver(QWidget* window, MessageBoxes* boxes);
