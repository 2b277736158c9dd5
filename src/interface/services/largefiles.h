#pragma once
// Files that need more memory than the editor lets a file take without asking. A small hostile
// file cannot be told by its bytes from a genuine large picture or a document made in the editor,
// so a file refused only for what its headers declare (never a damaged one, nor one beyond a hard
// limit) is put to the user, who may have it read again within what it declares. Pictures the
// user brings in are read here, on a worker behind the opening dialog with Cancel.

#include "interface/widgets/chosenpicture.h"

#include <QString>

#include <string>

class MessageBoxes;
class QWidget;
struct DocumentBudgetRead;
struct DocumentDecodeCount;

// "<fileName> needs about <N> MiB of memory for its images, more than Tilegrove lets a file take
// without asking (<B> MiB). Open it anyway?": N is neededBytes rounded up to whole MiB, B the
// budget rounded down; "to show its canvas" instead of "for its images" when toShow.
QString largeFileQuestion(const std::string& fileName, long long neededBytes, long long budgetBytes,
                          bool toShow = false);
// "<fileName> has <N> images to decode (about <P> of pixels), more than Tilegrove decodes without
// asking, so opening it may take a while. Open it anyway?": N every use of an image, P their
// pixels at full size in 8-bit RGBA, rounded up to a whole MiB, or to a tenth of a GiB from a GiB
// on. The work bound weighs these by how fast each kind decodes, a figure no user could check, so
// the question names what the file holds.
QString slowFileQuestion(const std::string& fileName, const DocumentDecodeCount& decoding);
// Asks a question in the editor's question box over parent, with Cancel (the default, and what
// Escape and the close button choose) and Open. True for Open.
bool askToOpenLargeFile(MessageBoxes& boxes, QWidget* parent, const QString& question);
// largeFileQuestion asked.
bool askToOpenLargeFile(MessageBoxes& boxes, QWidget* parent, const std::string& fileName, long long neededBytes,
                        long long budgetBytes, bool toShow = false);
// The same for a document or preset whose read gave the over-budget result, about the bound it
// passed: what showing its canvas needs, else the memory its open holds against the memory
// budget, else the work of decoding its images (slowFileQuestion). Open gives read the budget
// the file needs for the next read, where a bound not asked about yet may still ask (the
// memory, reached last, asks no more); false for Cancel.
bool allowLargeRead(MessageBoxes& boxes, QWidget* parent, const std::string& fileName, DocumentBudgetRead& read);

// The budget of one picture the user brings in: IMAGE_FILE_DECODE_BYTES. Tests set a smaller one
// for every picture from now on; a negative one restores it.
void setPictureOpenBudget(long long bytes);
long long pictureOpenBudget();

// Reads the picture at path for the user (the ChosenPictureReader start-up installs): on a worker
// behind the opening dialog (Cancel), within pictureOpenBudget(), the reader's failures shown in
// its boxes once it is done. A picture refused only for its size asks; Open reads it again within
// what it needs, Cancel ends as a cancelled read does. then runs on the worker after the read.
ChosenPictureRead readPictureForUser(QWidget* parent, MessageBoxes& boxes, const std::string& path, IntImage& out,
                                     const ChosenPictureWork& then = {});
