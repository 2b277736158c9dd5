// Hostile files of every kind the editor opens, each opened in a child process through the path
// the editor takes for that kind (the loaders the interface calls, then one composition of the
// first frame at the document's pixel size and one at its HD size, each with a display copy as the
// canvas keeps), with the wall time and the child's peak memory. Release build:
//   build/bench/hostile_open_bench [case-name-substring ...] [--keep folder]
// The files are made deterministically around each stated bound (just below and just above it)
// and with the tricks that step around bounds: sharing, padding, repetition, hidden scans,
// overlapping strips, zstd frames of short matches, huge canvases with few pixels, effects of
// extreme parameters on small canvases. A child past 4 GiB or 60 s is stopped. A file under 4 MB
// that takes over 2 s or 1 GiB is flagged: "ESCAPE" for a hostile file, "slow"/"large" for a
// genuine one (a genuine heavy document may compose slowly).

#include "bench_support.h"
#include "support/picture_files.h"
#include "document/compressed_raw_support.h"

#include "core/effectregistry.h"
#include "document/compressedimage.h"
#include "document/document.h"
#include "document/documentfile.h"
#include "document/documentlayer.h"
#include "document/effectxml.h"
#include "document/layertree.h"
#include "document/framerecord.h"
#include "document/layereffectsfile.h"
#include "document/palette.h"
#include "document/svgimport.h"
#include "interface/services/exportplan.h"
#include "interface/services/preferencesstore.h"
#include "interface/shell/documentfiles.h"
#include "media/gifencoder.h"
#include "media/gifreader.h"
#include "media/imagecodec.h"
#include "tarrowind_std_core/data/twfile.h"
#include "tarrowind_std_core/graphics/imagefile.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace picture_files;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// ---- bytes ----

std::string readFile(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string repeat(const std::string& s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string num(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.6f", v);
    return b;
}

// The generator's scratch folder (the codecs write files).
std::string gScratch;

// ---- images ----

std::string cbizFilled(int w, int h, uint32_t rgba)
{
    CbizCodec codec;
    const uint8_t px[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)};
    std::string error;
    const std::string name = codec.saveFilled(gScratch, "filled", w, h, px, &error);
    return readFile(gScratch + name);
}

std::string cbizOf(const IntImage& image)
{
    const std::string name = saveImageCbiz(gScratch, "image", image);
    return readFile(gScratch + name);
}

// A raw image of w x h (header) followed by `raw` as its pixel bytes, compressed as one zstd frame
// that states the content size it really holds.
std::string cbizOfRaw(int w, int h, const std::string& pixels, int level)
{
    uint8_t header[CBI_HEADER_BYTES];
    writeCbiHeaderBytes(w, h, header);
    const std::string raw = std::string(reinterpret_cast<const char*>(header), sizeof header) + pixels;
    std::string out(ZSTD_compressBound(raw.size()), '\0');
    const size_t n = ZSTD_compress(&out[0], out.size(), raw.data(), raw.size(), level);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

std::string cbiRaw(int w, int h, size_t pixelBytes)
{
    uint8_t header[CBI_HEADER_BYTES];
    writeCbiHeaderBytes(w, h, header);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + std::string(pixelBytes, '\x7f');
}

// An RGB PNG of w x h whose pixel (x, y) has the samples colour gives (8 or 16 bits), each row
// stored with the Sub filter, so that ramps and repeated colours compress to almost nothing.
std::string pngOfPixels(uint32_t w, uint32_t h, int depth,
                        const std::function<void(uint32_t x, uint32_t y, uint16_t* rgb)>& colour)
{
    const size_t bytesPerPixel = size_t(depth / 8) * 3;
    const size_t stride = size_t(w) * bytesPerPixel + 1;
    QByteArray raw(int(stride * h), '\0');
    std::vector<uint8_t> row(stride - 1);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint16_t rgb[3];
            colour(x, y, rgb);
            for (int c = 0; c < 3; ++c) {
                if (depth == 16) {
                    row[x * 6 + size_t(c) * 2] = uint8_t(rgb[c] >> 8);
                    row[x * 6 + size_t(c) * 2 + 1] = uint8_t(rgb[c]);
                } else {
                    row[x * 3 + size_t(c)] = uint8_t(rgb[c]);
                }
            }
        }
        char* out = raw.data() + y * stride;
        out[0] = 1;  // Sub: each byte less the byte one pixel before
        for (size_t i = 0; i < row.size(); ++i)
            out[1 + i] = char(uint8_t(row[i] - (i >= bytesPerPixel ? row[i - bytesPerPixel] : 0)));
    }
    return pngFile(w, h, depth, 2, zlibOf(raw));
}

// A PNG whose every row is `row` (filter byte included); interlaced (Adam7), every pass's rows of
// its own width and all zero (filter 0) instead.
std::string png(uint32_t w, uint32_t h, int depth, int colourType, const QByteArray& row, int interlace = 0,
                const std::string& extra = "")
{
    if (!interlace)
        return pngOfRows(w, h, depth, colourType, row, extra);
    QByteArray raw;
    raw.reserve(int(std::min<size_t>(size_t(row.size()) * h * 2, size_t(INT_MAX / 2))));
    const int xs[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    const int ys[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    const int bpp = (colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1) * depth;
    for (int p = 0; p < 7; ++p) {
        const long long pw = w > uint32_t(xs[p]) ? (w - xs[p] + dx[p] - 1) / dx[p] : 0;
        const long long ph = h > uint32_t(ys[p]) ? (h - ys[p] + dy[p] - 1) / dy[p] : 0;
        if (pw == 0 || ph == 0)
            continue;
        const QByteArray prow(int((pw * bpp + 7) / 8 + 1), '\0');
        for (long long y = 0; y < ph; ++y)
            raw.append(prow);
    }
    return pngFile(w, h, depth, colourType, zlibOf(raw), extra, interlace);
}

QImage flatImage(int w, int h, QImage::Format format, QRgb colour)
{
    QImage img(w, h, format);
    img.fill(colour);
    return img;
}

QImage rampImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 255, y & 255, (x + y) & 255);
    }
    return img;
}

// A JPEG's frame header sides rewritten (SOF0..SOF2), the data left as it is.
std::string jpegResized(std::string file, int w, int h)
{
    for (size_t p = 2; p + 9 < file.size();) {
        if (uint8_t(file[p]) != 0xFF) {
            ++p;
            continue;
        }
        const uint8_t m = uint8_t(file[p + 1]);
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
            file[p + 5] = char(h >> 8), file[p + 6] = char(h & 255);
            file[p + 7] = char(w >> 8), file[p + 8] = char(w & 255);
            return file;
        }
        const int len = (uint8_t(file[p + 2]) << 8) | uint8_t(file[p + 3]);
        p += 2 + size_t(len);
    }
    return file;
}

// 8-bit RGB deflate tiles of side `tile`, every tile pointing at one block.
std::string sharedTileTiff(uint32_t w, uint32_t h, uint32_t tile)
{
    const std::string block = zlibOf(QByteArray(int(tile * tile * 3), '\x30'));
    const uint32_t tiles = ((w + tile - 1) / tile) * ((h + tile - 1) / tile);
    const uint32_t bitsAt = 8 + uint32_t(block.size());
    const uint32_t offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * tiles, ifdAt = countsAt + 4 * tiles;
    std::string out = "II" + le16(42) + le32(ifdAt) + block + le16(8) + le16(8) + le16(8);
    for (uint32_t s = 0; s < tiles; ++s)
        out += le32(8);
    for (uint32_t s = 0; s < tiles; ++s)
        out += le32(uint32_t(block.size()));
    const uint32_t e[][4] = {
        {256, 4, 1, w},           {257, 4, 1, h}, {258, 3, 3, bitsAt}, {259, 3, 1, 8},    {262, 3, 1, 2},
        {277, 3, 1, 3},           {284, 3, 1, 1}, {322, 4, 1, tile},   {323, 4, 1, tile}, {324, 4, tiles, offsetsAt},
        {325, 4, tiles, countsAt}};
    out += le16(11);
    for (const auto& x : e)
        out += le16(x[0]) + le16(x[1]) + le32(x[2]) + (x[1] == 3 && x[2] == 1 ? le16(x[3]) + le16(0) : le32(x[3]));
    return out + le32(0);
}

// GIF: a logical screen of sw x sh with a two-colour table, then `frames` frames of fw x fh at
// (0, 0) whose data is one pixel of index 1 (three-bit codes: clear, 1, end) followed by `pad`
// bytes of sub-blocks the decoder never needs, each frame with a graphic control of `delay`.
std::string gif(int sw, int sh, int frames, int fw, int fh, size_t pad, int delay = 4)
{
    std::string out = "GIF89a" + le16(uint32_t(sw)) + le16(uint32_t(sh)) + char(0x80) + char(0) + char(0) +
                      std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    std::string padding;
    for (size_t left = pad; left > 0;) {
        const size_t n = std::min<size_t>(left, 255);
        padding += char(n) + std::string(n, '\0');
        left -= n;
    }
    for (int i = 0; i < frames; ++i) {
        out += std::string("\x21\xF9\x04\x00", 4) + le16(uint32_t(delay)) + std::string("\x00\x00", 2);
        out += "," + le16(0) + le16(0) + le16(uint32_t(fw)) + le16(uint32_t(fh)) + char(0) + char(2);
        out += std::string("\x02\x4C\x01", 3) + padding + std::string(1, '\0');
    }
    return out + ";";
}

// A GIF of `frames` full w x h frames of real LZW data (the editor's own encoder, colours
// alternating), the second frame's block repeated.
std::string gifRepeated(int w, int h, int frames)
{
    const std::string path = gScratch + "frames.gif";
    GifEncoder encoder;
    std::vector<uint8_t> a(size_t(w) * h * 4), b(a.size());
    for (size_t i = 0; i < a.size(); i += 4) {
        a[i] = 200, a[i + 3] = 255;
        b[i + 2] = 200, b[i + 3] = 255;
    }
    encoder.begin(path.c_str(), unsigned(w), unsigned(h), 4);
    encoder.addFrame(a.data(), unsigned(w), unsigned(h), 4);
    encoder.addFrame(b.data(), unsigned(w), unsigned(h), 4);
    encoder.end();
    const std::string bytes = readFile(path);
    const size_t last = bytes.rfind("\x21\xF9\x04");
    const std::string block = bytes.substr(last, bytes.size() - 1 - last);
    return bytes.substr(0, bytes.size() - 1) + repeat(block, size_t(std::max(0, frames - 2))) + ";";
}

// ---- archives and document text ----

std::string record(const std::string& name, const std::string& data)
{
    return "FILE" + le32(uint32_t(name.size())) + name + le32(uint32_t(data.size())) + data;
}

using Files = std::vector<std::pair<std::string, std::string>>;

std::string archive(const Files& files)
{
    std::string out;
    for (const auto& f : files)
        out += record(f.first, f.second);
    return out;
}

std::string dims(int w, int h, int pw, int ph, int frames = 1)
{
    return "<dimensions width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" pixwidth=\"" +
           std::to_string(pw) + "\" pixheight=\"" + std::to_string(ph) + "\" framecount=\"" + std::to_string(frames) +
           "\" framespersecond=\"12\"></dimensions>";
}

struct Layer {
    std::string path = "0";
    std::string type = "bitmap";
    std::string file;   // first image
    std::string attrs;  // more attributes
    std::string effects;
    std::string frames;  // frame elements after frame 0
    bool perFrame = false;
};

std::string layerXml(const Layer& l)
{
    std::string s = "<layer name=\"L\" path=\"" + l.path + "\" type=\"" + l.type + "\"";
    if (!l.file.empty())
        s += " file=\"" + l.file + "\"";
    s += " " + l.attrs + ">" + l.effects + "<keyframes perframeimages=\"" + (l.perFrame ? "1" : "0") +
         "\"><frame index=\"0\"></frame>" + l.frames + "</keyframes></layer>";
    return s;
}

std::string documentXml(const std::string& dimensions, const std::string& layers)
{
    return "<document version=\"5\">" + dimensions + layers +
           "<layer name=\"Master\" path=\"Master\" type=\"master\"></layer></document>";
}

std::string tgf(const std::string& xml, Files images = {})
{
    images.insert(images.begin(), {"Document.xml", xml});
    return archive(images);
}

std::string scaled(double sx, double sy, double ox = 0, double oy = 0)
{
    return "scalex=\"" + num(sx) + "\" scaley=\"" + num(sy) + "\" offsetx=\"" + num(ox) + "\" offsety=\"" + num(oy) +
           "\"";
}

// The default element of every effect class, for parameter sweeps.
std::vector<std::pair<int, std::string>> effectDefaults()
{
    std::vector<std::pair<int, std::string>> out;
    TWArray<ImageEffect*>* all = buildEffectPrototypes();
    for (int i = 0; i < all->count(); ++i) {
        XmlDocument xml;
        XmlElement* root = xml.addChild("x", "");
        int counter = 0;
        writeEffectElement(**all->at(i), *root, &counter, gScratch, "image_", "");
        const std::string path = gScratch + "effect.xml";
        xml.save(path);
        std::string text = readFile(path);
        const size_t a = text.find("<effect"), b = text.rfind("</effect>");
        if (a == std::string::npos || b == std::string::npos)
            continue;
        text = text.substr(a, b + 9 - a);
        const size_t en = text.find("enabled=\"0\"");
        if (en != std::string::npos)
            text.replace(en, 11, "enabled=\"1\"");
        out.push_back({(*all->at(i))->typeId(), text});
    }
    return out;
}

// The effect element with the value of its child named `name` set to `value` (the "value"
// attribute, or x and y of a point).
std::string withValue(std::string effect, const std::string& name, const std::string& value)
{
    const size_t at = effect.find("name=\"" + name + "\"");
    if (at == std::string::npos)
        return effect;
    const size_t end = effect.find('>', at);
    for (const char* key : {" value=\"", " x=\"", " y=\""}) {
        const size_t v = effect.find(key, at);
        if (v == std::string::npos || v > end)
            continue;
        const size_t q = effect.find('"', v + std::strlen(key));
        effect.replace(v + std::strlen(key), q - v - std::strlen(key), value);
    }
    return effect;
}

std::string effectOf(int type, const std::vector<std::pair<std::string, std::string>>& values = {})
{
    static const std::vector<std::pair<int, std::string>> defaults = effectDefaults();
    for (const auto& d : defaults)
        if (d.first == type) {
            std::string e = d.second;
            for (const auto& v : values)
                e = withValue(e, v.first, v.second);
            return e;
        }
    return "";
}

// A document of w x h (pixel size the same) with one w x h layer holding a 16 x 16 opaque square
// and the effects, in `layers` layers.
std::string effectDocument(int w, int h, const std::string& effects, int layers = 1, int pw = 0, int ph = 0)
{
    IntImage img(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
    img.fill(ColorRGBAd{0, 0, 0, 0}, false);
    const int s = std::min(16, std::min(w, h));
    for (int y = (h - s) / 2; y < (h - s) / 2 + s; ++y)
        for (int x = (w - s) / 2; x < (w - s) / 2 + s; ++x) {
            uint8_t* p = img.data8() + img.sampleIndex(x, y);
            p[0] = uint8_t(x * 13), p[1] = uint8_t(y * 7), p[2] = 90, p[3] = 255;
        }
    std::string xml;
    for (int i = 0; i < layers; ++i) {
        Layer l;
        l.path = std::to_string(i);
        l.file = "image_0.cbiz";
        l.effects = effects;
        xml += layerXml(l);
    }
    return tgf(documentXml(dims(w, h, pw ? pw : w, ph ? ph : h), xml), {{"image_0.cbiz", cbizOf(img)}});
}

std::string presetOf(const std::string& effects, Files images = {})
{
    images.insert(images.begin(),
                  {"Document.xml", "<document version=\"5\"><layereffects>" + effects + "</layereffects></document>"});
    return archive(images);
}

// ---- SVG ----

std::string svgDoc(const std::string& attrs, const std::string& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" " + attrs + ">" + body + "</svg>";
}

// ---- documents: images made by reading, and many small images ----

using AddCase = std::function<void(const char*, const std::string&, const char*, bool, std::function<std::string()>)>;

// The side of the largest square image of which `images` stored copies fit the work a document
// may declare (each a raw image and a file of its own).
int sideForStoredImages(long long images)
{
    const long long each = documentImageBudget().work / images - DOCUMENT_IMAGE_FILE_WORK - CBI_HEADER_BYTES;
    int side = int(std::sqrt(double(std::max(0LL, each / 4))));
    while (4LL * (side + 1) * (side + 1) <= each)
        ++side;
    while (side > 0 && 4LL * side * side > each)
        --side;
    return side;
}

// A square image with two opaque pixels at opposite corners: its crop is the whole image.
std::string cornersImage(int side)
{
    return rawsupport::compressedDots(side, side, rawsupport::Dots{{{0, 0}, {side - 1, side - 1}}});
}

// One layer with its own image per frame, stored with its first frame only, beside a layer of
// `frames` frames: reading pads it to their count. older: the frames come from top-level frame
// elements of an older file instead.
std::string paddedPerFrameDocument(int side, int frames, bool older)
{
    Layer p;
    p.file = "image_0.cbiz";
    p.perFrame = true;
    std::string xml = layerXml(p);
    std::string legacy;
    if (older) {
        legacy = repeat("<frame></frame>", size_t(frames));
    } else {
        Layer v;
        v.path = "1";
        v.type = "vector";
        for (int f = 1; f < frames; ++f)
            v.frames += "<frame index=\"" + std::to_string(f) + "\"></frame>";
        xml += layerXml(v);
    }
    std::string doc = documentXml(dims(256, 256, 64, 64, frames), xml);
    doc.insert(doc.rfind("</document>"), legacy);
    return tgf(doc, {{"image_0.cbiz", cornersImage(side)}});
}

// 256 layers of 1024 x 768 with 6 frames, each a small disc at a place of its own, and a glow on
// every layer, as the editor saves it; png: the same images as PNG files named by the tree.
std::string smallDiscsDocument(bool png)
{
    constexpr int kLayers = 256, kFrames = 6, kW = 1024, kH = 768, kR = 14;
    std::string xml;
    Files files;
    for (int l = 0; l < kLayers; ++l) {
        Layer layer;
        layer.path = std::to_string(l);
        layer.effects = effectOf(19, {{"radius", "12"}});
        for (int f = 0; f < kFrames; ++f) {
            QImage disc(kW, kH, QImage::Format_RGBA8888);
            disc.fill(Qt::transparent);
            const int cx = 40 + (l * 97 + f * 31) % (kW - 80), cy = 40 + (l * 53 + f * 17) % (kH - 80);
            for (int y = cy - kR; y <= cy + kR; ++y)
                for (int x = cx - kR; x <= cx + kR; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= kR * kR)
                        disc.setPixel(x, y, qRgba(255, 200 - l % 64, 40 + f * 30, 255));
            const std::string name = "image_" + std::to_string(l * kFrames + f) + (png ? ".png" : ".cbiz");
            std::string bytes;
            if (png) {
                QByteArray data;
                QBuffer buffer(&data);
                buffer.open(QIODevice::WriteOnly);
                disc.save(&buffer, "PNG");
                bytes = data.toStdString();
            } else {
                IntImage image(kW, kH, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                for (int y = 0; y < kH; ++y)
                    std::memcpy(image.data8() + image.sampleIndex(0, y), disc.constScanLine(y), size_t(kW) * 4);
                bytes = cbizOf(image);
            }
            files.push_back({name, bytes});
            if (f == 0)
                layer.file = name;
            else
                layer.frames +=
                    "<frame index=\"" + std::to_string(f) + "\" keyimage=\"1\" imagefile=\"" + name + "\"></frame>";
        }
        xml += layerXml(layer);
    }
    const std::string made = tgf(documentXml(dims(kW, kH, kW / 4, kH / 4, kFrames), xml), files);
    if (png)
        return made;
    // Read and saved again by the editor's own reader and writer, whatever it costs to open.
    const std::string source = gScratch + "discs.tgf", saved = gScratch + "discs_saved.tgf";
    writeFile(source, made);
    setDocumentImageBudget(DOCUMENT_MAX_IMAGE_BYTES, LLONG_MAX / 4);
    Document doc(1000, 1000);
    const std::string readFolder = gScratch + "read/", saveFolder = gScratch + "save/";
    mkdir(readFolder.c_str(), 0700);
    mkdir(saveFolder.c_str(), 0700);
    const int read = loadDocument(doc, readFolder, source);
    setDocumentImageBudget(-1, -1);
    if (read != DOCUMENT_LOAD_OK || !writeDocumentFile(doc, saveFolder, saved, false))
        return std::string();
    return readFile(saved);
}

void addPaddingAndManyImagesCases(const AddCase& add)
{
    // A per-frame image layer padded to the document's length: each padded frame is an empty
    // image of the layer's size, stored whole when saved.
    for (int frames : {200, 1000})
        for (int above : {0, 1}) {
            const int side = sideForStoredImages(frames) + above;
            add("document",
                "per-frame layer of a " + std::to_string(side) + "^2 corners image padded to " +
                    std::to_string(frames) + " frames" + (above ? " (work above)" : " (work below)"),
                "tgf", false, [side, frames] { return paddedPerFrameDocument(side, frames, false); });
        }
    // The same padding at fixed sizes: 8 KB making 200 frames of 2302^2, 27 KB 1000 of 1004^2.
    for (const std::pair<int, int>& fixed : {std::pair<int, int>{2302, 200}, {1004, 1000}})
        add("document",
            "per-frame layer of a " + std::to_string(fixed.first) + "^2 corners image padded to " +
                std::to_string(fixed.second) + " frames",
            "tgf", false, [fixed] { return paddedPerFrameDocument(fixed.first, fixed.second, false); });
    for (int above : {0, 1}) {
        const int side = sideForStoredImages(1000) + above;
        add("document",
            "per-frame layer of a " + std::to_string(side) + "^2 corners image, 1000 older frames" +
                (above ? " (work above)" : " (work below)"),
            "tgf", false, [side] { return paddedPerFrameDocument(side, 1000, true); });
    }
    // Images of their own, each declaring 16384^2 with one pixel, just within and past the work.
    const long long sparseWork = DOCUMENT_IMAGE_FILE_WORK + CBI_HEADER_BYTES + 4LL * 16384 * 16384;
    const int fit = int(documentImageBudget().work / sparseWork);
    for (int count : {fit, fit + 1})
        add("document", std::to_string(count) + " files of a 16384^2 image of one pixel, one per layer", "tgf", false,
            [count] {
                std::string xml;
                Files files;
                const std::string image = rawsupport::compressedDots(16384, 16384, rawsupport::Dots{{{5, 7}}});
                for (int i = 0; i < count; ++i) {
                    Layer l;
                    l.path = std::to_string(i);
                    l.file = "image_" + std::to_string(i) + ".cbiz";
                    xml += layerXml(l);
                    files.push_back({l.file, image});
                }
                return tgf(documentXml(dims(2048, 2048, 64, 64), xml), files);
            });
    // Files of their own, each an 8 x 8 image: as many as fit the work, and one more.
    const int files = int(documentImageBudget().work / (DOCUMENT_IMAGE_FILE_WORK + CBI_HEADER_BYTES + 4 * 8 * 8));
    for (int count : {files, files + 1})
        add("document", std::to_string(count) + " files of an 8x8 image, one per frame", "tgf", false, [count] {
            Layer l;
            l.file = "image_0.cbiz";
            l.perFrame = true;
            Files images;
            for (int f = 0; f < count; ++f) {
                const std::string name = "image_" + std::to_string(f) + ".cbiz";
                if (f > 0)
                    l.frames += "<frame index=\"" + std::to_string(f) + "\" imagefile=\"" + name + "\"></frame>";
                images.push_back({name, rawsupport::compressedDots(8, 8, rawsupport::Dots{{{f % 8, f / 8 % 8}}})});
            }
            return tgf(documentXml(dims(64, 64, 64, 64, count), layerXml(l)), images);
        });
    add("document", "editor-saved 256 layers of 1024x768, 6 frames of small glowing discs", "tgf", true,
        [] { return smallDiscsDocument(false); });
    add("document", "256 layers of 1024x768, 6 frames of small glowing discs as PNG images", "tgf", true,
        [] { return smallDiscsDocument(true); });
}

// ---- the cases ----

struct Case {
    std::string kind;  // how the editor opens it (see openFile)
    std::string name;
    std::string ext;  // the file's extension
    bool genuine = false;
    std::function<std::string()> make;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    auto add = [&c](const char* kind, const std::string& name, const char* ext, bool genuine,
                    std::function<std::string()> make) {
        c.push_back(Case{kind, name, ext, genuine, std::move(make)});
    };

    // ---- documents: canvases ----
    add("document", "canvas 16384x16384, no layer (the 134-byte file)", "tgf", false,
        [] { return tgf(documentXml(dims(16384, 16384, 16384, 16384), "")); });
    add("document", "canvas 16384x16385, above the canvas bound", "tgf", false,
        [] { return tgf(documentXml(dims(16384, 16385, 16384, 16385), "")); });
    add("document", "canvas 11585x11585, no layer", "tgf", false,
        [] { return tgf(documentXml(dims(11585, 11585, 11585, 11585), "")); });
    add("document", "canvas 8192x8192, no layer", "tgf", false,
        [] { return tgf(documentXml(dims(8192, 8192, 8192, 8192), "")); });
    add("document", "canvas 16384x16384 at pixel size 64x64, no layer", "tgf", false,
        [] { return tgf(documentXml(dims(16384, 16384, 64, 64), "")); });
    add("document", "canvas 32768x8192, pixel size 32768x8192", "tgf", false,
        [] { return tgf(documentXml(dims(32768, 8192, 32768, 8192), "")); });
    add("document", "canvas 8192x8192, a 1x1 layer scaled over it", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        l.attrs = scaled(16384, 16384, 4096, 4096);
        return tgf(documentXml(dims(8192, 8192, 8192, 8192), layerXml(l)),
                   {{"image_0.cbiz", cbizFilled(1, 1, 0xff0000ff)}});
    });
    for (int side : {2048, 4096})
        for (int depth : {8, 63}) {
            add("document",
                "nested groups " + std::to_string(depth) + " deep, solid " + std::to_string(side) + "^2 at the bottom",
                "tgf", false, [side, depth] {
                    std::string xml, path;
                    for (int d = 0; d < depth; ++d) {
                        path += d ? " 0" : "0";
                        Layer l;
                        l.path = path;
                        if (d + 1 == depth)
                            l.file = "image_0.cbiz";
                        else
                            l.type = "vector";
                        xml += layerXml(l);
                    }
                    return tgf(documentXml(dims(side, side, side, side), xml),
                               {{"image_0.cbiz", cbizFilled(side, side, 0x3366ccff)}});
                });
        }
    add("document", "nested groups 63 deep, 1x1 at the bottom scaled over 4096^2", "tgf", false, [] {
        std::string xml, path;
        for (int d = 0; d < 63; ++d) {
            path += d ? " 0" : "0";
            Layer l;
            l.path = path;
            if (d == 62) {
                l.file = "image_0.cbiz";
                l.attrs = scaled(8192, 8192, 2048, 2048);
            } else {
                l.type = "vector";
            }
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(4096, 4096, 4096, 4096), xml), {{"image_0.cbiz", cbizFilled(1, 1, 0x3366ccff)}});
    });
    add("document", "2 layers in multiply mode, each a 1x1 scaled over 8192^2", "tgf", false, [] {
        std::string xml;
        for (int i = 0; i < 2; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.file = "image_0.cbiz";
            l.attrs = scaled(16384, 16384, 4096, 4096) + " blendmode=\"1\" opacity=\"0.5\"";
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(8192, 8192, 8192, 8192), xml), {{"image_0.cbiz", cbizFilled(1, 1, 0xff0000ff)}});
    });

    // ---- documents: layers and frames ----
    for (int n : {10000, 10001})
        add("document", std::to_string(n) + " layers sharing one 1x1 image", "tgf", false, [n] {
            std::string xml;
            for (int i = 0; i < n; ++i) {
                Layer l;
                l.path = std::to_string(i);
                l.file = "image_0.cbiz";
                xml += layerXml(l);
            }
            return tgf(documentXml(dims(256, 256, 256, 256), xml), {{"image_0.cbiz", cbizFilled(1, 1, 0xff0000ff)}});
        });
    add("document", "1000 layers, each a 1x1 scaled over 2048^2 (composition work)", "tgf", false, [] {
        std::string xml;
        for (int i = 0; i < 1000; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.file = "image_0.cbiz";
            l.attrs = scaled(4096, 4096, 1024, 1024) + " opacity=\"0.5\"";
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(2048, 2048, 2048, 2048), xml), {{"image_0.cbiz", cbizFilled(1, 1, 0xff0000ff)}});
    });
    add("document", "one layer's element repeated 10000 times at path 0", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        return tgf(documentXml(dims(64, 64, 64, 64), repeat(layerXml(l), 10000)),
                   {{"image_0.cbiz", cbizFilled(64, 64, 0xff0000ff)}});
    });
    add("document", "100000 frames inserted at index 1", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        l.frames = repeat("<frame index=\"1\" keytransform=\"1\" offsetx=\"1\"></frame>", 99999);
        return tgf(documentXml(dims(64, 64, 64, 64, 100000), layerXml(l)),
                   {{"image_0.cbiz", cbizFilled(8, 8, 0xff0000ff)}});
    });
    for (int layers : {10, 11})
        add("document", std::to_string(layers) + " layers padded to 100000 frames (frame-record bound)", "tgf", false,
            [layers] {
                std::string xml;
                for (int i = 0; i < layers; ++i) {
                    Layer l;
                    l.path = std::to_string(i);
                    l.type = "vector";
                    if (i == 0)
                        l.frames = "<frame index=\"99999\" keyvisibility=\"1\" visibility=\"1\"></frame>";
                    xml += layerXml(l);
                }
                return tgf(documentXml(dims(64, 64, 64, 64, 100000), xml));
            });
    for (int uses : {16000, 16400})
        add("document", "one 8x8 image as " + std::to_string(uses) + " image keys (image-file work bound)", "tgf",
            false, [uses] {
                Layer l;
                l.file = "image_0.cbiz";
                for (int f = 1; f < uses; ++f)
                    l.frames +=
                        "<frame index=\"" + std::to_string(f) + "\" keyimage=\"1\" imagefile=\"image_0.cbiz\"></frame>";
                return tgf(documentXml(dims(64, 64, 64, 64, uses), layerXml(l)),
                           {{"image_0.cbiz", cbizFilled(8, 8, 0xff0000ff)}});
            });
    add("document", "per-frame images: 1 stored image, 50000 frames", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        l.perFrame = true;
        return tgf(documentXml(dims(64, 64, 64, 64, 50000), layerXml(l)),
                   {{"image_0.cbiz", cbizFilled(64, 64, 0xff0000ff)}});
    });
    add("document", "image key filled with copies: 64x64 key then 99999 keys without image", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        for (int f = 1; f < 100000; ++f)
            l.frames += "<frame index=\"" + std::to_string(f) + "\" keyimage=\"1\"></frame>";
        return tgf(documentXml(dims(64, 64, 64, 64, 100000), layerXml(l)),
                   {{"image_0.cbiz", cbizFilled(64, 64, 0xff0000ff)}});
    });

    // ---- documents: the image budget ----
    for (int uses : {2, 3})
        add("document", "solid 8192^2 image shared by " + std::to_string(uses) + " layers (512 MiB held)", "tgf", false,
            [uses] {
                std::string xml;
                for (int i = 0; i < uses; ++i) {
                    Layer l;
                    l.path = std::to_string(i);
                    l.file = "image_0.cbiz";
                    l.attrs = "opacity=\"0.5\"";
                    xml += layerXml(l);
                }
                return tgf(documentXml(dims(8192, 8192, 8192, 8192), xml),
                           {{"image_0.cbiz", cbizFilled(8192, 8192, 0x808080ff)}});
            });
    add("document", "solid 4096^2 image in 8 layers at pixel size 4096^2", "tgf", false, [] {
        std::string xml;
        for (int i = 0; i < 8; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.file = "image_0.cbiz";
            l.attrs = "opacity=\"0.5\" blendmode=\"" + std::to_string(i % 4) + "\"";
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(4096, 4096, 4096, 4096), xml),
                   {{"image_0.cbiz", cbizFilled(4096, 4096, 0x808080ff)}});
    });
    add("document", "8 solid 4096^2 layers and 4 vector layers over 4096^2", "tgf", false, [] {
        std::string xml;
        for (int i = 0; i < 12; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.attrs = "opacity=\"0.5\"";
            if (i < 8) {
                l.file = "image_0.cbiz";
            } else {
                l.type = "vector";
                const std::string c = std::to_string(100 + i * 300);
                l.frames = "";
                xml += layerXml(l);
                const std::string shape =
                    "<bezierimage><shape isfilled=\"1\" fillcolor=\"1 0 0 1\"><curve isclosed=\"1\">"
                    "<node pos=\"0 0\"></node><node pos=\"4096 " +
                    c +
                    "\"></node>"
                    "<node pos=\"4096 4096\"></node><node pos=\"" +
                    c +
                    " 4096\"></node>"
                    "</curve></shape></bezierimage>";
                const size_t at = xml.rfind("<frame index=\"0\">") + std::strlen("<frame index=\"0\">");
                xml.insert(at, shape);
                continue;
            }
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(4096, 4096, 4096, 4096), xml),
                   {{"image_0.cbiz", cbizFilled(4096, 4096, 0x808080ff)}});
    });
    add("document", "solid 8192^2 image, canvas 16384^2", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        return tgf(documentXml(dims(16384, 16384, 16384, 16384), layerXml(l)),
                   {{"image_0.cbiz", cbizFilled(8192, 8192, 0x808080ff)}});
    });
    add("document", "16384x16384 image of one pixel, canvas 16384^2", "tgf", false, [] {
        IntImage img(16384, 16384, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        img.data8()[img.sampleIndex(8000, 8000) + 3] = 255;
        Layer l;
        l.file = "image_0.cbiz";
        return tgf(documentXml(dims(16384, 16384, 16384, 16384), layerXml(l)), {{"image_0.cbiz", cbizOf(img)}});
    });
    add("document", "zstd of short matches: 4096^2 of two random colours", "tgf", false, [] {
        IntImage img(4096, 4096, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        uint32_t s = 12345;
        for (int y = 0; y < 4096; ++y)
            for (int x = 0; x < 4096; ++x) {
                s = s * 1103515245u + 12345u;
                uint8_t* p = img.data8() + img.sampleIndex(x, y);
                const uint8_t v = (s >> 16) & 1 ? 255 : 0;
                p[0] = v, p[1] = v, p[2] = v, p[3] = 255;
            }
        Layer l;
        l.file = "image_0.cbiz";
        return tgf(documentXml(dims(4096, 4096, 4096, 4096), layerXml(l)), {{"image_0.cbiz", cbizOf(img)}});
    });
    add("document", "zstd frame declaring 16384^2 raw, holding its header only", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        return tgf(documentXml(dims(16384, 16384, 16384, 16384), layerXml(l)),
                   {{"image_0.cbiz", cbizOfRaw(16384, 16384, "", 19)}});
    });
    add("document", "raw .cbi 4096^2 of 20 bytes, in 8 layers of their own files", "tgf", false, [] {
        std::string xml;
        Files files;
        for (int i = 0; i < 8; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.file = "image_" + std::to_string(i) + ".cbi";
            xml += layerXml(l);
            files.push_back({l.file, cbiRaw(4096, 4096, 0)});
        }
        return tgf(documentXml(dims(4096, 4096, 4096, 4096), xml), files);
    });
    add("document", "PNG grey 8192^2 of zeros named by 4 layers", "tgf", false, [] {
        std::string xml;
        for (int i = 0; i < 4; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.file = "image_0.png";
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(8192, 8192, 8192, 8192), xml),
                   {{"image_0.png", png(8192, 8192, 8, 0, QByteArray(8193, '\0'))}});
    });
    add("document", "PNG RGBA 16000^2 of zeros as a layer image", "tgf", false, [] {
        Layer l;
        l.file = "image_0.png";
        return tgf(documentXml(dims(1024, 1024, 1024, 1024), layerXml(l)),
                   {{"image_0.png", png(16000, 16000, 8, 6, QByteArray(16000 * 4 + 1, '\0'))}});
    });
    add("document", "JPEG progressive 8192^2 flat, named by 4 layers", "tgf", false, [] {
        std::string xml;
        for (int i = 0; i < 4; ++i) {
            Layer l;
            l.path = std::to_string(i);
            l.file = "image_0.jpg";
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(8192, 8192, 8192, 8192), xml),
                   {{"image_0.jpg",
                     writtenBy(flatImage(8192, 8192, QImage::Format_RGB32, qRgb(90, 120, 200)), "jpeg", true, 90)}});
    });
    add("document", "JPEG grey 14600^2, 64 refinement scans, as a layer image", "tgf", false, [] {
        Layer l;
        l.file = "image_0.jpg";
        return tgf(documentXml(dims(1024, 1024, 1024, 1024), layerXml(l)),
                   {{"image_0.jpg",
                     repeatLastScan(writtenBy(flatImage(14600, 14600, QImage::Format_Grayscale8, qRgb(128, 128, 128)),
                                              "jpeg", true, 75),
                                    64, false)}});
    });
    add("document", "TIFF of 8192 strips over one block, as a layer image", "tgf", false, [] {
        Layer l;
        l.file = "image_0.tif";
        return tgf(documentXml(dims(1024, 1024, 1024, 1024), layerXml(l)),
                   {{"image_0.tif", stripTiff(8192, 65536, 8, true, true)}});
    });
    add("document", "GIF 11000^2 screen with a 1x1 frame, as a layer image", "tgf", false, [] {
        Layer l;
        l.file = "image_0.gif";
        return tgf(documentXml(dims(1024, 1024, 1024, 1024), layerXml(l)),
                   {{"image_0.gif", gif(11000, 11000, 1, 1, 1, 15000)}});
    });
    for (int uses : {31, 33})
        add("document", "dither pattern 2048^2 used by " + std::to_string(uses) + " effects", "tgf", false, [uses] {
            std::string effects;
            for (int i = 0; i < uses; ++i)
                effects +=
                    "<effect enabled=\"1\" type=\"11\" name=\"Dither\" version=\"1\" customimage=\"image_1.cbiz\">"
                    "<float name=\"style\" value=\"6\"></float></effect>";
            Layer l;
            l.file = "image_0.cbiz";
            l.effects = effects;
            return tgf(documentXml(dims(256, 256, 256, 256), layerXml(l)),
                       {{"image_0.cbiz", cbizFilled(256, 256, 0x808080ff)},
                        {"image_1.cbiz", cbizFilled(2048, 2048, 0xffffffff)}});
        });
    add("document", "padding: 3.5 MiB of junk files beside a 64^2 document", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        Files files{{"image_0.cbiz", cbizFilled(64, 64, 0xff0000ff)}};
        for (int i = 0; i < 56; ++i)
            files.push_back({"junk_" + std::to_string(i), std::string(65536, 'j')});
        return tgf(documentXml(dims(64, 64, 64, 64), layerXml(l)), files);
    });
    add("document", "nested archives 64 deep", "tgf", false, [] {
        std::string inner = record("x", "y");
        for (int d = 0; d < 63; ++d)
            inner = record("d" + std::to_string(d) + ".twa", inner);
        Layer l;
        return archive({{"Document.xml", documentXml(dims(64, 64, 64, 64), layerXml(l))}, {"z.twa", inner}});
    });
    for (int depth : {255, 257})
        add("document", "XML nested " + std::to_string(depth) + " deep", "tgf", false, [depth] {
            return tgf("<document version=\"5\">" + dims(64, 64, 64, 64) + repeat("<a>", size_t(depth)) +
                       repeat("</a>", size_t(depth)) + "</document>");
        });
    add("document", "Document.xml of 3.5 MiB of empty elements", "tgf", false,
        [] { return tgf("<document version=\"5\">" + dims(64, 64, 64, 64) + repeat("<a/>", 900000) + "</document>"); });
    add("document", "Document.xml of 100000 attributes on one element", "tgf", false, [] {
        std::string attrs;
        for (int i = 0; i < 100000; ++i)
            attrs += " a" + std::to_string(i) + "=\"1\"";
        return tgf("<document version=\"5\">" + dims(64, 64, 64, 64) + "<layer" + attrs + "></layer></document>");
    });

    // ---- documents: vector layers ----
    add("document", "vector shape of 40000 nodes", "tgf", false, [] {
        std::string nodes;
        for (int i = 0; i < 40000; ++i) {
            const std::string p = num(i % 200) + " " + num((i * 7) % 200);
            nodes += "<node pos=\"" + p + "\" inhandle=\"" + p + "\" outhandle=\"" + p + "\"></node>";
        }
        Layer l;
        l.type = "vector";
        l.frames = "";
        std::string xml = layerXml(l);
        const std::string shape =
            "<bezierimage><shape isfilled=\"1\" hasstroke=\"1\" strokewidth=\"3\" fillcolor=\"1 0 0 1\" "
            "strokecolor=\"0 0 1 1\" opacity=\"1\"><curve isclosed=\"1\">" +
            nodes + "</curve></shape></bezierimage>";
        const size_t at = xml.find("<frame index=\"0\">") + std::strlen("<frame index=\"0\">");
        xml.insert(at, shape);
        return tgf(documentXml(dims(2048, 2048, 2048, 2048), xml));
    });
    add("document", "vector shape with stroke width 1e9 and coordinates 1e30", "tgf", false, [] {
        Layer l;
        l.type = "vector";
        std::string xml = layerXml(l);
        const std::string shape =
            "<bezierimage><shape isfilled=\"1\" hasstroke=\"1\" strokewidth=\"1000000000\" "
            "fillcolor=\"1 0 0 1\" strokecolor=\"0 0 1 1\" opacity=\"1\"><curve isclosed=\"1\">"
            "<node pos=\"-1e30 -1e30\"></node><node pos=\"1e30 -1e30\"></node>"
            "<node pos=\"1e30 1e30\"></node><node pos=\"0 5\"></node></curve></shape></bezierimage>";
        const size_t at = xml.find("<frame index=\"0\">") + std::strlen("<frame index=\"0\">");
        xml.insert(at, shape);
        return tgf(documentXml(dims(4096, 4096, 4096, 4096), xml));
    });
    add("document", "older multi-shape frame of 10000 shapes", "tgf", false, [] {
        Layer l;
        l.type = "vector";
        std::string xml = layerXml(l);
        std::string shapes;
        for (int i = 0; i < 10000; ++i)
            shapes += "<shape isfilled=\"1\" fillcolor=\"1 0 0 1\"><curve isclosed=\"1\"><node pos=\"0 0\"></node>"
                      "<node pos=\"2048 0\"></node><node pos=\"2048 2048\"></node></curve></shape>";
        const size_t at = xml.find("<frame index=\"0\">") + std::strlen("<frame index=\"0\">");
        xml.insert(at, "<bezierimage>" + shapes + "</bezierimage>");
        return tgf(documentXml(dims(2048, 2048, 2048, 2048), xml));
    });

    // ---- documents: effects ----
    add("document", "256 layers of 4 glows radius 1000 on 1024^2 (genuine heavy)", "tgf", true, [] {
        return effectDocument(1024, 1024, repeat(effectOf(19, {{"radius", "1000"}}), 4), 256);
    });
    add("document", "64 Auto Shades on an empty 16384^2 layer", "tgf", false, [] {
        Layer l;
        l.file = "image_0.cbiz";
        l.effects = repeat(effectOf(13), 64);
        return tgf(documentXml(dims(16384, 16384, 16384, 16384), layerXml(l)),
                   {{"image_0.cbiz", cbizFilled(16384, 16384, 0x00000000)}});
    });
    add("document", "Repeat of one pixel, spacing 0, over 8192^2", "tgf", false, [] {
        IntImage img(8192, 8192, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        img.data8()[img.sampleIndex(10, 10) + 3] = 255;
        Layer l;
        l.file = "image_0.cbiz";
        l.effects = effectOf(14);
        return tgf(documentXml(dims(8192, 8192, 8192, 8192), layerXml(l)), {{"image_0.cbiz", cbizOf(img)}});
    });
    add("document", "text effect of 1 MB of text on 256^2", "tgf", false,
        [] { return effectDocument(256, 256, withValue(effectOf(18), "displayText", repeat("W ", 500000))); });
    add("document", "text effect of 1 MB in one paragraph on 4096^2", "tgf", false, [] {
        return effectDocument(4096, 4096,
                              withValue(effectOf(18, {{"fontSize", "8"}}), "displayText", repeat("ab ", 330000)));
    });
    add("document", "text effect of 100000 lines at line height 0 on 256^2", "tgf", false, [] {
        return effectDocument(256, 256,
                              withValue(effectOf(18, {{"lineHeight", "0"}}), "displayText", repeat("Wa\n", 100000)));
    });
    add("document", "text effect of size 1e6 on 256^2", "tgf", false, [] {
        return effectDocument(256, 256, effectOf(18, {{"fontSize", "1000000"}}));
    });
    add("document", "text effect of size 2000 on 16384^2 at pixel size 64", "tgf", false, [] {
        return effectDocument(16384, 16384, effectOf(18, {{"fontSize", "2000"}}), 1, 64, 64);
    });
    add("document", "particles: 1e9 particles of life 1e9", "tgf", false, [] {
        return effectDocument(
            256, 256, effectOf(17, {{"pNumParticles", "1000000000"}, {"pLifetime", "1000000000"}, {"pSpeed", "100"}}));
    });
    add("document", "64 particle effects of 1e9 on 4096^2", "tgf", false, [] {
        return effectDocument(4096, 4096,
                              repeat(effectOf(17, {{"pNumParticles", "1000000000"}, {"pLifetime", "100"}}), 64));
    });
    add("document", "Animate Transform scale speed 1e30 at frame 0", "tgf", false, [] {
        return effectDocument(1024, 1024, effectOf(24, {{"scaleSpeed", "1e30"}, {"speed", "1e30"}}));
    });
    add("document", "4 Animate Transforms, a group of 64 layers below", "tgf", false, [] {
        std::string xml;
        Layer g;
        g.type = "vector";
        g.effects = repeat(effectOf(24, {{"scaleSpeed", "2"}, {"duration", "1"}}), 4);
        xml += layerXml(g);
        for (int i = 0; i < 64; ++i) {
            Layer l;
            l.path = "0 " + std::to_string(i);
            l.file = "image_0.cbiz";
            l.attrs = "opacity=\"0.5\"";
            xml += layerXml(l);
        }
        return tgf(documentXml(dims(2048, 2048, 2048, 2048), xml),
                   {{"image_0.cbiz", cbizFilled(256, 256, 0x808080ff)}});
    });
    add("document", "glow radius 2^31-1 on 64^2", "tgf", false, [] {
        return effectDocument(64, 64, effectOf(19, {{"radius", "2147483647"}}));
    });
    add("document", "glow radius 100000 on 4096^2 HD at pixel size 4096", "tgf", false, [] {
        return effectDocument(4096, 4096, effectOf(19, {{"radius", "100000"}}));
    });
    add("document", "shadow distance 1e9 radius 1e6 on 1024^2", "tgf", false, [] {
        return effectDocument(1024, 1024, effectOf(20, {{"distance", "1000000000"}, {"radius", "1000000"}}));
    });
    add("document", "ground shadow soft radius 1e9, width scale 1e9", "tgf", false, [] {
        return effectDocument(
            1024, 1024,
            effectOf(25, {{"softradius", "1000000000"}, {"widthscale", "1000000000"}, {"height", "1000000000"}}));
    });
    add("document", "outline of 4096 colours (rings) on 1024^2", "tgf", false, [] {
        std::string colours;
        for (int i = 0; i < 4096; ++i)
            colours += "<color R=\"" + std::to_string(i % 256) + "\" G=\"0\" B=\"0\" A=\"255\"></color>";
        std::string e = effectOf(3);
        const size_t a = e.find("<colorlist name=\"colors\">") + std::strlen("<colorlist name=\"colors\">");
        const size_t b = e.find("</colorlist>", a);
        e.replace(a, b - a, colours);
        return effectDocument(1024, 1024, e);
    });
    add("document", "gradient of 65536 colours over 4096^2", "tgf", false, [] {
        std::string colours;
        for (int i = 0; i < 65536; ++i)
            colours += "<color R=\"" + std::to_string(i % 256) + "\" G=\"" + std::to_string(i / 256) +
                       "\" B=\"0\" A=\"255\"></color>";
        std::string e = effectOf(16, {{"steps", "1000000000"}});
        const size_t a = e.find("<colorlist name=\"colors\">") + std::strlen("<colorlist name=\"colors\">");
        const size_t b = e.find("</colorlist>", a);
        e.replace(a, b - a, colours);
        return effectDocument(4096, 4096, e);
    });
    add("document", "remap palette of 65536 colours on 2048^2", "tgf", false, [] {
        std::string colours;
        for (int i = 0; i < 65536; ++i)
            colours += "<color R=\"" + std::to_string(i % 256) + "\" G=\"" + std::to_string(i / 256) +
                       "\" B=\"7\" A=\"255\"></color>";
        std::string e = effectOf(22);
        const size_t a = e.find("<colorlist name=\"colors\">") + std::strlen("<colorlist name=\"colors\">");
        const size_t b = e.find("</colorlist>", a);
        e.replace(a, b - a, colours);
        return effectDocument(2048, 2048, e);
    });

    // Every effect on a fully opaque 2048^2 layer: what an effect holds beside the frame.
    for (const auto& d : effectDefaults())
        add("document", "effect " + std::to_string(d.first) + " (defaults) over an opaque 2048^2", "tgf", false,
            [type = d.first] {
                Layer l;
                l.file = "image_0.cbiz";
                l.effects = effectOf(type);
                return tgf(documentXml(dims(2048, 2048, 2048, 2048), layerXml(l)),
                           {{"image_0.cbiz", cbizFilled(2048, 2048, 0x4080c0ff)}});
            });

    // Every effect's every number at extreme values on a small canvas.
    for (const auto& d : effectDefaults()) {
        const std::string& e = d.second;
        std::vector<std::string> names;
        for (size_t at = e.find("name=\"", 20); at != std::string::npos; at = e.find("name=\"", at + 6)) {
            const size_t q = e.find('"', at + 6);
            const std::string tag = e.substr(e.rfind('<', at) + 1, 5);
            if (tag == "float" || tag == "point")
                names.push_back(e.substr(at + 6, q - at - 6));
        }
        for (const std::string& n : names)
            for (const char* v : {"1e9", "-1e9", "2147483647", "nan", "inf"}) {
                const std::string type = std::to_string(d.first);
                add("document", "effect " + type + " " + n + "=" + v + " on 128^2", "tgf", false,
                    [type = d.first, n, v] {
                        return effectDocument(128, 128, effectOf(type, {{n, v}}));
                    });
            }
    }

    // ---- presets ----
    add("preset", "64 glows of radius 1000", "tgfx", true, [] {
        return presetOf(repeat(effectOf(19, {{"radius", "1000"}}), 64));
    });
    add("preset", "100000 effects", "tgfx", false, [] { return presetOf(repeat(effectOf(1), 100000)); });
    for (int uses : {31, 33})
        add("preset", "dither pattern 2048^2 used by " + std::to_string(uses) + " effects", "tgfx", false, [uses] {
            return presetOf(
                repeat("<effect enabled=\"1\" type=\"11\" name=\"Dither\" version=\"1\" customimage=\"image_1.cbiz\">"
                       "<float name=\"style\" value=\"6\"></float></effect>",
                       size_t(uses)),
                {{"image_1.cbiz", cbizFilled(2048, 2048, 0xffffffff)}});
        });
    add("preset", "dither pattern as a PNG of 8192^2 zeros", "tgfx", false, [] {
        return presetOf("<effect enabled=\"1\" type=\"11\" name=\"Dither\" version=\"1\" customimage=\"image_1.png\">"
                        "<float name=\"style\" value=\"6\"></float></effect>",
                        {{"image_1.png", png(8192, 8192, 8, 0, QByteArray(8193, '\0'))}});
    });
    add("preset", "particles 1e9 with text of 1 MB", "tgfx", false, [] {
        return presetOf(effectOf(17, {{"pNumParticles", "1000000000"}}) +
                        withValue(effectOf(18), "displayText", repeat("W ", 500000)));
    });

    // ---- palettes ----
    add("palette", ".tgp of 60000 colours", "tgp", false, [] {
        std::string colours;
        for (int i = 0; i < 60000; ++i)
            colours += "<color R=\"" + std::to_string(i % 256) + "\" G=\"" + std::to_string(i / 256 % 256) +
                       "\" B=\"1\" A=\"255\"></color>";
        return "<document version=\"1\"><palette><colorlist name=\"colors\">" + colours +
               "</colorlist></palette></document>";
    });
    add("palette", ".tgp of 200000 equal colours", "tgp", false, [] {
        return "<document version=\"1\"><palette><colorlist name=\"colors\">" +
               repeat("<color R=\"1\" G=\"2\" B=\"3\" A=\"255\"/>", 200000) + "</colorlist></palette></document>";
    });
    add("palette image", "PNG rgb8 16384^2 of repeated ramp rows", "png", false,
        [] { return png(16384, 16384, 8, 2, rampRow(16384 * 3)); });
    add("palette image", "PNG grey8 16384^2 of zeros", "png", false,
        [] { return png(16384, 16384, 8, 0, QByteArray(16385, '\0')); });
    add("palette image", "GIF 11000^2 screen, 1x1 frame", "gif", false,
        [] { return gif(11000, 11000, 1, 1, 1, 15000); });

    // ---- palettes and colour lists from pictures of many colours ----
    // Each picture through the three paths that take colours from one: Import palette, a colour
    // list's import, and Add all document colours (the picture opened, its render collected).
    for (const char* kind : {"palette image", "colour list image", "document colours"}) {
        add(kind, "PNG rgb16 4096^2 of 4096^2 distinct colours", "png", false, [] {
            return pngOfPixels(4096, 4096, 16, [](uint32_t x, uint32_t y, uint16_t* rgb) {
                rgb[0] = uint16_t(x * 16), rgb[1] = uint16_t(y * 16), rgb[2] = 0;
            });
        });
        add(kind, "PNG rgb8 4096^2 of all 2^24 colours", "png", false, [] {
            return pngOfPixels(4096, 4096, 8, [](uint32_t x, uint32_t y, uint16_t* rgb) {
                rgb[0] = uint16_t(x & 255), rgb[1] = uint16_t(y & 255), rgb[2] = uint16_t(x >> 8 | (y >> 8) << 4);
            });
        });
        // Just below and above what a palette (128) and a colour list (256) keep, the last
        // colour first seen at the last pixel.
        for (const int depth : {8, 16})
            for (const uint32_t n : {128u, 129u, 256u, 257u})
                add(kind, "PNG rgb" + std::to_string(depth) + " 4096^2 of " + std::to_string(n) + " colours", "png",
                    false, [depth, n] {
                        return pngOfPixels(4096, 4096, depth, [n, depth](uint32_t x, uint32_t y, uint16_t* rgb) {
                            const uint32_t i = y * 4096 + x;
                            const uint32_t k = i == 4096u * 4096u - 1 ? n - 1 : i % (n - 1);
                            const uint32_t scale = depth == 16 ? 257 : 1;
                            rgb[0] = uint16_t((k & 255) * scale), rgb[1] = uint16_t((k * 7 & 255) * scale);
                            rgb[2] = uint16_t((k >> 8) * scale);
                        });
                    });
    }

    // ---- pictures opened or imported ----
    add("image", "PNG rgba16 8192^2 ramp rows", "png", true, [] { return png(8192, 8192, 16, 6, rampRow(8192 * 8)); });
    add("image", "PNG rgb8 16384^2 ramp rows", "png", true, [] { return png(16384, 16384, 8, 2, rampRow(16384 * 3)); });
    add("image", "PNG grey8 16384^2 at deflate's limit", "png", false,
        [] { return png(16384, 16384, 8, 0, QByteArray(16385, '\0')); });
    add("image", "PNG rgba8 15500^2 of zeros (just below the decode budget)", "png", false,
        [] { return png(15500, 15500, 8, 6, QByteArray(15500 * 4 + 1, '\0')); });
    add("image", "PNG rgba8 16000^2 of zeros (below the 1 GiB budget of before)", "png", false,
        [] { return png(16000, 16000, 8, 6, QByteArray(16000 * 4 + 1, '\0')); });
    add("image", "PNG rgba8 16384^2 of zeros (over the decode budget)", "png", false,
        [] { return png(16384, 16384, 8, 6, QByteArray(16384 * 4 + 1, '\0')); });
    add("image", "PNG rgba16 11585^2 of zeros (16-bit at the budget)", "png", false,
        [] { return png(11585, 11585, 16, 6, QByteArray(11585 * 8 + 1, '\0')); });
    add("image", "PNG rgba8 12000^2 interlaced zeros", "png", false,
        [] { return png(12000, 12000, 8, 6, QByteArray(), 1); });
    add("image", "PNG 1-bit 65535^2", "png", false, [] { return png(65535, 65535, 1, 0, QByteArray(8193, '\0')); });
    add("image", "PNG 4096^2 behind 3.5 MiB of text chunks", "png", false, [] {
        return png(4096, 4096, 8, 6, QByteArray(4096 * 4 + 1, '\0'), 0,
                   repeat(pngChunk("tEXt", "k\0" + std::string(60000, 'x')), 60));
    });
    add("image", "JPEG progressive colour 11584^2 flat", "jpg", false,
        [] { return writtenBy(flatImage(11584, 11584, QImage::Format_RGB32, qRgb(90, 120, 200)), "jpeg", true, 90); });
    add("image", "JPEG grey 14600^2, 64 refinement scans", "jpg", false, [] {
        return repeatLastScan(
            writtenBy(flatImage(14600, 14600, QImage::Format_Grayscale8, qRgb(128, 128, 128)), "jpeg", true, 75), 64,
            false);
    });
    add("image", "JPEG 499 scans behind a stray byte", "jpg", false, [] {
        return repeatLastScan(
            writtenBy(flatImage(2048, 2048, QImage::Format_Grayscale8, qRgb(128, 128, 128)), "jpeg", true, 75), 499,
            true);
    });
    add("image", "JPEG 64x64 data declaring 65500^2", "jpg", false,
        [] { return jpegResized(writtenBy(rampImage(64, 64), "jpeg", false, 80), 65500, 65500); });
    add("image", "JPEG baseline colour 8192^2 ramp", "jpg", true,
        [] { return writtenBy(rampImage(8192, 8192), "jpeg", false, 80); });
    add("image", "TIFF 8192 strips over one block", "tif", false, [] { return stripTiff(8192, 65536, 8, true, true); });
    add("image", "TIFF 16384^2 tiles all over one block", "tif", false,
        [] { return sharedTileTiff(16384, 16384, 256); });
    add("image", "TIFF rgb8 11000^2 at deflate's limit", "tif", false,
        [] { return stripTiff(11000, 11000, 64, false, false); });
    add("image", "TIFF rgb8 12000^2 strips (ramp)", "tif", true,
        [] { return stripTiff(12000, 12000, 16, false, true); });
    add("image", "GIF 400 frames of 16384^2 on a 1x1 screen", "gif", false,
        [] { return gif(1, 1, 400, 16384, 16384, 0); });
    add("image", "GIF 11000^2 screen, one 1x1 frame padded to the compose bound", "gif", false,
        [] { return gif(11000, 11000, 1, 1, 1, 15000); });
    for (int frames : {200, 2000})
        add("image", "GIF " + std::to_string(frames) + " 1x1 frames on 1024^2, 128 padding bytes each", "gif", false,
            [frames] { return gif(1024, 1024, frames, 1, 1, 130); });
    add("image", "GIF 60000 1x1 frames on 64x64", "gif", false, [] { return gif(64, 64, 60000, 1, 1, 0); });
    for (int frames : {128, 129, 1000, 8000})
        add("image", "GIF " + std::to_string(frames) + " frames of 1024^2 (real LZW, one block repeated)", "gif", false,
            [frames] { return gifRepeated(1024, 1024, frames); });
    add("image", "GIF 100 frames of 2048^2 (real LZW, one block repeated)", "gif", false,
        [] { return gifRepeated(2048, 2048, 100); });

    // ---- tiles decoded past the picture, interlaced frames past the screen ----
    // Tiles that reach far past a thin picture, all over one deflated block: what they decode is
    // far more than that block describes. With a block of their own each, what they decode against
    // the 928 MiB a read may decode (a tile of 4096 x 1024 palette indices is 4 MiB; a tile row of
    // 16-bit RGBA 1024 wide is 8 KiB).
    add("image", "TIFF rgba16 16777216x1 in 4096 tiles of 4096x1024", "tif", false,
        [] { return tiledTiff(16777216, 1, 4096, 1024, 16, 4, false, true); });
    add("image", "TIFF rgba16 16777216x1 in 4096x1024 tiles, separate planes", "tif", false,
        [] { return tiledTiff(16777216, 1, 4096, 1024, 16, 4, true, true); });
    add("image", "TIFF palette 16777216x1 in 4096 tiles of 4096x1024", "tif", false,
        [] { return tiledTiff(16777216, 1, 4096, 1024, 8, 1, false, true); });
    add("image", "TIFF rgba16 1x16777216 in tiles of 1024x16", "tif", false,
        [] { return tiledTiff(1, 16777216, 1024, 16, 16, 4, false, true); });
    add("image", "TIFF rgba16 65536x1 in 16 tiles of 4096x1024, each its own", "tif", false,
        [] { return tiledTiff(65536, 1, 4096, 1024, 16, 4, false, false); });
    for (uint32_t tiles : {232u, 233u})
        add("image",
            "TIFF palette " + std::to_string(tiles * 4096) + "x1 in " + std::to_string(tiles) +
                " tiles of 4096x1024, each its own (" + (tiles == 232 ? "928" : "932") + " MiB to decode)",
            "tif", false, [tiles] { return tiledTiff(tiles * 4096, 1, 4096, 1024, 8, 1, false, false); });
    for (uint32_t h : {118784u, 118785u})
        add("image",
            "TIFF rgba16 1x" + std::to_string(h) + " in tiles of 1024x16, each its own (" +
                (h == 118784 ? "928" : "928+") + " MiB to decode)",
            "tif", false, [h] { return tiledTiff(1, h, 1024, 16, 16, 4, false, false); });
    // The same through a document's layer image and a palette's picture.
    for (bool own : {false, true})
        add("document",
            std::string("TIFF palette 950272x1 in 232 tiles of 4096x1024") + (own ? ", each its own," : "") +
                " as a layer image",
            "tgf", false, [own] {
                Layer l;
                l.file = "image_0.tif";
                return tgf(documentXml(dims(1024, 1024, 1024, 1024), layerXml(l)),
                           {{"image_0.tif", tiledTiff(232 * 4096, 1, 4096, 1024, 8, 1, false, !own)}});
            });
    add("document", "GIF 16383 interlaced frames of 65535x65535 on a 1x1 screen, as a layer image", "tgf", false, [] {
        Layer l;
        l.file = "image_0.gif";
        return tgf(documentXml(dims(1024, 1024, 1024, 1024), layerXml(l)),
                   {{"image_0.gif", gifOfDots(1, 1, 16383, 65535, 65535, true)}});
    });
    add("palette image", "TIFF palette 954368x1 in 233 tiles of 4096x1024, each its own", "tif", false,
        [] { return tiledTiff(233 * 4096, 1, 4096, 1024, 8, 1, false, false); });
    add("palette image", "TIFF rgba16 1x16777216 in tiles of 1024x16", "tif", false,
        [] { return tiledTiff(1, 16777216, 1024, 16, 16, 4, false, true); });
    add("palette image", "GIF 70000 interlaced frames of 1x65535 on a 1x1 screen", "gif", false,
        [] { return gifOfDots(1, 1, 70000, 1, 65535, true); });
    add("image", "TIFF rgb8 12000^2 in 512^2 tiles", "tif", true,
        [] { return tiledTiff(12000, 12000, 512, 512, 8, 3, false, false); });
    add("image", "TIFF rgba8 8192^2 in 256^2 tiles, separate planes", "tif", true,
        [] { return tiledTiff(8192, 8192, 256, 256, 8, 4, true, false); });
    add("image", "TIFF palette 8192^2 in 256^2 tiles", "tif", true,
        [] { return tiledTiff(8192, 8192, 256, 256, 8, 1, false, false); });
    add("image", "TIFF rgb8 12000^2 in one strip", "tif", true,
        [] { return stripTiff(12000, 12000, 12000, false, true); });
    // Interlaced frames declaring 65535 rows on a 1 x 1 screen; an animation holds at most 16,383
    // frames.
    add("image", "GIF 70000 interlaced frames of 1x65535 on a 1x1 screen", "gif", false,
        [] { return gifOfDots(1, 1, 70000, 1, 65535, true); });
    for (int frames : {16383, 16384})
        add("image", "GIF " + std::to_string(frames) + " interlaced frames of 1x65535 on a 1x1 screen", "gif", false,
            [frames] { return gifOfDots(1, 1, frames, 1, 65535, true); });
    add("image", "GIF 16383 interlaced frames of 65535x65535 on a 1x1 screen", "gif", false,
        [] { return gifOfDots(1, 1, 16383, 65535, 65535, true); });
    add("image", "GIF 16383 frames of 65535x65535 on a 1x1 screen", "gif", false,
        [] { return gifOfDots(1, 1, 16383, 65535, 65535, false); });
    // LZW at its densest (one colour: strings growing to 4091 indices, then that string again and
    // again, about 2730 indices a byte), frames far wider than a one-column screen.
    for (bool interlaced : {false, true})
        add("image",
            std::string("GIF 10 frames of 4096x65535 at LZW's densest on a 1x65535 screen") +
                (interlaced ? ", interlaced" : ""),
            "gif", false, [interlaced] {
                std::string data;
                uint32_t bits = 0;
                int count = 0, width = 3;
                const auto put = [&](int code) {
                    bits |= uint32_t(code) << count;
                    for (count += width; count >= 8; count -= 8, bits >>= 8)
                        data += char(bits & 0xFF);
                };
                put(4);
                put(0);
                for (int code = 6, next = 6; next < 4096; ++code) {
                    put(code);
                    if (++next == (1 << width) && width < 12)
                        ++width;
                }
                for (int i = 0; i < 63500; ++i)
                    put(4095);
                put(5);
                if (count > 0)
                    data += char(bits & 0xFF);
                std::string blocks;
                for (size_t at = 0; at < data.size(); at += 255)
                    blocks += char(std::min<size_t>(255, data.size() - at)) + data.substr(at, 255);
                std::string out = "GIF89a" + le16(1) + le16(65535) + char(0x80) + char(0) + char(0) +
                                  std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
                for (int f = 0; f < 10; ++f)
                    out += "," + le16(0) + le16(0) + le16(4096) + le16(65535) + char(interlaced ? 0x40 : 0) + char(2) +
                           blocks + std::string(1, '\0');
                return out + ";";
            });

    // ---- SVG ----
    add("svg", "declared 1e9 x 1e9, one rect", "svg", false,
        [] { return svgDoc("width=\"1e9\" height=\"1e9\"", "<rect width=\"1e9\" height=\"1e9\" fill=\"red\"/>"); });
    add("svg", "150000 rects (one layer each)", "svg", false,
        [] { return svgDoc("width=\"256\" height=\"256\"", repeat("<rect width=\"2\" height=\"2\"/>", 150000)); });
    add("svg", "groups 512 deep", "svg", false, [] {
        return svgDoc("width=\"256\" height=\"256\"", repeat("<g transform=\"scale(1.01)\">", 511) +
                                                          "<rect width=\"9\" height=\"9\"/>" + repeat("</g>", 511));
    });
    add("svg", "groups 100000 deep", "svg", false,
        [] { return svgDoc("width=\"256\" height=\"256\"", repeat("<g>", 100000) + repeat("</g>", 100000)); });
    add("svg", "one path of 2^20 arcs", "svg", false, [] {
        return svgDoc("width=\"256\" height=\"256\"", "<path d=\"M0 0" + repeat("a9 9 0 1 1 1 1", 250000) + "\"/>");
    });
    add("svg", "gradient of 100000 stops used by 40000 shapes", "svg", false, [] {
        return svgDoc("width=\"256\" height=\"256\"",
                      "<defs><linearGradient id=\"g\">" + repeat("<stop offset=\"0\"/>", 100000) +
                          "</linearGradient></defs>" +
                          repeat("<rect width=\"1\" height=\"1\" fill=\"url(#g)\"/>", 40000));
    });
    add("svg", "gradients chained 32 deep, 1000 stops, 50000 shapes", "svg", false, [] {
        std::string defs = "<linearGradient id=\"g0\">" + repeat("<stop offset=\"0\"/>", 1000) + "</linearGradient>";
        for (int i = 1; i < 32; ++i)
            defs += "<linearGradient id=\"g" + std::to_string(i) + "\" href=\"#g" + std::to_string(i - 1) + "\"/>";
        return svgDoc("width=\"256\" height=\"256\"",
                      "<defs>" + defs + "</defs>" +
                          repeat("<rect width=\"1\" height=\"1\" fill=\"url(#g31)\"/>", 50000));
    });
    add("svg", "style sheet of 1e6 @x; rules", "svg", false, [] {
        return svgDoc("width=\"256\" height=\"256\"",
                      "<style>" + repeat("@x;", 1000000) + "</style><rect width=\"9\" height=\"9\"/>");
    });
    add("svg", "style sheet of 100000 rules, 10000 rects", "svg", false, [] {
        return svgDoc("width=\"256\" height=\"256\"", "<style>" + repeat("rect{fill:red}", 100000) + "</style>" +
                                                          repeat("<rect width=\"1\" height=\"1\"/>", 10000));
    });

    addPaddingAndManyImagesCases(add);

    // ---- settings ----
    add("preferences", "Preferences.xml of 150000 entries", "xml", false, [] {
        std::string body;
        for (int i = 0; i < 150000; ++i)
            body += "<k" + std::to_string(i) + " type=\"int\">1</k" + std::to_string(i) + ">";
        return body;
    });
    add("preferences", "Preferences.xml: a string array of 300000 entries", "xml", false, [] {
        return "<RecentLoadedFiles type=\"string array\">" + repeat("<s>a</s>", 300000) + "</RecentLoadedFiles>";
    });
    add("preferences", "Preferences.xml damaged after 100000 entries", "xml", false,
        [] { return repeat("<LastNewDocWidth type=\"int\">32</LastNewDocWidth>", 100000) + "<x"; });
    return c;
}

// ---- opening, in the child ----

FrameTime firstFrame(const Document& doc)
{
    FrameTime t;
    t.frame = 0;
    t.seconds = 0.0f / doc.framesPerSecond;
    return t;
}

// As the canvas composes a document it shows: the first frame at the pixel size (pixel preview,
// the state a document opens in), and the picture for the display; then at the HD size.
bool composeAsCanvas(Document& doc, double& pixelSeconds, double& hdSeconds)
{
    for (int pass = 0; pass < 2; ++pass) {
        const auto start = Clock::now();
        doc.pixelize = pass == 0;
        const int w = doc.pixelize ? std::max(1, doc.pixWidth) : std::max(1, doc.width);
        const int h = doc.pixelize ? std::max(1, doc.pixHeight) : std::max(1, doc.height);
        {
            IntImage render;
            if (!render.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8) || !render.hasData())
                return false;
            doc.renderFrame(&render, false, firstFrame(doc), &doc.master);
            QImage display(render.getWidth(), render.getHeight(), QImage::Format_ARGB32_Premultiplied);
            if (display.isNull())
                return false;
            for (int y = 0; y < render.getHeight(); ++y) {
                const uint8_t* s = render.data8() + render.sampleIndex(0, y);
                QRgb* d = reinterpret_cast<QRgb*>(display.scanLine(y));
                for (int x = 0; x < render.getWidth(); ++x, s += 4)
                    d[x] = qPremultiply(qRgba(s[0], s[1], s[2], s[3]));
            }
        }
        (pass == 0 ? pixelSeconds : hdSeconds) = secondsSince(start);
    }
    return true;
}

std::string tempFolder()
{
    char pattern[] = "/tmp/hostile_open_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string();
}

// The picture at path as the frames of one layer, within the import size, as the editor's open
// does (a GIF's frames taken into the layer as they are decoded, the reader and the frames kept
// within the animation budget); null when nothing was read.
DocumentLayer* readImageLayer(const std::string& path, bool isGif, int& firstWidth, int& firstHeight)
{
    DocumentLayer* layer = nullptr;
    const auto take = [&](const IntImage& source) {
        int w = 0, h = 0;
        exportplan::normalizedCellSize(source.width, source.height, kMaxImportSize, w, h);
        IntImage scratch;
        const IntImage* frame = &source;
        if (w != source.width || h != source.height || source.pixelFormat != IntImage::INT_IMG_RGBA ||
            source.bitDepth != IntImage::INT_IMG_8) {
            scratch.init(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
            if (w != source.width || h != source.height)
                scratch.resampleFrom(source);
            else
                scratch.paste(source, 0, 0);
            frame = &scratch;
        }
        auto* content = new FrameImageDataBitmap(*frame);
        if (!layer) {
            firstWidth = frame->width;
            firstHeight = frame->height;
            layer = new DocumentLayer(content, "Layer");
        } else if (!layer->appendImageFrame(content)) {
            delete content;
        }
    };
    if (isGif) {
        int64_t kept = 0;
        bool over = false;
        ImageReadOptions options;
        options.cancelled = [&] { return over; };
        const GifProblem problem = loadGifAnimation(
            path.c_str(),
            [&](const uint32_t* pixels, int width, int height) {
                kept += int64_t(std::min(width, kMaxImportSize)) * std::min(height, kMaxImportSize) * 4;
                if (over || kept + int64_t(width) * height * 9 > IMAGE_FILE_DECODE_BYTES) {
                    over = true;
                    return;
                }
                IntImage frame(width, height, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                std::memcpy(frame.data8(), pixels, size_t(width) * size_t(height) * 4);
                take(frame);
            },
            nullptr, options);
        if (problem != GifProblem::None || over) {
            delete layer;
            return nullptr;
        }
        return layer;
    }
    IntImage image;
    if (loadImageFile(path, image) && image.width > 0)
        take(image);
    return layer;
}

// The shapes as one vector layer each in a group fitted into w x h, as the SVG open does.
DocumentLayer* svgGroup(std::vector<VectorShape>& shapes, int svgWidth, int svgHeight, int w, int h)
{
    const float scale = std::min(float(w) / float(svgWidth), float(h) / float(svgHeight));
    auto* group = new DocumentLayer(new FrameImageDataVector(), "svg");
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        VectorShape& shape = shapes[i];
        for (BezierPath& path : shape.paths)
            for (BezierNode& node : path.nodes)
                for (Point2f* p : {&node.pos, &node.inHandle, &node.outHandle})
                    p->x *= scale, p->y *= scale;
        group->insertChild(new DocumentLayer(new FrameImageDataVector(shape), "Shape"), group->children.count());
    }
    return group;
}

// Opens the file as the editor opens its kind. "opened" with the document composed, "refused"
// when the loader said no.
int openFile(const std::string& kind, const std::string& path)
{
    registerImageCodecs();
    setImageFileErrorReporter([](const std::string&) {});
    buildEffectPrototypes();
    const auto start = Clock::now();
    std::unique_ptr<Document> doc;
    std::string result = "opened";
    if (kind == "document") {
        doc = std::make_unique<Document>(1000, 1000);
        const std::string temp = tempFolder();
        const int r = loadDocument(*doc, temp, path);
        std::filesystem::remove_all(temp);
        if (r == DOCUMENT_LOAD_FAILED)
            doc.reset();
    } else if (kind == "preset") {
        IntImage img(64, 64, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
        img.fill(ColorRGBAd{0, 0, 0, 0}, false);
        for (int y = 24; y < 40; ++y)
            for (int x = 24; x < 40; ++x)
                img.data8()[img.sampleIndex(x, y) + 3] = 255;
        doc = std::make_unique<Document>(img, "Layer");
        doc->setCurrentLayer(*doc->master.children.at(0));
        const std::string temp = tempFolder();
        const bool read = readLayerEffectsFile(*doc, temp, path);
        std::filesystem::remove_all(temp);
        if (!read)
            doc.reset();
    } else if (kind == "image") {
        int w = 0, h = 0;
        const bool isGif = path.size() > 4 && path.compare(path.size() - 4, 4, ".gif") == 0;
        if (DocumentLayer* layer = readImageLayer(path, isGif, w, h)) {
            doc = std::make_unique<Document>(w, h);
            doc->pixWidth = w, doc->pixHeight = h;
            doc->setFrameCount(layer->frames.count(), false);
            doc->insertLayer(layer, TWString());
            doc->equalizeFrameCounts();
        }
    } else if (kind == "svg") {
        std::vector<VectorShape> shapes;
        int sw = 0, sh = 0;
        if (importSvgFile(path.c_str(), &shapes, &sw, &sh) && !shapes.empty() && sw > 0 && sh > 0) {
            const QSize size = DocumentFiles::svgProposedSize(sw, sh);
            doc = std::make_unique<Document>(size.width(), size.height());
            doc->pixWidth = size.width(), doc->pixHeight = size.height();
            DocumentLayer* group = svgGroup(shapes, sw, sh, size.width(), size.height());
            for (int i = 0; i < group->children.count(); ++i)
                fitLayerFrames(*group->children.at(i), doc->frameCount);
            doc->insertLayer(group, TWString());
        }
    } else if (kind == "palette") {
        TWArray<TWRGBColor> colours;
        result = loadPaletteFile(path, colours) ? "opened" : "refused";
    } else if (kind == "palette image" || kind == "colour list image" || kind == "document colours") {
        // Taken as the editor takes them: appended to a full palette (whose old colours are
        // looked for in the whole picture), into a colour list, or from the render of the picture
        // opened as a document (Add all document colours).
        std::vector<TWRGBColor> full;
        for (int k = 0; k < 128; ++k)
            full.emplace_back(float(k * 2), float(255 - k), 77.0f, 255.0f);
        const TWArray<TWRGBColor> palette(full);
        PictureColors colours;
        bool read = false;
        if (kind == "document colours") {
            int w = 0, h = 0;
            std::unique_ptr<Document> picture;
            if (DocumentLayer* layer = readImageLayer(path, false, w, h)) {
                picture = std::make_unique<Document>(w, h);
                picture->pixWidth = w, picture->pixHeight = h;
                picture->insertLayer(layer, TWString());
                IntImage render(w, h, IntImage::INT_IMG_RGBA, IntImage::INT_IMG_8);
                render.fill(ColorRGBAd{0.0, 0.0, 0.0, 0.0}, false);
                picture->renderFrame(&render, true, FrameTime{-1, 0.0f}, nullptr);
                read = collectSortedImageColors(render, 128, colours, palette);
            }
        } else {
            IntImage image;
            read = loadImageFile(path, image) &&
                   (kind == "palette image" ? collectImageColors(image, 128, colours, palette)
                                            : collectImageColors(image, 256, colours));
        }
        result = read ? "opened" : "refused";
    } else if (kind == "preferences") {
        PreferencesStore store(TWString(path.c_str()));
        store.getInt("LastNewDocWidth", 32);
        store.getStringArray("RecentLoadedFiles", TWArray<TWString>());
        result = store.damaged ? "damaged" : "opened";
    }
    const double loadSeconds = secondsSince(start);
    double pixelSeconds = 0, hdSeconds = 0;
    bool documentKind = kind == "document" || kind == "preset" || kind == "image" || kind == "svg";
    if (documentKind && !doc)
        result = "refused";
    if (doc && !composeAsCanvas(*doc, pixelSeconds, hdSeconds))
        result = "no-memory";
    std::printf("%s %.3f %.3f %.3f\n", result.c_str(), loadSeconds, pixelSeconds, hdSeconds);
    std::fflush(stdout);
    return 0;
}

// ---- the runner ----

long residentMiB(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    long size = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--open")
        return openFile(argv[2], argv[3]);

    std::vector<std::string> only;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else
            only.push_back(argv[i]);
    }
    const long capMiB = 4096;
    const double timeoutSeconds = 60.0;
    const std::string dir = "/tmp/hostile_open_bench_" + std::to_string(getpid()) + "/";
    mkdir(dir.c_str(), 0700);
    gScratch = dir + "scratch/";
    mkdir(gScratch.c_str(), 0700);
    if (!keep.empty())
        mkdir(keep.c_str(), 0700);
    std::printf("%-12s %-66s %8s %9s %7s %7s %7s %7s %8s  %s\n", "kind", "case", "file KB", "result", "load s",
                "pixel s", "HD s", "total s", "peak MiB", "flag");
    int escapes = 0;
    const std::vector<Case> all = cases();
    for (size_t index = 0; index < all.size(); ++index) {
        const Case& c = all[index];
        if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& o) {
                return (c.kind + " " + c.name).find(o) != std::string::npos;
            }))
            continue;
        const std::string path = dir + "case_" + std::to_string(index) + "." + c.ext;
        // Made in a process of its own, so that the opener's peak is its own.
        const pid_t maker = fork();
        if (maker == 0) {
            gScratch = dir + "scratch_" + std::to_string(getpid()) + "/";
            mkdir(gScratch.c_str(), 0700);
            buildEffectPrototypes();
            writeFile(path, c.make());
            std::filesystem::remove_all(gScratch);
            _exit(0);
        }
        int status = 0;
        waitpid(maker, &status, 0);
        struct stat st {};
        stat(path.c_str(), &st);
        const long long bytes = (long long)st.st_size;
        if (!keep.empty())
            writeFile(keep + "/case_" + std::to_string(index) + "." + c.ext, readFile(path));

        int out[2];
        if (pipe(out) != 0)
            return 1;
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl("/proc/self/exe", argv[0], "--open", c.kind.c_str(), path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string verdict;
        long peakSeen = 0;
        rusage usage{};
        while (true) {
            const pid_t done = wait4(child, &status, WNOHANG, &usage);
            if (done == child)
                break;
            const long rss = residentMiB(child);
            peakSeen = std::max(peakSeen, rss);
            if (rss > capMiB && verdict.empty()) {
                verdict = "over-cap";
                kill(child, SIGKILL);
            } else if (secondsSince(start) > timeoutSeconds && verdict.empty()) {
                verdict = "timed-out";
                kill(child, SIGKILL);
            }
            usleep(5000);
        }
        const double wall = secondsSince(start);
        char line[256] = {};
        const ssize_t n = read(out[0], line, sizeof line - 1);
        close(out[0]);
        char result[32] = "crashed";
        double load = 0, pixel = 0, hd = 0;
        if (verdict.empty() && n > 0 && WIFEXITED(status))
            std::sscanf(line, "%31s %lf %lf %lf", result, &load, &pixel, &hd);
        else if (!verdict.empty())
            std::snprintf(result, sizeof result, "%s", verdict.c_str());
        else if (WIFSIGNALED(status))
            std::snprintf(result, sizeof result, "crash:%d", WTERMSIG(status));
        const double peak = std::max(double(usage.ru_maxrss) / 1024.0, double(peakSeen));
        const bool small = bytes < 4LL * 1000 * 1000;
        const bool slow = wall > 2.0, large = peak > 1024.0;
        std::string flag;
        if (small && (slow || large || std::string(result).rfind("crash", 0) == 0)) {
            if (c.genuine)
                flag = std::string(slow ? "slow " : "") + (large ? "large" : "");
            else {
                flag = "ESCAPE";
                ++escapes;
            }
        }
        std::printf("%-12s %-66.66s %8lld %9s %7.3f %7.3f %7.3f %7.3f %8.1f  %s\n", c.kind.c_str(), c.name.c_str(),
                    bytes / 1024, result, load, pixel, hd, wall, peak, flag.c_str());
        std::fflush(stdout);
        unlink(path.c_str());
    }
    std::filesystem::remove_all(dir);
    std::printf("escapes: %d   load at end: %.1f\n", escapes, machineLoad1());
    return 0;
}
