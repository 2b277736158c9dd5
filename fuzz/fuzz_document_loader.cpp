// The document loader on arbitrary input: either a whole archive (first byte 'A') or the text of
// "Document.xml" packed beside one small valid image named image_0.cbiz. A loaded document is
// composed once and saved again, and loaded again on one thread to the same result and picture;
// nothing may be written outside the scratch folder.
#include "fuzz_support.h"

#include <filesystem>

#include "core/effectregistry.h"
#include "document/compressedimage.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/data/twparallel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        buildEffectPrototypes();
        return true;
    }();
    (void)ready;
    const std::string& dir = fuzzScratch();
    const std::string archive = dir + "in.tgf";
    const std::string source = dir + "source/";
    const std::string unpack = dir + "unpack/";
    const std::string resave = dir + "resave/";
    if (size > 0 && data[0] == 'A') {
        fuzzWriteFile(archive, data + 1, size - 1);
    } else {
        makeDirectories(source);
        fuzzWriteFile(source + "Document.xml", data, size);
        IntImage image(4, 3, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        image.fill(ColorRGBAd{0.5, 0.25, 1.0, 1.0}, false);
        saveImageCbiz(source, "image_0", image);
        packFolderArchive(source, archive);
        removePath(source);
    }
    makeDirectories(unpack);
    {
        // The images are decoded ahead on the pool, which never decides an outcome: a load on one
        // thread gives the same result and the same picture.
        int results[2] = {0, 0};
        IntImage pictures[2];
        for (int pass = 0; pass < 2; ++pass) {
            setParallelThreadCount(pass == 0 ? 0 : 1);
            removePath(unpack);
            makeDirectories(unpack);
            Document doc(1000, 1000);
            results[pass] = loadDocument(doc, unpack, archive);
            if (results[pass] == DOCUMENT_LOAD_FAILED)
                continue;
            IntImage& out = pictures[pass];
            out.init(16, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            out.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
            FrameTime t;
            t.frame = doc.frameCount - 1;
            doc.renderFrame(&out, false, t, nullptr);
            if (pass == 0) {
                makeDirectories(resave);
                writeDocumentFile(doc, resave, dir + "out.tgf", false);
            }
        }
        setParallelThreadCount(0);
        if (results[0] != results[1])
            std::abort();
        if (results[0] != DOCUMENT_LOAD_FAILED &&
            std::memcmp(pictures[0].data8(), pictures[1].data8(), pictures[0].byteCount()) != 0)
            std::abort();
    }
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != "in.tgf" && name != "unpack" && name != "resave" && name != "out.tgf")
            std::abort();  // written outside the scratch folders
    }
    fuzzCheckContained();
    removePath(unpack);
    removePath(resave);
    return 0;
}
