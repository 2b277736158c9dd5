/*
 * Tests PreferencesStore, which loads a file of typed top-level entries into an in-memory tree
 * when it is constructed, serves typed getters and setters on that tree, and writes the whole tree
 * back on save, on a saveNow write or from its destructor. Getters reject malformed stored text by
 * returning the default. A missing key gets its default stored at the end of the tree. A setter
 * keeps an entry's place even when its type changes. saveNow writes go to a writer thread and are
 * waited for by flush or waitForPreferencesWrites; a failed write leaves the old file and no
 * leftovers beside it. Damaged files are salvaged entry by entry and kept byte for byte as a
 * numbered copy beside the file. Several tests set path to empty so that the destructor writes
 * nothing.
 */
#include "interface/services/preferencesstore.h"

#include "support/comma_locale.h"
#include "support/filesizelimit.h"
#include "support/tempdir.h"
#include "tarrowind_std_core/data/twfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The reference file: the writer must produce it byte for byte, and the reader must parse every
// entry of it back.
const std::string kGolden = std::string(TG_TEST_DATA_DIR) + "/preferences/golden.xml";

// Keeps the order of items; an empty vector gives an empty array, which is how an empty stored
// array is written below.
TWArray<TWString> strings(const std::vector<const char*>& items)
{
    TWArray<TWString> out;
    for (const char* s : items)
        out.append(TWString(s));
    return out;
}

// Converts back to std::string so that EXPECT_EQ compares and prints whole lists.
std::vector<std::string> toStd(const TWArray<TWString>& items)
{
    std::vector<std::string> out;
    for (int i = 0; i < items.count(); ++i)
        out.emplace_back(items.at(i)->c_str());
    return out;
}

// Top-level tags in tree order; used to prove that setters keep places and that reading stored
// keys adds nothing.
std::vector<std::string> tagsOf(const PreferencesStore& store)
{
    std::vector<std::string> out;
    for (const XmlElement& e : store.tree.children)
        out.push_back(e.tag);
    return out;
}

// The golden file's settings, written in its order through the setters.
void writeGoldenSettings(PreferencesStore& store)
{
    // New keys are appended to the tree, so these calls must follow the golden file's entry order
    // for the byte comparison to hold.
    store.setInt("PreferencesVersion", 1);
    store.setInt("WindowX", -40);
    // Both values are exactly representable, so rounding cannot make the output differ between the
    // two locale runs.
    store.setFloat("GridLineAlpha", 0.5f);
    store.setFloat("LastNewDocScale", 12.75f);
    store.setString("PaintColor", "255 208 0");
    store.setBool("DrawGrids", true);
    store.setBool("RecolorOnionSkin", false);
    // The second path carries &, < and >, so the golden file also pins how markup characters are
    // escaped.
    store.setStringArray("RecentLoadedFiles", strings({"/home/ana/cat.tgf", "/home/ana/dog & <bird>.tgf"}));
    // An empty array still becomes an entry, typed "string array" and with no items.
    store.setStringArray("shortcutOverrides", TWArray<TWString>());
}

}  // namespace

TEST(PreferencesStore, WritesTheGoldenFileAlsoUnderACommaLocale)
{
    const std::string golden = readFileBytes(kGolden);
    ASSERT_FALSE(golden.empty());
    // The first pass runs in the default locale; the second sets a decimal-comma locale for its
    // whole block.
    for (bool comma : {false, true}) {
        TestTempDir dir;
        const std::string path = dir.file("Preferences.xml");
        {
            // The locale is declared before the store, so the store's destructor writes the file
            // while the comma locale is still active, and only then is the locale dropped.
            std::unique_ptr<CommaLocale> locale;
            if (comma) {
                locale = std::make_unique<CommaLocale>();
                // GTEST_SKIP in the second pass skips only after the first pass has already been
                // checked.
                if (!locale->active() || !locale->printsComma())
                    GTEST_SKIP() << "no decimal-comma locale can be set on this machine";
            }
            PreferencesStore store(path.c_str());
            writeGoldenSettings(store);
            // Setters alone never touch the disk; the file appears only when the destructor
            // writes.
            EXPECT_FALSE(std::filesystem::exists(path)) << "written before any save";
        }  // the destructor writes the file
        EXPECT_EQ(readFileBytes(path), golden) << (comma ? "comma locale" : "C locale");
    }
}

TEST(PreferencesStore, ReadsTheGoldenFileAlsoUnderACommaLocale)
{
    // The golden floats use a point; reading them correctly under a comma locale shows that
    // parsing does not follow the process locale.
    CommaLocale locale;
    if (!locale.active() || !locale.printsComma())
        GTEST_SKIP() << "no decimal-comma locale can be set on this machine";
    PreferencesStore store(kGolden.c_str());
    // With an empty path the store writes nothing, so its destructor cannot rewrite the shared
    // test data.
    store.path = "";  // never write the fixture back
    EXPECT_EQ(store.getInt("PreferencesVersion", 0), 1);
    EXPECT_EQ(store.getInt("WindowX", 100), -40);
    EXPECT_EQ(store.getFloat("GridLineAlpha", 0.1f), 0.5f);
    EXPECT_EQ(store.getFloat("LastNewDocScale", 10.0f), 12.75f);
    EXPECT_STREQ(store.getString("PaintColor", "").c_str(), "255 208 0");
    EXPECT_TRUE(store.getBool("DrawGrids", false));
    EXPECT_FALSE(store.getBool("RecolorOnionSkin", true));
    EXPECT_EQ(toStd(store.getStringArray("RecentLoadedFiles", TWArray<TWString>())),
              (std::vector<std::string>{"/home/ana/cat.tgf", "/home/ana/dog & <bird>.tgf"}));
    // The stored empty array wins over the non-empty default, so an empty list reads as empty and
    // not as missing.
    EXPECT_TRUE(toStd(store.getStringArray("shortcutOverrides", strings({"x"}))).empty());
}

TEST(PreferencesStore, GettersOnStoredEntries)
{
    TestTempDir dir;
    const std::string path = dir.file("Preferences.xml");
    // One entry per edge case. The file has no root element: the store reads a plain sequence of
    // top-level entries.
    writeFileBytes(path, "<BoolTwo type=\"bool\">2</BoolTwo>\n"
                         "<BoolZero type=\"bool\">0</BoolZero>\n"
                         "<BoolText type=\"bool\">yes</BoolText>\n"
                         "<WindowX type=\"string\">300</WindowX>\n"
                         "<IntWord type=\"int\">abc</IntWord>\n"
                         "<IntHuge type=\"int\">99999999999</IntHuge>\n"
                         "<IntTail type=\"int\">12abc</IntTail>\n"
                         "<IntBlank type=\"int\"></IntBlank>\n"
                         "<IntSigned type=\"int\">  -7</IntSigned>\n"
                         "<IntPlus type=\"int\">+5</IntPlus>\n"
                         "<IntMin type=\"int\">-2147483648</IntMin>\n"
                         "<IntMax type=\"int\">2147483647</IntMax>\n"
                         "<IntOver type=\"int\">2147483648</IntOver>\n"
                         "<IntUnder type=\"int\">-2147483649</IntUnder>\n"
                         "<FloatWord type=\"float\">abc</FloatWord>\n"
                         "<FloatTail type=\"float\">0.25xyz</FloatTail>\n"
                         "<FloatComma type=\"float\">0,75</FloatComma>\n"
                         "<FloatHuge type=\"float\">1e39</FloatHuge>\n"
                         "<FloatNan type=\"float\">nan</FloatNan>\n"
                         "<FloatInt type=\"float\">3</FloatInt>\n"
                         "<NoType>5</NoType>\n"
                         "<RecentLoadedFiles type=\"string array\"><Item>a</Item><Other>b</Other><Item>c</Item>"
                         "</RecentLoadedFiles>\n"
                         "<ArrayAsString type=\"string\">x</ArrayAsString>\n");
    PreferencesStore store(path.c_str());
    const size_t entries = store.tree.children.size();

    // A stored "2" reads as true and "0" as false.
    EXPECT_TRUE(store.getBool("BoolTwo", false));
    EXPECT_FALSE(store.getBool("BoolZero", true));
    // "yes" is no number, so getBool returns whatever default it is given: true here, false on the
    // next line.
    EXPECT_TRUE(store.getBool("BoolText", true));
    EXPECT_FALSE(store.getBool("BoolText", false));

    // A result of 100 marks rejection. For example, "12abc" gives 12 and "  -7" gives -7. INT_MIN
    // and INT_MAX are accepted, but one past either end falls back to 100, as do a word, a blank
    // and an entry without a type.
    const struct {
        const char* key;
        int expected;
    } ints[] = {
        {"WindowX", 100},  // stored as a string: the default, and the entry stays a string
        {"IntWord", 100},  // no number
        {"IntHuge", 100},  // does not fit in an int
        {"IntTail", 12},   // reading stops at the first character after the digits
        {"IntBlank", 100},   {"IntSigned", -7}, {"IntPlus", 5},    {"IntMin", INT_MIN},
        {"IntMax", INT_MAX}, {"IntOver", 100},  {"IntUnder", 100}, {"NoType", 100},
    };
    for (const auto& c : ints)
        EXPECT_EQ(store.getInt(c.key, 100), c.expected) << c.key;
    // A type mismatch does not rewrite the entry: it keeps type "string" and its text "300".
    EXPECT_EQ(store.tree.findChild("WindowX")->attribute("type", ""), "string");
    EXPECT_EQ(store.tree.findChild("WindowX")->text, "300");

    // A result of -1 marks rejection. "0,75" reads 0 because parsing stops at the comma; 1e39 is
    // out of float range and nan is refused, so both fall back to -1; "3" reads as 3.0.
    const struct {
        const char* key;
        float expected;
    } floats[] = {
        {"FloatWord", -1.0f}, {"FloatTail", 0.25f}, {"FloatComma", 0.0f},
        {"FloatHuge", -1.0f}, {"FloatNan", -1.0f},  {"FloatInt", 3.0f},
    };
    for (const auto& c : floats)
        EXPECT_EQ(store.getFloat(c.key, -1.0f), c.expected) << c.key;

    // Only Item children count as array items, so "b" under Other is skipped, leaving a and c.
    EXPECT_EQ(toStd(store.getStringArray("RecentLoadedFiles", TWArray<TWString>())),
              (std::vector<std::string>{"a", "c"}));
    // An entry stored as a plain string, read as an array, gives the default and not its text.
    EXPECT_EQ(toStd(store.getStringArray("ArrayAsString", strings({"d"}))), (std::vector<std::string>{"d"}));
    EXPECT_EQ(store.tree.children.size(), entries) << "reading stored keys added entries";
    store.path = "";
}

TEST(PreferencesStore, MissingKeysStoreTheirDefaultsAndSettersKeepPlaces)
{
    TestTempDir dir;
    const std::string path = dir.file("Preferences.xml");
    writeFileBytes(path, "<First type=\"int\">1</First>\n<Second type=\"string\">s</Second>\n");
    // Kept to show that defaults stored by getters do not reach the file until something saves.
    const std::string before = readFileBytes(path);
    PreferencesStore store(path.c_str());

    // Each getter on a missing key returns the default and also appends an entry holding that
    // value, typed by the getter.
    EXPECT_EQ(store.getInt("GridLineSpacing", 1), 1);
    EXPECT_EQ(store.getFloat("GridLineAlpha", 0.5f), 0.5f);
    EXPECT_TRUE(store.getBool("DrawGrids", true));
    EXPECT_STREQ(store.getString("PaintColor", "255 208 0").c_str(), "255 208 0");
    EXPECT_EQ(toStd(store.getStringArray("RecentLoadedFiles", strings({"r"}))), (std::vector<std::string>{"r"}));
    store.setStringArray("Empty", TWArray<TWString>());

    const XmlElement* spacing = store.tree.findChild("GridLineSpacing");
    ASSERT_NE(spacing, nullptr);
    EXPECT_EQ(spacing->text, "1");
    EXPECT_EQ(spacing->attribute("type", ""), "int");
    // Floats are stored with six decimals, so 0.5 becomes "0.500000"; a true bool is stored as
    // "1".
    EXPECT_EQ(store.tree.findChild("GridLineAlpha")->text, "0.500000");
    EXPECT_EQ(store.tree.findChild("DrawGrids")->text, "1");
    // The default array {"r"} is stored as a single Item child.
    EXPECT_EQ(store.tree.findChild("RecentLoadedFiles")->children.size(), 1u);
    const XmlElement* empty = store.tree.findChild("Empty");
    EXPECT_EQ(empty->attribute("type", ""), "string array");
    EXPECT_TRUE(empty->children.empty());
    EXPECT_EQ(readFileBytes(path), before) << "defaults without saveNow reach the file only at the next save";

    // Rewriting an entry keeps its place, also when its type changes; a saveNow write saves everything.
    store.setString("First", "now text");
    // Second changes from a string to a string array, yet stays in second place.
    store.setStringArray("Second", strings({"x", "y"}));
    // Only this call passes saveNow, but the reread store sees First and Second as well, because
    // such a write saves the whole tree.
    store.setInt("GridLineSpacing", 4, true);
    EXPECT_EQ(tagsOf(store), (std::vector<std::string>{"First", "Second", "GridLineSpacing", "GridLineAlpha",
                                                       "DrawGrids", "PaintColor", "RecentLoadedFiles", "Empty"}));
    // A fresh load gives the same tag order, so the file keeps the tree's order.
    PreferencesStore reread(path.c_str());
    EXPECT_EQ(tagsOf(reread), tagsOf(store));
    EXPECT_EQ(reread.getInt("GridLineSpacing", 1), 4);
    EXPECT_STREQ(reread.getString("First", "").c_str(), "now text");
    // First now holds text, so reading it as an int gives the default 9.
    EXPECT_EQ(reread.getInt("First", 9), 9);

    // An empty key stores nothing: its element could not be written so that it reads back.
    const std::vector<std::string> tags = tagsOf(store);
    // With an empty key, getters return their defaults without storing anything, setters change
    // nothing, and setValue returns nullptr.
    EXPECT_EQ(store.getInt("", 5), 5);
    EXPECT_STREQ(store.getString("", "s").c_str(), "s");
    store.setBool("", true);
    store.setStringArray("", strings({"x"}));
    EXPECT_EQ(store.setValue("", "1", "int"), nullptr);
    EXPECT_EQ(tagsOf(store), tags);

    // A missing key read with saveNow is written at once.
    store.getInt("LastExportExtension", 0, true);
    // A store loaded right after the handed-over write already sees the key, as the writer-thread
    // test also expects of loads.
    PreferencesStore third(path.c_str());
    EXPECT_NE(third.tree.findChild("LastExportExtension"), nullptr);
}

TEST(PreferencesStore, PathsWithMarkupSurviveARestart)
{
    TestTempDir dir;
    const std::string path = dir.file("Preferences.xml");
    // A quote, an ampersand and angle brackets, used both in a string value and in an array item.
    const char* folder = "/home/a&b/<x> \"quoted\"/";
    const char* recent = "/tmp/R&D <draft> \"v2\".tgf";
    // A hand-edited entry with children of its own takes the value cleanly.
    writeFileBytes(path, "<LastSaveDirectory type=\"string\"><Item>old</Item></LastSaveDirectory>\n");
    {
        // The old entry held an Item child; the restarted read must still return exactly the new
        // folder string.
        PreferencesStore store(path.c_str());
        store.setString("LastSaveDirectory", folder, true);
        store.setStringArray("RecentLoadedFiles", strings({recent, "plain.tgf"}), true);
    }
    PreferencesStore restarted(path.c_str());
    EXPECT_STREQ(restarted.getString("LastSaveDirectory", "").c_str(), folder);
    EXPECT_EQ(toStd(restarted.getStringArray("RecentLoadedFiles", TWArray<TWString>())),
              (std::vector<std::string>{recent, "plain.tgf"}));

    // An independent reader agrees once the top-level entries are wrapped in one root element.
    if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    // The file is a sequence of top-level elements with no single root, so it is wrapped before a
    // standard XML parser can read it.
    const std::string wrapped = dir.file("wrapped.xml");
    writeFileBytes(wrapped, "<root>\n" + readFileBytes(path) + "</root>\n");
    const std::string out = dir.file("etree.txt");
    // The script joins, with newlines, the folder's text, the array's type attribute and each
    // Item's text. Escaping is thus checked by a parser other than the store's own.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "a = r.find('RecentLoadedFiles')\n"
        "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join([r.find('LastSaveDirectory').text,"
        " a.get('type')] + [i.text for i in a.findall('Item')]))\n";
    writeFileBytes(dir.file("check.py"), script);
    // std::system returns 0 only if the script ran without an error.
    ASSERT_EQ(std::system(("python3 " + dir.file("check.py") + " " + wrapped + " " + out).c_str()), 0);
    EXPECT_EQ(readFileBytes(out), std::string(folder) + "\nstring array\n" + recent + "\nplain.tgf");
}

TEST(PreferencesStore, AFailedWriteLeavesTheOldFile)
{
    TestTempDir dir;
    const std::string path = dir.file("Preferences.xml");
    writeFileBytes(path, "<WindowX type=\"int\">7</WindowX>\n");
    const std::string old = readFileBytes(path);
    PreferencesStore store(path.c_str());
    // The tree now far exceeds the 16-byte limit below; even the original file is longer than
    // that, so every write in the block fails.
    store.setString("LastLoadDirectory", std::string(500, 'd').c_str());
    {
        FileSizeLimit diskFull(16);
        // save reports its failure directly.
        EXPECT_FALSE(store.save());
        store.setInt("WindowX", 8, true);
        // The saveNow write is handed to the writer thread, so its failure only shows when flush
        // waits for it.
        EXPECT_FALSE(store.flush()) << "a failed write handed to the writer is reported when waited for";
    }
    // Neither failed write reached the file in place.
    EXPECT_EQ(readFileBytes(path), old);
    EXPECT_EQ(store.getInt("WindowX", 0), 8) << "the tree in memory keeps the change";
    // One file only: no temporary is left behind by the failed writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "leftovers beside the file";
    // Once the limit is gone, save succeeds with the in-memory tree, including WindowX 8.
    EXPECT_TRUE(store.save());
    EXPECT_EQ(PreferencesStore(path.c_str()).getInt("WindowX", 0), 8);
    store.setInt("WindowX", 9, true);
    EXPECT_TRUE(store.flush());
    // WindowX keeps its first place, and LastLoadDirectory follows it as the entry appended later.
    EXPECT_EQ(readFileBytes(path), "<WindowX type=\"int\">9</WindowX>\n<LastLoadDirectory type=\"string\">" +
                                       std::string(500, 'd') + "</LastLoadDirectory>\n");
}

// Writes asked for with saveNow go to a writer thread: a reader beside it only ever sees whole
// files with the values in the order they were set, a store loaded afterwards and the file after
// flush() hold the last one, and a store going away leaves its last state on disk.
TEST(PreferencesStore, HandedOverWritesArriveWholeInOrderAndTheLastStays)
{
    TestTempDir dir;
    const std::string path = dir.file("Preferences.xml");
    // Many writes give the reader many chances to catch a file that is only partly written.
    constexpr int kWrites = 300;
    std::atomic<bool> stop{false};
    std::vector<int> seen;
    std::string broken;
    // The reader polls the file nonstop; every read must be exactly head, digits and tail.
    std::thread reader([&] {
        const std::string head = "<Other type=\"string\">x</Other>\n<Counter type=\"int\">";
        const std::string tail = "</Counter>\n";
        while (!stop.load()) {
            // Before the first write there is no file yet, so the loop just spins.
            if (!std::filesystem::exists(path))
                continue;
            const std::string text = readFileBytes(path);
            // The number of digits is the size minus head and tail, clamped to 0. A text shorter
            // than head plus tail, or an empty file caught mid-write, therefore gives 0 and counts
            // as broken.
            const size_t digits = text.size() - std::min(text.size(), head.size() + tail.size());
            // The start is clamped too, so that substr cannot throw on a short text.
            const std::string number = text.substr(std::min(text.size(), head.size()), digits);
            if (text.compare(0, head.size(), head) != 0 || digits == 0 ||
                text.compare(head.size() + digits, std::string::npos, tail) != 0 ||
                number.find_first_not_of("0123456789") != std::string::npos) {
                broken = text;
                return;
            }
            seen.push_back(std::stoi(number));
        }
    });
    {
        PreferencesStore store(path.c_str());
        // Set without saveNow, yet it is in every file the reader sees, because each saveNow write
        // below saves the whole tree.
        store.setString("Other", "x");
        for (int i = 1; i <= kWrites; ++i)
            store.setInt("Counter", i, true);
        // A store loaded while writes may still be queued already reads the last value set.
        EXPECT_EQ(PreferencesStore(path.c_str()).getInt("Counter", 0), kWrites);
        store.setInt("Counter", kWrites + 1, true);
        // flush waits for the writes handed over so far and reports whether they succeeded.
        EXPECT_TRUE(store.flush());
        EXPECT_EQ(PreferencesStore(path.c_str()).getInt("Counter", 0), kWrites + 1);
        // No flush follows this, so the destructor alone must leave 302 on disk.
        store.setInt("Counter", kWrites + 2, true);
    }
    EXPECT_EQ(readFileBytes(path), "<Other type=\"string\">x</Other>\n<Counter type=\"int\">" +
                                       std::to_string(kWrites + 2) + "</Counter>\n");
    // The reader stops only after the store is gone, so it also checks the final writes.
    stop = true;
    reader.join();
    EXPECT_EQ(broken, "") << "a reader saw a file half written";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "an older value came back after a newer one";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "leftovers beside the file";

    // Stores of two files write each its own, and waiting for every write covers both.
    const std::string second = dir.file("other/Preferences.xml");
    {
        // Two stores of different files interleave their writes; the second file's folder does not
        // exist yet.
        PreferencesStore a(path.c_str());
        PreferencesStore b(second.c_str());
        for (int i = 0; i < 20; ++i) {
            a.setInt("Counter", i, true);
            b.setInt("Counter", 100 + i, true);
        }
        // Waits for the queued writes of every store, so both files then hold their last values,
        // 19 and 119.
        waitForPreferencesWrites();
        // Searching for ">19<" avoids depending on the Other entry that this file also holds.
        EXPECT_NE(readFileBytes(path).find(">19<"), std::string::npos);
        EXPECT_EQ(readFileBytes(second), "<Counter type=\"int\">119</Counter>\n");
    }
}

TEST(PreferencesStore, PathsAndUnreadableFiles)
{
    // An empty folder gives an empty path, not a file at the filesystem root.
    EXPECT_STREQ(preferencesFilePath("").c_str(), "");
    EXPECT_STREQ(preferencesFilePath("/home/u/.local/share/tilegrove").c_str(),
                 "/home/u/.local/share/tilegrove/Preferences.xml");

    TestTempDir dir;
    {
        PreferencesStore memoryOnly(preferencesFilePath(""));
        memoryOnly.setInt("WindowX", 3, true);
        EXPECT_FALSE(memoryOnly.save());
        EXPECT_EQ(memoryOnly.getInt("WindowX", 0), 3);
    }
    EXPECT_FALSE(std::filesystem::exists("/Preferences.xml"));

    // A folder in the file's place reads as an empty store and is never replaced.
    const std::string folder = dir.file("Preferences.xml");
    // A directory where the file should be.
    std::filesystem::create_directory(folder);
    {
        PreferencesStore store(folder.c_str());
        EXPECT_TRUE(store.tree.children.empty());
        EXPECT_EQ(store.getInt("WindowX", 100), 100);
        EXPECT_FALSE(store.save());
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A missing application-data folder is created on the first save.
    const std::string nested = dir.file("app/data/Preferences.xml");
    {
        PreferencesStore store(nested.c_str());
        // The missing folders of the nested path are created by this write.
        store.setInt("PreferencesVersion", 1, true);
    }
    EXPECT_EQ(readFileBytes(nested), "<PreferencesVersion type=\"int\">1</PreferencesVersion>\n");

    // Assignment copies the path and the tree.
    PreferencesStore copy("");
    {
        PreferencesStore source(nested.c_str());
        // The source is destroyed after the assignment, so the copy must hold its own path and
        // tree.
        copy = source;
    }
    EXPECT_STREQ(copy.path.c_str(), nested.c_str());
    EXPECT_EQ(copy.getInt("PreferencesVersion", 0), 1);
    // Cleared so that the copy's destructor does not rewrite the nested file.
    copy.path = "";
}

// Damaged and hand-edited files (and whatever the fuzz target found): every entry reads as every
// type without harm, and settings written afterwards come back after a restart.
TEST(PreferencesStore, HostileFilesReadAndTakeNewSettings)
{
    // Each corpus file is copied into a temporary folder, so the corpus itself is never rewritten.
    const std::filesystem::path corpus = std::filesystem::path(TG_TEST_DATA_DIR) / "hostile" / "preferences";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        ++files;
        const std::string name = entry.path().filename().string();
        TestTempDir dir;
        const std::string path = dir.file("Preferences.xml");
        writeFileBytes(path, readFileBytes(entry.path().string()));
        {
            PreferencesStore store(path.c_str());
            // Keys are taken before any read, to be compared afterwards.
            std::vector<std::string> keys = tagsOf(store);
            // Every stored key is read as every type, however its entry is typed.
            for (const std::string& key : keys) {
                store.getString(key.c_str(), "d");
                const int i = store.getInt(key.c_str(), 7);
                const float f = store.getFloat(key.c_str(), 0.5f);
                store.getBool(key.c_str(), true);
                store.getStringArray(key.c_str(), TWArray<TWString>());
                // Whatever text is stored, the float read must be finite.
                EXPECT_TRUE(std::isfinite(f)) << name << " " << key;
                (void)i;
            }
            // Reads with mismatched types must add or remove no entry.
            EXPECT_EQ(tagsOf(store), keys) << name << ": reading stored keys changed the tree";
            // These setters do not pass saveNow, so they reach the disk only when the destructor
            // runs at the end of the block.
            store.setInt("WindowWidth", 1234);
            store.setFloat("GridLineAlpha", 0.25f);
            store.setString("LastSaveDirectory", "/x & <y>/");
            store.setStringArray("RecentLoadedFiles", strings({"one.tgf"}));
        }
        PreferencesStore reread(path.c_str());
        reread.path = "";
        EXPECT_EQ(reread.getInt("WindowWidth", 0), 1234) << name;
        EXPECT_EQ(reread.getFloat("GridLineAlpha", 0.0f), 0.25f) << name;
        EXPECT_STREQ(reread.getString("LastSaveDirectory", "").c_str(), "/x & <y>/") << name;
        EXPECT_EQ(toStd(reread.getStringArray("RecentLoadedFiles", TWArray<TWString>())),
                  std::vector<std::string>{"one.tgf"})
            << name;
    }
    // Fails if the corpus folder is missing or nearly empty, so the loop cannot pass without
    // checking anything.
    EXPECT_GE(files, 5);
}

namespace {

// The entries of a store as "key type text [items]" lines, for comparing two stores.
std::map<std::string, std::string> entriesOf(const XmlElement& tree)
{
    // Keyed by tag, so the comparison ignores order. For example, an int WindowX of -40 becomes
    // "int -40", and each child adds " [tag:text]".
    std::map<std::string, std::string> out;
    for (const XmlElement& e : tree.children) {
        std::string v = e.attribute("type", "") + " " + e.text;
        for (const XmlElement& c : e.children)
            v += " [" + c.tag + ":" + c.text + "]";
        out[e.tag] = v;
    }
    return out;
}

// Sorted names of the files that begin with "Preferences.damaged-"; rfind at position 0 tests that
// prefix.
std::vector<std::string> damagedCopiesIn(const TestTempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind("Preferences.damaged-", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// A damaged line costs only its own entry (or none): every other entry of the writer's file reads
// as it was, the damaged file is kept byte for byte beside it, and a whole file is not taken for a
// damaged one.
TEST(PreferencesStore, DamagedLinesCostOnlyTheirOwnEntries)
{
    const std::string golden = readFileBytes(kGolden);
    XmlDocument whole;
    // The golden file must parse as a whole, so the expected entries come from a file known to be
    // complete.
    ASSERT_TRUE(whole.parse(golden));
    const std::map<std::string, std::string> expected = entriesOf(whole);
    // sizeof minus one is used below, so the embedded zero byte and everything after it are kept.
    // The text ends with the start of the DrawGrids tag it replaced, so that entry is still
    // expected.
    static const char kNoise[] = "\x01\xff<<\0>>&&\n<DrawGrids";
    // Replaces the first occurrence. If the text is not found, it reports this and returns the
    // golden text unchanged, so that case then fails visibly.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = golden;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // lost names the entries that may be missing; every other entry must read exactly as in the
    // golden file. Cutting 20 characters past the start of RecolorOnionSkin loses that entry and
    // the two after it.
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> lost;
    } cases[] = {
        {"a line cut short", replaced("<WindowX type=\"int\">-40</WindowX>", "<WindowX type=\"int\">-4"), {"WindowX"}},
        {"a stray < in a value", replaced("255 208 0", "255 <208 0"), {"PaintColor"}},
        {"a closing tag's > lost", replaced("0.500000</GridLineAlpha>", "0.500000</GridLineAlpha"), {}},
        {"a line of noise", replaced("<DrawGrids", std::string(kNoise, sizeof kNoise - 1)), {}},
        {"an item cut short", replaced("cat.tgf</Item>", "cat.tg"), {"RecentLoadedFiles"}},
        {"the end cut off",
         golden.substr(0, golden.find("<RecolorOnionSkin") + 20),
         {"RecolorOnionSkin", "RecentLoadedFiles", "shortcutOverrides"}},
        // The last entry open at the end: its text may be only the start of the value.
        {"the last value cut short", golden + "<LastNewDocWidth type=\"int\">12", {}},
        {"the end cut inside an item",
         golden.substr(0, golden.find("cat.tgf</Item>") + 6),
         {"RecentLoadedFiles", "shortcutOverrides"}},
    };
    // Each case gets a fresh folder, so exactly one damaged copy is expected.
    for (const auto& c : cases) {
        TestTempDir dir;
        const std::string path = dir.file("Preferences.xml");
        writeFileBytes(path, c.content);
        PreferencesStore store(path.c_str());
        EXPECT_TRUE(store.damaged) << c.name;
        std::map<std::string, std::string> want = expected;
        for (const std::string& key : c.lost)
            want.erase(key);
        EXPECT_EQ(entriesOf(store.tree), want) << c.name;
        // The copy holds the damaged bytes as they were read.
        EXPECT_EQ(readFileBytes(store.damagedCopy.c_str()), c.content) << c.name;
        EXPECT_EQ(damagedCopiesIn(dir).size(), 1u) << c.name;
        store.setInt("WindowWidth", 1234);
        EXPECT_TRUE(store.save());
        EXPECT_EQ(readFileBytes(store.damagedCopy.c_str()), c.content) << c.name << ": the save reached the copy";
        PreferencesStore reread(path.c_str());
        reread.path = "";
        // The rewritten file is whole, so a fresh load does not count it as damaged.
        EXPECT_FALSE(reread.damaged) << c.name;
        EXPECT_EQ(reread.getInt("WindowWidth", 0), 1234) << c.name;
        store.path = "";
    }

    // Whole files, hand-edited ones the getters handle included, are read as they are.
    for (const std::string& content : {golden, std::string(), std::string("\n  \n"),
                                       std::string("<?xml version=\"1.0\"?>\n<!-- mine -->\n<NoType>5</NoType>\n"
                                                   "<WindowX type=\"string\">300</WindowX>\n"
                                                   "<A type=\"string array\"><Item>a</Item><Other>b</Other></A>\n")}) {
        // The golden file, an empty file, whitespace only, and a hand-edited file with a
        // declaration, a comment, an untyped entry and an unexpected child must all count as
        // whole, and no copy may be made.
        TestTempDir dir;
        writeFileBytes(dir.file("Preferences.xml"), content);
        PreferencesStore store(dir.file("Preferences.xml").c_str());
        store.path = "";
        EXPECT_FALSE(store.damaged) << content;
        EXPECT_TRUE(damagedCopiesIn(dir).empty()) << content;
    }
}

// Damaged again the same day: a new copy beside the first, which stays as it was.
TEST(PreferencesStore, EarlierDamagedCopiesAreNeverOverwritten)
{
    TestTempDir dir;
    const std::string path = dir.file("Preferences.xml");
    std::vector<std::string> contents = {"<A type=\"int\">1", "<B type=\"int\">2", "<C type=\"int\">3"};
    // Three damaged files in turn, each loaded by a new store, must leave three separate copies.
    for (const std::string& content : contents) {
        writeFileBytes(path, content);
        PreferencesStore store(path.c_str());
        EXPECT_TRUE(store.damaged);
    }
    const std::vector<std::string> copies = damagedCopiesIn(dir);
    ASSERT_EQ(copies.size(), 3u);
    // Preferences.damaged-<date>.xml, then -2 and -3 (sorted: "-2" and "-3" come before ".xml").
    std::vector<std::string> read;
    for (const std::string& name : copies)
        read.push_back(readFileBytes(dir.file(name)));
    EXPECT_EQ(read, (std::vector<std::string>{contents[1], contents[2], contents[0]}));
    // With the counter at 1 no suffix is added; at 3 the name gains "-3" before ".xml", the same
    // pattern the three copies above follow.
    EXPECT_EQ(damagedPreferencesName("/a/Preferences.xml", "2024-05-06", 1), "/a/Preferences.damaged-2024-05-06.xml");
    EXPECT_EQ(damagedPreferencesName("/a/Preferences.xml", "2024-05-06", 3), "/a/Preferences.damaged-2024-05-06-3.xml");
}

// A settings file kept elsewhere behind a link (a folder of dotfiles): the copy holds the damaged
// bytes themselves, not a second link that the save then points at the rewritten file.
TEST(PreferencesStore, DamagedFileBehindALinkIsKeptByContent)
{
    TestTempDir dir;
    const std::string target = dir.file("dotfiles-Preferences.xml");
    // The first line is whole and the second is cut short, so PanelWidth survives and WindowX
    // falls back to its default.
    const std::string damaged = "<PanelWidth type=\"int\">333</PanelWidth>\n<WindowX type=\"int\">4\n";
    writeFileBytes(target, damaged);
    std::filesystem::create_directory(dir.file("data"));
    const std::string path = dir.file("data/Preferences.xml");
    // The preferences path is a link to the file in another folder.
    std::filesystem::create_symlink(target, path);
    {
        PreferencesStore store(path.c_str());
        ASSERT_TRUE(store.damaged);
        EXPECT_EQ(store.getInt("PanelWidth", 0, false), 333);
        EXPECT_EQ(store.getInt("WindowX", 100, false), 100);
        ASSERT_GT(store.damagedCopy.textLength(), 0);
        // The copy is made beside the link, not beside the link's target.
        EXPECT_EQ(pathFolder(store.damagedCopy.c_str()), pathFolder(path));
        EXPECT_TRUE(store.save());
        // The copy is a regular file holding the bytes, not another link.
        EXPECT_FALSE(std::filesystem::is_symlink(store.damagedCopy.c_str()));
        EXPECT_EQ(readFileBytes(store.damagedCopy.c_str()), damaged);
        store.path = "";
    }
    // The path is still a link, and its target has changed, so the save wrote through the link
    // into the target.
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_NE(readFileBytes(target), damaged);
}
