// The document loader on arbitrary input: either a whole archive (first byte 'A') or the text of
// "Document.xml" packed beside one small valid image named image_0.cbiz. A loaded document is
// composed once and saved again; nothing may be written outside the scratch folder.
#include "fuzz_support.h"

#include <filesystem>

#include "core/effectregistry.h"
#include "document/compressedimage.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "tarrowind_std_core/data/twarchive.h"
#include "tarrowind_std_core/data/twfile.h"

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
        Document doc(1000, 1000);
        if (loadDocument(doc, unpack, archive) != DOCUMENT_LOAD_FAILED) {
            IntImage out(16, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            FrameTime t;
            t.frame = doc.frameCount - 1;
            doc.renderFrame(&out, false, t, nullptr);
            makeDirectories(resave);
            writeDocumentFile(doc, resave, dir + "out.tgf", false);
        }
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
