// The preferences reader on arbitrary files (a damaged or hand-edited "Preferences.xml"): every
// entry read as every type, then a few settings written, saved over the file and read back.
#include "interface/services/preferencesstore.h"

#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Aborting turns a failed round-trip check into a crash that the fuzzer records.
void require(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzScratch() + "Preferences.xml";
    fuzzWriteFile(path, data, size);
    // Holds &, <, > and double quotes, so saving must escape them and reading must undo that
    // exactly.
    const char* folder = "/home/a&b/<x> \"q\"/";
    {
        PreferencesStore store(path.c_str());
        std::vector<std::string> keys;
        // At most 64 tags from the file's top-level entries, skipping tags with an embedded NUL,
        // since the TWString built from c_str() would cut them short.
        for (const XmlElement& e : store.tree.children)
            if (keys.size() < 64 && e.tag.find('\0') == std::string::npos)  // keys are C strings
                keys.push_back(e.tag);
        // The empty key is also tried against every getter.
        keys.push_back(std::string());
        for (const std::string& key : keys) {
            const TWString k(key.c_str());
            store.getString(k, "default");
            store.getInt(k, 7);
            store.getFloat(k, 0.5f);
            store.getBool(k, true);
            store.getStringArray(k, TWArray<TWString>());
        }
        store.getInt("WindowX", 100);
        store.getFloat("GridLineAlpha", 0.5f);
        store.getString("PaintColor", "255 208 0");
        store.getStringArray("RecentLoadedFiles", TWArray<TWString>());

        // These writes replace whatever the fuzzed file held under the same keys, and the checks
        // after the reread expect exactly these values back.
        store.setInt("WindowWidth", -1234);
        store.setFloat("GridLineAlpha", 0.25f);
        store.setBool("DrawGrids", false);
        store.setString("LastSaveDirectory", folder);
        TWArray<TWString> recent;
        recent.append("/a.tgf");
        recent.append("b <&> \"c\".tgf");
        store.setStringArray("RecentLoadedFiles", recent);
    }  // written back here

    PreferencesStore reread(path.c_str());
    reread.path = "";
    // Each check must hold whatever the input file contained, because every value checked was set
    // before the save.
    require(reread.getInt("WindowWidth", 0) == -1234);
    require(reread.getFloat("GridLineAlpha", 0.0f) == 0.25f);
    require(!reread.getBool("DrawGrids", true));
    require(std::string(reread.getString("LastSaveDirectory", "").c_str()) == folder);
    const TWArray<TWString> items = reread.getStringArray("RecentLoadedFiles", TWArray<TWString>());
    require(items.count() == 2 && std::string(items.at(1)->c_str()) == "b <&> \"c\".tgf");
    return 0;
}
