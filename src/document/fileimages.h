#pragma once
// The images one document or preset reads (its layers' images and its effects' images), found
// by walking its elements before any is decoded, so that every use is charged to the file's
// image budget first. Each stored image is decoded once, whatever its format; every use but the
// last gets a copy of it (the model owns one picture per use) and the last takes it.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "document/compressedimage.h"
#include "document/documentfile.h"
#include "document/effectxml.h"

class DocumentFileProgress;
class ImageBudgetLeft;
class XmlElement;

class FileImages : public EffectImageStore {
public:
    // cancelled (may be empty) is asked between images and between the windows of a large one,
    // from any thread that decodes.
    FileImages(const std::string& folder, ImageBudgetLeft& budget, std::function<bool()> cancelled);
    ~FileImages();
    FileImages(const FileImages&) = delete;
    FileImages& operator=(const FileImages&) = delete;

    // Planning, before chargeDeclared: a use of a layer or frame image, and the images the
    // "effect" children of element read (each effect read as the reader will, its images noted).
    void noteLayerImage(const std::string& name);
    void noteEffects(const XmlElement& element);

    // Charges what every noted use declares, before anything is decoded: the work of each (the
    // full image it declares, every use) and the memory of effect images (decoded whole). False
    // when the file's images do not fit (nothing was decoded, the budget says why) or the read
    // was cancelled. Each image's headers read are one step of progress (imageNames()).
    bool chargeDeclared(DocumentFileProgress* progress = nullptr);
    // After chargeDeclared: whether every noted image's headers could be read, and what the
    // images need by their headers (see DocumentBudgetRead::needed): the work charged, and as
    // memory the effect images whole with the largest picture a codec makes on the way (all a
    // preset holds; a document's layer images are held cropped: heldNeed).
    bool allDeclared() const { return allDeclared_; }
    DocumentImageBudget declaredNeed() const { return need_; }
    // After chargeDeclared: the decodes behind the work charged, every use counted.
    DocumentDecodeCount declaredDecoding() const { return decoding_; }
    // After chargeDeclared: the memory the read holds at its peak once every image is in: the
    // layer images each cropped to its content, for every use, beside declaredNeed's memory. The
    // crops of images not decoded yet are found by decoding them without keeping anything (on
    // the pool, as long as decoding them all takes, and stopped when the read is cancelled); a
    // picture of another format not decoded yet counts whole.
    long long heldNeed();

    // The number of distinct images noted, and of those the layers name (one step of progress
    // each: their headers read, and a layer image decoded).
    long long imageNames() const { return (long long)entries_.size(); }
    long long layerImageNames() const;

    // Decodes the noted ".cbiz" layer images ahead on the pool, each charged its crop once per
    // use before the crop is allocated; an image that fails is left to layerImage, which then
    // reads it itself and fails as it would have without this. Each name is one step of
    // progress, fetched or not.
    void prefetch(DocumentFileProgress* progress);

    // The bitmap of one use of a layer image (bounds exact, cropped unless its content fills it),
    // prefetched or decoded now; false (reported) when it cannot be read or passes the budget.
    bool layerImage(const std::string& name, FrameImageDataBitmap*& out);

    // An effect's image (while planning: noted, and false).
    bool read(const std::string& fileName, long long maxPixels, IntImage& out) override;

    // What the effect images handed out cost as stored again: every one is written as an image
    // of its own on saving (work: the raw file and the file's own share; memory: its bytes).
    long long effectImagesWork() const { return effectWorkOut_; }
    long long effectImagesMemory() const { return effectMemoryOut_; }

    // Whether the read was cancelled (a decode stopped by it fails).
    bool cancelled() const;

private:
    struct Entry;
    Entry& entry(const std::string& name);
    bool decodeLayerImage(Entry& e, CbizCodec& codec, bool tentative, std::string* error);

    std::string folder_;
    ImageBudgetLeft& budget_;
    std::function<bool()> cancelled_;
    bool planning_ = true;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<std::string, Entry*> index_;
    CbizCodec codec_;  // the reader thread's
    long long effectWorkOut_ = 0;
    long long effectMemoryOut_ = 0;
    bool allDeclared_ = true;
    DocumentImageBudget need_;
    DocumentDecodeCount decoding_;
};
