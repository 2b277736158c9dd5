// Checks the files of the journey "new" from outside the editor: the saved document through our
// own loader, and the exported frames as independent decoders (ImageMagick, ffmpeg) read them,
// against the document's own composition.
//
//   tg_e2e_check_new document DOC.tgf
//       two layers, three frames, the outline on the new (top) layer, the cores of the strokes in
//       the paint colour: two on the first layer's first frame, one on the new layer's last frame
//       only (its other frames are blank keys).
//   tg_e2e_check_new render DOC.tgf FRAME OUT.pam
//       the composed frame at pixel size, as the export renders it, for ImageMagick to compare.
//   tg_e2e_check_new frames DOC.tgf RAW WIDTH HEIGHT LOOPS TOLERANCE (all|deep)
//       RAW holds the decoded frames (8-bit RGBA, WIDTH x HEIGHT each): their number must be the
//       animation's frame count times LOOPS, and each must show its document frame. "all": every
//       pixel within TOLERANCE of the composed frame (alpha included). "deep": the pixels inside
//       the strokes (a stroke pixel whose eight neighbours are stroke pixels too) within
//       TOLERANCE of the paint colour, for lossy video.
// Exit code 0 when every check holds; the failures are printed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/effectregistry.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/framerecord.h"
#include "document/imageeffect.h"
#include "tarrowind_std_core/graphics/intimage.h"

namespace {

const int kPaint[3] = {255, 208, 0};
int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::cout << "FAIL: " << what << "\n";
    }
}

struct Loaded {
    std::unique_ptr<Document> doc;
    std::string folder;
    ~Loaded()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

bool loadInto(Loaded& out, const std::string& path)
{
    char folder[] = "/tmp/tg-e2e-check-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    out.folder = folder;
    out.doc = std::make_unique<Document>(1, 1);
    const int result = loadDocument(*out.doc, out.folder + "/", path);
    if (result != DOCUMENT_LOAD_OK) {
        std::cout << "FAIL: " << path << " does not load (result " << result << ")\n";
        return false;
    }
    return true;
}

// A straight RGBA picture of 8 bits.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Picture pictureOf(const IntImage& image)
{
    Picture p;
    p.width = image.getWidth();
    p.height = image.getHeight();
    p.rgba.resize(size_t(p.width) * size_t(p.height) * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            image.getPixel8(x, y, &p.rgba[(size_t(y) * size_t(p.width) + size_t(x)) * 4]);
    return p;
}

bool isPaint(const uint8_t* px)
{
    return px[0] == kPaint[0] && px[1] == kPaint[1] && px[2] == kPaint[2] && px[3] == 255;
}

// The connected areas (8-neighbourhood) of visible pixels, each with the number of its core
// pixels (every pixel within `radius` visible too) and how many of those are the paint colour.
struct Area {
    int pixels = 0;
    int core = 0;
    int corePaint = 0;
};

std::vector<Area> areasOf(const Picture& p, int radius)
{
    auto visible = [&](int x, int y) { return x >= 0 && y >= 0 && x < p.width && y < p.height && p.at(x, y)[3] > 0; };
    std::vector<int> label(size_t(p.width) * size_t(p.height), -1);
    std::vector<Area> areas;
    for (int y0 = 0; y0 < p.height; ++y0) {
        for (int x0 = 0; x0 < p.width; ++x0) {
            if (!visible(x0, y0) || label[size_t(y0) * size_t(p.width) + size_t(x0)] >= 0)
                continue;
            const int id = int(areas.size());
            areas.push_back({});
            std::vector<std::pair<int, int>> stack{{x0, y0}};
            label[size_t(y0) * size_t(p.width) + size_t(x0)] = id;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                Area& a = areas[size_t(id)];
                ++a.pixels;
                bool inner = true;
                for (int dy = -radius; dy <= radius && inner; ++dy)
                    for (int dx = -radius; dx <= radius && inner; ++dx)
                        inner = visible(x + dx, y + dy);
                if (inner) {
                    ++a.core;
                    a.corePaint += isPaint(p.at(x, y)) ? 1 : 0;
                }
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (!visible(nx, ny))
                            continue;
                        int& l = label[size_t(ny) * size_t(p.width) + size_t(nx)];
                        if (l < 0) {
                            l = id;
                            stack.push_back({nx, ny});
                        }
                    }
                }
            }
        }
    }
    return areas;
}

// The image a layer shows at a frame (its image key at or before it), or an empty picture.
Picture layerPicture(DocumentLayer* layer, int frame)
{
    FrameRecord* key = layer->imageKeyFrame(frame);
    auto* bitmap = key ? dynamic_cast<FrameImageDataBitmap*>(key->image) : nullptr;
    if (!bitmap || !bitmap->hasContent())
        return {};
    if (!bitmap->expand() || !bitmap->image)
        return {};
    return pictureOf(*bitmap->image);
}

// The strokes of one layer frame: the areas big enough to have a core, each core all paint.
int strokesIn(const std::string& where, DocumentLayer* layer, int frame, int radius)
{
    const Picture p = layerPicture(layer, frame);
    int strokes = 0;
    for (const Area& a : areasOf(p, radius)) {
        if (a.core == 0)
            continue;  // a speck at an end of a stroke
        ++strokes;
        std::cout << where << ": stroke of " << a.pixels << " pixels, core " << a.core << ", in the paint colour "
                  << a.corePaint << "\n";
        check(a.corePaint == a.core, where + ": a stroke's core is not all in the paint colour");
    }
    return strokes;
}

int checkDocument(const std::string& path)
{
    Loaded l;
    if (!loadInto(l, path))
        return 1;
    Document& doc = *l.doc;
    TWArray<DocumentLayer*> layers = doc.allLayers(false);
    std::cout << "document " << doc.width << "x" << doc.height << ", pixel size " << doc.pixWidth << "x"
              << doc.pixHeight << ", " << layers.count() << " layers, " << doc.frameCount << " frames at "
              << doc.framesPerSecond << " per second\n";
    check(layers.count() == 2 && doc.master.children.count() == 2, "two layers expected");
    check(doc.frameCount == 3, "three frames expected");
    if (layers.count() != 2 || doc.frameCount != 3)
        return 1;
    // Index 0 is the topmost: the layer added in the journey.
    DocumentLayer* added = *doc.master.children.at(0);
    DocumentLayer* first = *doc.master.children.at(1);
    for (DocumentLayer* layer : {first, added}) {
        std::cout << "layer \"" << layer->name.c_str() << "\" effects:";
        for (int i = 0; i < layer->effects.count(); ++i)
            std::cout << " " << (*layer->effects.at(i))->displayName();
        std::cout << "\n";
    }
    check(added->effects.count() == 1 && std::string((*added->effects.at(0))->displayName()) == "Outline" &&
              (*added->effects.at(0))->enabled,
          "the added layer should carry one enabled outline");
    check(first->effects.count() == 0, "the first layer should carry no effect");

    // Each pixel of the picture is a square of layer pixels; a core lies a little inside it.
    const int scale = doc.pixWidth > 0 ? doc.width / doc.pixWidth : 1;
    const int radius = std::max(1, scale / 3);
    check(strokesIn("first layer, frame 1", first, 0, radius) >= 2,
          "the pencil and the paint stroke expected on the first layer");
    check(strokesIn("added layer, frame 3", added, 2, radius) >= 1,
          "a stroke expected on the added layer's last frame");
    for (int f : {0, 1}) {
        const Picture p = layerPicture(added, f);
        check(areasOf(p, radius).empty(), "the added layer's frame " + std::to_string(f + 1) + " should stay blank");
    }
    return failures ? 1 : 0;
}

Picture renderAt(Document& doc, int frame)
{
    IntImage target;
    target.init(std::max(1, doc.pixWidth), std::max(1, doc.pixHeight), IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    doc.renderFrame(&target, true, FrameTime{frame, float(frame) / doc.framesPerSecond}, &doc.master);
    return pictureOf(target);
}

int writeRender(const std::string& path, int frame, const std::string& out)
{
    Loaded l;
    if (!loadInto(l, path))
        return 1;
    if (frame < 0 || frame >= l.doc->frameCount) {
        std::cout << "FAIL: no frame " << frame << "\n";
        return 1;
    }
    const Picture p = renderAt(*l.doc, frame);
    std::ofstream f(out, std::ios::binary);
    f << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    f.write(reinterpret_cast<const char*>(p.rgba.data()), std::streamsize(p.rgba.size()));
    return f.good() ? 0 : 1;
}

int checkFrames(const std::string& path, const std::string& raw, int width, int height, int loops, int tolerance,
                bool all)
{
    Loaded l;
    if (!loadInto(l, path))
        return 1;
    Document& doc = *l.doc;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = size_t(width) * size_t(height) * 4;
    const std::vector<int> order = doc.animationFrameOrder();
    const size_t expected = order.size() * size_t(loops);
    std::cout << raw << ": " << bytes.size() / frameBytes << " frames of " << width << "x" << height << "\n";
    check(frameBytes > 0 && bytes.size() % frameBytes == 0, "the decoded data is not whole frames");
    check(bytes.size() == expected * frameBytes, "expected " + std::to_string(expected) + " frames");
    if (failures)
        return 1;

    const int pw = std::max(1, doc.pixWidth), ph = std::max(1, doc.pixHeight);
    for (size_t k = 0; k < expected; ++k) {
        const int frame = order[k % order.size()];
        const Picture want = renderAt(doc, frame);
        Picture got;
        got.width = width;
        got.height = height;
        got.rgba.assign(bytes.begin() + long(k * frameBytes), bytes.begin() + long((k + 1) * frameBytes));
        int checked = 0, wrong = 0, worst = 0;
        // Each picture pixel covers a block of the decoded frame: its centre is compared.
        for (int y = 0; y < ph; ++y) {
            for (int x = 0; x < pw; ++x) {
                const uint8_t* w = want.at(x, y);
                bool deep = isPaint(w);
                for (int dy = -1; dy <= 1 && deep; ++dy)
                    for (int dx = -1; dx <= 1 && deep; ++dx)
                        deep = x + dx >= 0 && y + dy >= 0 && x + dx < pw && y + dy < ph &&
                               isPaint(want.at(x + dx, y + dy));
                if (!all && !deep)
                    continue;
                const uint8_t* g = got.at(int((x + 0.5) * width / pw), int((y + 0.5) * height / ph));
                int diff = 0;
                if (all) {
                    diff = std::abs(int(g[3]) - int(w[3]));
                    if (w[3] > 0)
                        for (int c = 0; c < 3; ++c)
                            diff = std::max(diff, std::abs(int(g[c]) - int(w[c])));
                } else {
                    for (int c = 0; c < 3; ++c)
                        diff = std::max(diff, std::abs(int(g[c]) - kPaint[c]));
                }
                ++checked;
                worst = std::max(worst, diff);
                wrong += diff > tolerance ? 1 : 0;
            }
        }
        std::cout << "frame " << k + 1 << " (document frame " << frame + 1 << "): " << checked
                  << (all ? " pixels" : " stroke pixels") << " compared, largest difference " << worst << "\n";
        check(checked > 0, "frame " + std::to_string(k + 1) + ": nothing to compare");
        check(wrong == 0, "frame " + std::to_string(k + 1) + ": " + std::to_string(wrong) +
                              " pixels off by more than " + std::to_string(tolerance));
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    buildEffectPrototypes();
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 2 && a[0] == "document")
        return checkDocument(a[1]);
    if (a.size() == 4 && a[0] == "render")
        return writeRender(a[1], std::atoi(a[2].c_str()), a[3]);
    if (a.size() == 8 && a[0] == "frames" && (a[7] == "all" || a[7] == "deep"))
        return checkFrames(a[1], a[2], std::atoi(a[3].c_str()), std::atoi(a[4].c_str()), std::atoi(a[5].c_str()),
                           std::atoi(a[6].c_str()), a[7] == "all");
    std::cerr << "usage: tg_e2e_check_new document DOC | render DOC FRAME OUT.pam |"
                 " frames DOC RAW WIDTH HEIGHT LOOPS TOLERANCE all|deep\n";
    return 2;
}
