#include "interface/shell/preferencesstore.h"

#include "tarrowind_std_core/data/twfile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kTypeString = "string";
const char* const kTypeStringArray = "string array";
const char* const kTypeInt = "int";
const char* const kTypeFloat = "float";
const char* const kTypeBool = "bool";

std::string str(const TWString& s)
{
    return std::string(s.c_str());
}

// The writer's form of the tree, as XmlDocument::save would put it in a file.
std::string serialize(const XmlDocument& tree)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f)
        return std::string();
    for (const XmlElement& e : tree.children)
        e.write(f, 0);
    std::fclose(f);
    std::string out(buffer ? buffer : "", size);
    std::free(buffer);
    return out;
}

// An entry carries one attribute, its type. Any other (a hand-edited or damaged file's) goes when
// the entry is written: a name holding a quote would be read back swallowing the type after it.
void setTypeOnly(XmlElement& e, const std::string& type)
{
    e.attributeNames.clear();
    e.attributeValues.clear();
    e.setAttribute(std::string("type"), type);
}

// Decimal integer text: leading blanks and a sign allowed, reading stops at the first other
// character. False when no digit is found or the number does not fit in an int.
bool parseInt(const char* text, int& out)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > limit)
            return false;
    }
    out = static_cast<int>(negative ? -v : v);
    return true;
}

// Decimal number text in the C convention; false when it is no number or no finite float.
bool parseFloat(const char* text, float& out)
{
    char* end = nullptr;
    const double v = tw::parseNumber(text, &end);
    if (end == text || !std::isfinite(v) || std::fabs(v) > FLT_MAX)
        return false;
    out = static_cast<float>(v);
    return true;
}

} // namespace

TWString preferencesFilePath(const TWString& appDataFolder)
{
    if (appDataFolder.textLength() == 0)
        return TWString("");
    return appDataFolder + "/Preferences.xml";
}

PreferencesStore::PreferencesStore(const TWString& filePath) : path(filePath.c_str())
{
    // A file that cannot be read leaves the store empty; every read then creates its default.
    if (path.textLength() > 0 && !tree.load(str(path)))
        tree.children.clear();
}

PreferencesStore::~PreferencesStore()
{
    save();
}

PreferencesStore& PreferencesStore::operator=(const PreferencesStore& other)
{
    if (this != &other) {
        path = other.path;
        tree = other.tree;
    }
    return *this;
}

bool PreferencesStore::save() const
{
    if (path.textLength() == 0)
        return false;
    const std::string file = str(path);
    makeDirectories(pathFolder(file));
    return writeFileReplacing(file, serialize(tree));
}

XmlElement* PreferencesStore::find(const TWString& key)
{
    return tree.findChild(str(key));
}

XmlElement* PreferencesStore::setValue(const TWString& key, const TWString& valueText, const TWString& typeText,
                                       bool saveNow)
{
    // An element without a tag would be written as "< type=...>" and read back as something else,
    // swallowing the entries after it.
    if (key.textLength() == 0)
        return nullptr;
    XmlElement* e = find(key);
    if (e) {
        e->text = str(valueText);
        // Children (only a hand-edited file has them here) would be written before the text and
        // bring it back with the closing tag's line break and indentation.
        e->children.clear();
    } else {
        e = tree.addChild(str(key), str(valueText));
    }
    setTypeOnly(*e, str(typeText));
    if (saveNow)
        save();
    return e;
}

const XmlElement* PreferencesStore::typedEntry(const TWString& key, const TWString& defaultText, const char* type,
                                               bool saveNow)
{
    const XmlElement* e = find(key);
    if (!e)
        e = setValue(key, defaultText, type, saveNow);
    return e && e->attribute("type", "") == type ? e : nullptr;
}

TWString PreferencesStore::getString(const TWString& key, const TWString& defaultValue, bool saveNow)
{
    const XmlElement* e = typedEntry(key, defaultValue, kTypeString, saveNow);
    return e ? TWString(e->text.c_str()) : defaultValue;
}

void PreferencesStore::setString(const TWString& key, const TWString& value, bool saveNow)
{
    setValue(key, value, kTypeString, saveNow);
}

int PreferencesStore::getInt(const TWString& key, int defaultValue, bool saveNow)
{
    const XmlElement* e = typedEntry(key, TWString(defaultValue), kTypeInt, saveNow);
    int v = defaultValue;
    return e && parseInt(e->text.c_str(), v) ? v : defaultValue;
}

void PreferencesStore::setInt(const TWString& key, int value, bool saveNow)
{
    setValue(key, TWString(value), kTypeInt, saveNow);
}

float PreferencesStore::getFloat(const TWString& key, float defaultValue, bool saveNow)
{
    const XmlElement* e = typedEntry(key, TWString(defaultValue), kTypeFloat, saveNow);
    float v = defaultValue;
    return e && parseFloat(e->text.c_str(), v) ? v : defaultValue;
}

void PreferencesStore::setFloat(const TWString& key, float value, bool saveNow)
{
    setValue(key, TWString(value), kTypeFloat, saveNow);
}

bool PreferencesStore::getBool(const TWString& key, bool defaultValue, bool saveNow)
{
    const XmlElement* e = typedEntry(key, TWString(defaultValue ? 1 : 0), kTypeBool, saveNow);
    int v = 0;
    return e && parseInt(e->text.c_str(), v) ? v != 0 : defaultValue;
}

void PreferencesStore::setBool(const TWString& key, bool value, bool saveNow)
{
    setValue(key, TWString(value ? 1 : 0), kTypeBool, saveNow);
}

TWArray<TWString> PreferencesStore::getStringArray(const TWString& key, const TWArray<TWString>& defaultValue)
{
    const XmlElement* e = find(key);
    if (!e) {
        setStringArray(key, defaultValue, false);
        return defaultValue;
    }
    if (e->attribute("type", "") != kTypeStringArray)
        return defaultValue;
    TWArray<TWString> out;
    for (const XmlElement& c : e->children)
        if (c.tag == "Item")
            out.append(TWString(c.text.c_str()));
    return out;
}

void PreferencesStore::setStringArray(const TWString& key, const TWArray<TWString>& values, bool saveNow)
{
    if (key.textLength() == 0)
        return;
    XmlElement* e = find(key);
    if (!e)
        e = tree.addChild(str(key), std::string());
    setTypeOnly(*e, kTypeStringArray);
    e->children.clear();
    for (int i = 0; i < values.count(); ++i)
        e->addChild("Item", str(*values.at(i)));
    if (saveNow)
        save();
}
