// Writes the sample document (tests/data/sample_document.h) to the path given.
#include <cstdio>
#include <string>

#include "data/sample_document.h"
#include "document/documentfile.h"

// Exits with 2 for a wrong argument count, 1 when the scratch folder or the write fails, and 0 on
// success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.tgf\n", argv[0]);
        return 2;
    }
    docfile::Scratch scratch;
    if (!scratch.dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    Document doc(12, 10);
    sample::buildSampleDocument(doc);
    // The write goes through a "save" folder inside the scratch directory.
    if (!writeDocumentFile(doc, scratch.folder("save"), argv[1], false)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
