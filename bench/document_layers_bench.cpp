// Saving and loading documents of many small layers: 1,250 to 10,000 layers, side by side under
// the master but for one in eight, the only child of the layer before it. Two kinds: pixel layers
// (a 16 x 16 image over two frames each: two image files per layer) and vector layers (no files:
// the work on the layer tree alone). The cost per layer must not grow with the layer count: the
// counters print each size's time per layer as a ratio to that of the smallest document of its
// kind, measured in the same run (1.0 is linear; quadratic work shows as 8 at 10,000 layers).

// The engine's headers come before Qt's, whose "slots" macro would clash with a member name.
#include "document/document.h"
#include "document/documentfile.h"
#include "document/layertree.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/intimage.h"

#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSmallest = 1250;

IntImage sprite(int n)
{
    IntImage img(16, 16, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    for (int y = 2; y < 14; ++y)
        for (int x = 2 + (n % 3); x < 14; ++x) {
            uint8_t* p = img.data8() + img.sampleIndex(x, y);
            p[0] = uint8_t(n * 37 + x);
            p[1] = uint8_t(n * 11 + y);
            p[2] = uint8_t(x * y);
            p[3] = 255;
        }
    return img;
}

void buildDocument(Document& doc, int layers, bool vector)
{
    doc.frameCount = 2;
    for (int i = 0; i < layers; ++i) {
        DocumentLayer* layer = nullptr;
        if (vector) {
            layer = new DocumentLayer(new FrameImageDataVector(), "Shape");
        } else {
            layer = new DocumentLayer(new FrameImageDataBitmap(sprite(i)), "Layer");
            layer->appendImageFrame(new FrameImageDataBitmap(sprite(i + 1)));
        }
        const int top = doc.master.children.count();
        if (i % 8 == 1)
            doc.insertLayer(layer, (std::to_string(top - 1) + " 0").c_str());
        else
            doc.insertLayer(layer, std::to_string(top).c_str());
    }
}

struct Sizes {
    QTemporaryDir dir;
    std::map<std::pair<int, bool>, std::string> files;

    const std::string& file(int layers, bool vector)
    {
        auto found = files.find({layers, vector});
        if (found != files.end())
            return found->second;
        Document doc(64, 64);
        buildDocument(doc, layers, vector);
        const std::string name = (vector ? "vector" : "pixel") + std::to_string(layers);
        const std::string path = dir.path().toStdString() + "/" + name + ".tgf";
        const std::string folder = dir.path().toStdString() + "/make" + name + "/";
        makeDirectories(folder);
        writeDocumentFile(doc, folder, path, false);
        removePath(folder);
        return files[{layers, vector}] = path;
    }
};

Sizes& sizes()
{
    static Sizes s;
    return s;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Loads and saves each size of one kind in every round, and reports per size the median time and
// its time per layer over that of the smallest size.
void BM_LayersLoadAndSave(benchmark::State& state)
{
    const bool vector = state.range(0) != 0;
    const std::vector<int> counts = {kSmallest, 2500, 5000, 10000};
    std::map<int, std::vector<double>> load, save;
    const std::string root = sizes().dir.path().toStdString();
    bool ok = true;
    int n = 0;
    for (auto _ : state) {
        for (int count : counts) {
            const std::string& path = sizes().file(count, vector);
            const std::string loadFolder = root + "/load" + std::to_string(n) + "/";
            const std::string saveFolder = root + "/save" + std::to_string(n++) + "/";
            makeDirectories(loadFolder);
            makeDirectories(saveFolder);
            Document doc(1000, 1000);
            auto t0 = std::chrono::steady_clock::now();
            ok = loadDocument(doc, loadFolder, path) == DOCUMENT_LOAD_OK && ok;
            load[count].push_back(msSince(t0));
            ok = doc.allLayers(false).count() == count && ok;
            t0 = std::chrono::steady_clock::now();
            ok = writeDocumentFile(doc, saveFolder, root + "/again.tgf", false) && ok;
            save[count].push_back(msSince(t0));
            state.PauseTiming();
            removePath(loadFolder);
            removePath(saveFolder);
            state.ResumeTiming();
        }
    }
    if (!ok)
        state.SkipWithError("a load or save failed");
    const double loadAnchor = median(load[kSmallest]) / kSmallest;
    const double saveAnchor = median(save[kSmallest]) / kSmallest;
    for (int count : counts) {
        const std::string k = std::to_string(count);
        state.counters["load_ms_" + k] = median(load[count]);
        state.counters["save_ms_" + k] = median(save[count]);
        state.counters["load_per_layer_ratio_" + k] = median(load[count]) / count / loadAnchor;
        state.counters["save_per_layer_ratio_" + k] = median(save[count]) / count / saveAnchor;
    }
    recordLoad(state);
}

}  // namespace

// Argument 0: pixel layers; 1: vector layers.
BENCHMARK(BM_LayersLoadAndSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

TG_BENCHMARK_MAIN();
