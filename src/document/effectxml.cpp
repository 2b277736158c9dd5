/*
 * Writes and reads the "effect" element. Writing puts enabled, type, name and version attributes
 * on a new child, then writes either every parameter through writeParameter or, for an effect
 * without parameters, the fields through the codec registered for its type id. Reading accepts
 * only a plain decimal type id and clones that type's prototype. A field codec fills an effect
 * without parameters; otherwise children are matched to parameters by name. The stored version is
 * set before upgradeFromVersion runs. Codecs live in a fixed table indexed by type id, filled by
 * registerEffectFieldCodec.
 */
#include "document/effectxml.h"

#include <climits>
#include <cmath>
#include <vector>

#include "document/compressedimage.h"
#include "document/documentfile.h"
#include "document/xmlvalues.h"

namespace {

// The table has kMaxTypeId + 1 slots; slot 0 stays unused because ids below 1 are refused.
constexpr int kMaxTypeId = 25;

// There is no range check here; both callers check 1..kMaxTypeId first.
EffectFieldCodec& codecSlot(int typeId)
{
    // A static array starts with null function pointers, so an unregistered slot reads as having
    // no codec.
    static EffectFieldCodec codecs[kMaxTypeId + 1];
    return codecs[typeId];
}

// The element name is the parameter's key; a type not listed writes no element.
void writeParameter(const TWParameter& p, XmlElement& element)
{
    const TWString name(p.key.c_str());
    switch (p.getType()) {
    case TYPE_BOOL: writeBoolElement(element, name, p.getBool()); break;
    case TYPE_INT: writeRealElement(element, name, double(p.getInt())); break;
    case TYPE_DOUBLE:
        // Not narrowed to float: a value such as 0.1 then reads back as itself.
        writeRealElement(element, name, p.getDouble());
        break;
    case TYPE_COLOR_LIST: {
        TWArray<TWRGBColor> colors;
        for (const ColorRGBAd& c : p.getColorList().colors)
            colors.append(TWRGBColor(float(c.r * 255.0), float(c.g * 255.0), float(c.b * 255.0), float(c.a * 255.0)));
        writeColorListElement(element, name, colors);
        break;
    }
    case TYPE_CHOICE: writeRealElement(element, name, double(p.getChoice())); break;
    case TYPE_POINT_2D: {
        const Point2f v = p.getPoint2D();
        writePoint2dElement(element, name, v.x, v.y);
        break;
    }
    default: break;  // no effect has string parameters
    }
}

void readParameter(TWParameter& p, const XmlElement& child)
{
    switch (p.getType()) {
    case TYPE_BOOL: p.setBool(readBoolElement(child)); break;
    case TYPE_INT:
        // Truncated toward zero and kept as stored: the editing limits are the controls' business
        // (a stored glow radius of 0 is no glow, not the smallest one), and every effect copes
        // with any integer.
        p.setInt(effectIntFromReal(readRealElement(child), INT_MIN, INT_MAX));
        break;
    case TYPE_DOUBLE: p.setDouble(readRealElement(child)); break;
    case TYPE_COLOR_LIST: {
        const TWArray<TWRGBColor> list = readColorListElement(child);
        std::vector<ColorRGBAd> colors;
        for (int i = 0; i < list.count(); ++i) {
            const TWRGBColor& c = *list.at(i);
            const float rgba[4] = {c.r, c.g, c.b, c.a};
            double unit[4];
            colorFloatsToUnitDoubles(rgba, unit);
            colors.push_back(ColorRGBAd{unit[0], unit[1], unit[2], unit[3]});
        }
        p.setColorList(colors);
        break;
    }
    case TYPE_CHOICE: {
        // A damaged file must not select past the options.
        const int last = int(p.getChoiceOptions().size()) - 1;
        p.setChoice(effectIntFromReal(readRealElement(child), 0, last < 0 ? 0 : last));
        break;
    }
    case TYPE_POINT_2D: p.setPoint2D(readPoint2dElement(child)); break;
    default: break;
    }
}

}  // namespace

void registerEffectFieldCodec(int typeId, const EffectFieldCodec& codec)
{
    if (typeId < 1 || typeId > kMaxTypeId)
        return;
    codecSlot(typeId) = codec;
}

const EffectFieldCodec* findEffectFieldCodec(int typeId)
{
    if (typeId < 1 || typeId > kMaxTypeId)
        return nullptr;
    const EffectFieldCodec& c = codecSlot(typeId);
    // A slot with neither function counts as absent. A codec with only read is still returned, so
    // writers check codec->write.
    return c.write || c.read ? &c : nullptr;
}

int effectIntFromReal(double value, int lo, int hi)
{
    // Clamping happens on the double before the cast, so the int conversion stays in range: -2.7
    // gives -2, and 3e12 with hi INT_MAX gives INT_MAX.
    double v = std::isnan(value) ? 0.0 : std::trunc(value);
    if (v < double(lo))
        v = double(lo);
    if (v > double(hi))
        v = double(hi);
    return int(v);
}

void writeEffectElement(const ImageEffect& effect, XmlElement& parent, int* imageCounter, const std::string& folder,
                        const std::string& prefix, const std::string& suffix)
{
    XmlElement* e = parent.addChild("effect", "");
    e->setAttribute("enabled", effect.enabled ? "1" : "0");
    e->setAttribute("type", xmlIntText(effect.typeId()));
    e->setAttribute("name", effect.displayName());
    e->setAttribute("version", xmlIntText(effect.version()));

    const std::vector<TWParameter>* params = effect.parameters();
    // An effect with parameters never consults its codec.
    if (!params->empty()) {
        for (const TWParameter& p : *params)
            writeParameter(p, *e);
        return;
    }
    const EffectFieldCodec* codec = findEffectFieldCodec(effect.typeId());
    if (!codec || !codec->write)
        return;
    // When imageCounter is null, this effect's images are numbered from 0 on their own.
    int localCounter = 0;
    EffectImageTarget target;
    target.counter = imageCounter ? imageCounter : &localCounter;
    target.folder = folder;
    target.prefix = prefix;
    target.suffix = suffix;
    codec->write(effect, *e, target);
}

bool readEffectImage(const EffectImageSource& images, const std::string& fileName, long long maxPixels, IntImage& out)
{
    // A store has already charged its images. Otherwise admit charges the declared work first and
    // charges memory only if the work charge succeeds.
    if (images.store)
        return images.store->read(fileName, maxPixels, out);
    const DeclaredAdmit admit = [](void* context, const DeclaredImage& declared) {
        ImageBudgetLeft* budget = static_cast<ImageBudgetLeft*>(context);
        return budget->chargeWork(static_cast<long long>(declared.work)) &&
               budget->chargeMemory(static_cast<long long>(declared.bytes));
    };
    // Without a budget, no admit callback is passed.
    return loadImageCbizWithin(images.folder, fileName, maxPixels, images.budget ? admit : nullptr, images.budget, out);
}

ImageEffect* readEffectElement(const XmlElement& element, const std::string& folder)
{
    EffectImageSource images;
    images.folder = folder;
    return readEffectElement(element, images);
}

ImageEffect* readEffectElement(const XmlElement& element, const EffectImageSource& images)
{
    // A missing version attribute counts as version 1.
    const int version = element.hasAttribute("version") ? xmlParseInt(element.attribute("version", "")) : 1;
    // The type id is a plain decimal number; "1e10" or "2.5" name no effect (a lenient reading
    // took the leading digits and loaded an effect nobody stored).
    const std::string typeText = element.attribute("type", "");
    // One sign and at most 9 digits are allowed, so the value fits an int: "-12" passes, while "+"
    // alone (at equals size) and "1e10" fail.
    const size_t at = typeText.size() > 0 && (typeText[0] == '-' || typeText[0] == '+') ? 1 : 0;
    const bool plain = at < typeText.size() && typeText.size() - at <= 9 &&
                       typeText.find_first_not_of("0123456789", at) == std::string::npos;
    if (!plain)
        return nullptr;
    const int type = xmlParseInt(typeText);

    const ImageEffect* prototype = findEffectPrototype(type);
    if (!prototype)
        return nullptr;
    ImageEffect* effect = prototype->clone();
    if (!effect)
        return nullptr;
    // An empty parameter list marks a field effect, which is made enabled and filled only by its
    // codec.
    if (effect->parameters()->empty()) {
        // Field effects are made anew, enabled, and take their own children.
        effect->enabled = true;
        const EffectFieldCodec* codec = findEffectFieldCodec(type);
        if (codec && codec->read)
            codec->read(*effect, element, images);
    }

    // The version is set before upgradeFromVersion so the upgrade sees the stored version along
    // with the stored values.
    effect->setVersion(version);

    std::vector<TWParameter>* params = effect->parameters();
    if (!params->empty()) {
        // Children with unknown names are ignored; when two children share a name, the later one
        // wins.
        for (const XmlElement& child : element.children) {
            const std::string name = child.attribute("name", "");
            for (TWParameter& p : *params) {
                if (p.key == name)
                    readParameter(p, child);
            }
        }
    }
    effect->upgradeFromVersion();
    return effect;
}
