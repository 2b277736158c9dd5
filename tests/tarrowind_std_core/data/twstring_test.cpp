/*
 * Tests for TWString, a heap byte buffer described by data, length and capacity, where length
 * counts the text plus exactly one NUL. The tests pin down buffer sizes after construction,
 * copying, assignment and growth. They also cover the released state (null data, length 0), which
 * reads as an empty string and turns into an ordinary string again on the next write. Further
 * tests cover termination repair, equality, concatenation, substrings, token splitting,
 * replaceAll, path helpers and number conversions that must ignore a decimal-comma locale. The
 * helper expectWellFormed states the buffer invariant that most of the checks reuse.
 */
#include "tarrowind_std_core/data/twstring.h"

#include <gtest/gtest.h>

#include "support/comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
// Copies the bytes up to the first NUL through c_str; a released string reads as "" here.
std::string text(const TWString& s)
{
    return std::string(s.c_str());
}

// The text is the bytes before the first NUL, and length counts exactly one terminator.
void expectWellFormed(const TWString& s)
{
    // A live string always holds at least its terminator, so the length is at least 1.
    ASSERT_GE(s.length, 1);
    ASSERT_LE(s.length, s.capacity);
    EXPECT_EQ(s.data[s.length - 1], 0);
    EXPECT_EQ(static_cast<int>(std::strlen(s.data)), s.length - 1);
}
}  // namespace

TEST(TWString, BufferSizesFollowConstructionAndCopyRules)
{
    // An empty string holds only its terminator (length 1) in a 2-byte buffer.
    TWString empty;
    EXPECT_EQ(empty.length, 1);
    EXPECT_EQ(empty.capacity, 2);
    EXPECT_EQ(text(empty), "");

    // Three characters plus a NUL give length 4, and construction from text leaves one spare byte,
    // giving capacity 5.
    TWString abc("abc");
    EXPECT_EQ(abc.length, 4);
    EXPECT_EQ(abc.capacity, 5);

    // A copy sizes its buffer exactly to the length and gets its own buffer.
    TWString copy(abc);
    EXPECT_EQ(copy.length, 4);
    EXPECT_EQ(copy.capacity, 4);
    EXPECT_NE(copy.data, abc.data);

    TWString assigned;
    assigned = abc;
    EXPECT_EQ(assigned.capacity, 4);
    // Assigning from C text sizes the buffer like the constructor does: "hello" gives length 6 and
    // capacity 7.
    assigned = "hello";
    EXPECT_EQ(assigned.length, 6);
    EXPECT_EQ(assigned.capacity, 7);

    // Both growth paths from the exact-size copy double to 8.
    TWString appended(abc);
    appended.appendChar('d');
    EXPECT_EQ(appended.capacity, 8);
    EXPECT_EQ(text(appended), "abcd");
    expectWellFormed(appended);
    const TWString plus = copy + 'd';
    EXPECT_EQ(plus.capacity, 8);
    EXPECT_EQ(text(plus), "abcd");
    EXPECT_EQ(text(copy), "abc");

    // appendChar grows one byte earlier than a plain write: a 2-byte empty string grows at once.
    TWString grows;
    // Starting from length 1 and capacity 2, 'x' grows the buffer to 4 even though a byte is
    // spare; 'y' brings the length to 3, and 'z' doubles the capacity to 8.
    grows.appendChar('x');
    EXPECT_EQ(grows.capacity, 4);
    grows.appendChar('y');
    grows.appendChar('z');
    EXPECT_EQ(grows.capacity, 8);
    EXPECT_EQ(text(grows), "xyz");
    expectWellFormed(grows);
}

TEST(TWString, ReleasedStateReadsAsEmpty)
{
    // A null pointer gives the released state: length 0 and null data.
    TWString released(static_cast<const char*>(nullptr));
    EXPECT_EQ(released.length, 0);
    EXPECT_EQ(released.data, nullptr);
    EXPECT_EQ(text(released), "");
    EXPECT_EQ(released.textLength(), 0);
    // A released string compares equal to an empty one in both directions.
    EXPECT_TRUE(released == TWString());
    EXPECT_TRUE(TWString() == released);
    EXPECT_EQ(released.toDouble(), 0.0);

    // Copying a released string keeps it released.
    TWString copy(released);
    EXPECT_EQ(copy.length, 0);
    EXPECT_EQ(copy.data, nullptr);

    // Operations on a released string give ordinary strings.
    EXPECT_EQ(text(released + "ab"), "ab");
    EXPECT_EQ(text(released.substringTo(0)), "");
    EXPECT_EQ(text(released.fileName()), "");
    EXPECT_EQ(text(released.folderPath()), "");
    // appendChar on a released string builds a live, well-formed string.
    released.appendChar('q');
    EXPECT_EQ(text(released), "q");
    expectWellFormed(released);

    TWString kept("keep");
    // Assigning a null pointer to a live string leaves its text unchanged.
    kept = static_cast<const char*>(nullptr);
    EXPECT_EQ(text(kept), "keep");
}

TEST(TWString, AssignmentFromOwnBytesAndSelf)
{
    TWString s("path/name");
    // The source points into the string's own buffer at offset 5, which is "name", and the result
    // must still be "name".
    s = s.c_str() + 5;
    EXPECT_EQ(text(s), "name");
    const TWString& alias = s;
    s = alias;
    EXPECT_EQ(text(s), "name");
    expectWellFormed(s);
}

TEST(TWString, TerminatingStepCutsAtFirstNulOrAppendsOne)
{
    TWString cut("abXcd");
    // A NUL at index 2 makes ensureTerminated cut the length to 3, that is, two characters and the
    // NUL.
    cut.data[2] = 0;
    cut.ensureTerminated();
    EXPECT_EQ(cut.length, 3);
    EXPECT_EQ(text(cut), "ab");

    // No NUL among the bytes in use: one is written after them, growing the buffer if full.
    TWString open("abc");  // length 4, capacity 5
    // Overwriting the terminator leaves no NUL in the four bytes in use, so one is written at
    // index 4 and the length becomes 5, which still fits capacity 5.
    open.data[3] = 'd';
    open.ensureTerminated();
    EXPECT_EQ(open.length, 5);
    EXPECT_EQ(text(open), "abcd");

    TWString full(open);  // capacity 5 = length
    // The copy has no spare byte, so writing the new terminator doubles the capacity from 5 to 10.
    full.data[4] = 'e';
    full.ensureTerminated();
    EXPECT_EQ(full.capacity, 10);
    EXPECT_EQ(text(full), "abcde");
    EXPECT_EQ(full.textLength(), 5);
}

TEST(TWString, EqualityComparesBytesInUse)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},       {nullptr, "", true},   {nullptr, nullptr, true}, {"ab", "ab", true},
        {"ab", "abc", false}, {"abc", "abd", false}, {"", "a", false},         {nullptr, "a", false},
    };
    // Each pair is compared in both orders, and a null entry stands for a released string.
    for (const Case& c : cases) {
        EXPECT_EQ(TWString(c.a) == TWString(c.b), c.equal) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
        EXPECT_EQ(TWString(c.b) == TWString(c.a), c.equal);
    }
}

TEST(TWString, ConcatenationLeavesSourceAndAppendsText)
{
    const TWString base("ab");
    EXPECT_EQ(text(base + "cd"), "abcd");
    EXPECT_EQ(text(base + TWString("xyz")), "abxyz");
    EXPECT_EQ(text(base + TWString()), "ab");
    EXPECT_EQ(text(base + '/'), "ab/");
    EXPECT_EQ(text(base), "ab");
    // "ab" plus a NUL plus one spare byte gives 4, and the concatenations leave the source
    // untouched.
    EXPECT_EQ(base.capacity, 4);
    const TWString joined = base + "cd";
    expectWellFormed(joined);

    // Appending to a long string walks through several doublings.
    TWString longer("x");
    for (int i = 0; i < 100; ++i)
        longer = longer + "y";
    EXPECT_EQ(longer.textLength(), 101);
    expectWellFormed(longer);

    TWString nul("ab");
    // Appending a NUL leaves the length at 3, the same as for "ab" alone, so no second terminator
    // is counted.
    nul.appendChar('\0');
    EXPECT_EQ(nul.length, 3);
    EXPECT_EQ(text(nul), "ab");
}

TEST(TWString, SubstringAfterCharAndRemoveFirstChar)
{
    const TWString hello("hello");
    const struct {
        int lastIndex;
        const char* expected;
    } cases[] = {{-1, ""}, {0, "h"}, {2, "hel"}, {4, "hello"}, {5, "hello"}, {6, ""}, {1000, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(text(hello.substringTo(c.lastIndex)), c.expected) << c.lastIndex;

    // The split happens at the first '=', so later ones stay in the result; a missing '=' or an
    // empty string gives "".
    EXPECT_EQ(text(TWString("key=val=ue").afterChar('=')), "val=ue");
    EXPECT_EQ(text(TWString("key=").afterChar('=')), "");
    EXPECT_EQ(text(TWString("key").afterChar('=')), "");
    EXPECT_EQ(text(TWString().afterChar('=')), "");

    const struct {
        const char* in;
        const char* out;
    } removals[] = {{"abc", "bc"}, {"a", ""}, {"", ""}, {nullptr, ""}};
    for (const auto& r : removals) {
        TWString s(r.in);
        s.removeFirstChar();
        EXPECT_EQ(text(s), r.out);
        expectWellFormed(s);
    }
}

TEST(TWString, PopFirstTokenSplitsOnBlanksTabsAndNewlinesKeepingQuotes)
{
    const struct {
        const char* in;
        const char* token;
        const char* rest;
    } cases[] = {
        {"abc", "abc", ""},
        {"a\tb", "a", "b"},
        {"a\r b", "a\r", "b"},
        {"  \"a b\" c", "\"a b\"", "c"},
        {"x \"unbalanced y z", "x", "\"unbalanced y z"},
        {"\"unbalanced y z", "\"unbalanced y z", ""},
        {"a  b", "a", " b"},  // only the one ending separator is consumed
        {"a\nb c", "a", "b c"},
        {"say\"hi there\" now", "say\"hi there\"", "now"},
        {"   ", "", ""},
        {"", "", ""},
        {"tail ", "tail", ""},
    };
    for (const auto& c : cases) {
        TWString s(c.in);
        const TWString token = s.popFirstToken();
        EXPECT_EQ(text(token), c.token) << "input [" << c.in << "]";
        EXPECT_EQ(text(s), c.rest) << "input [" << c.in << "]";
        expectWellFormed(s);
        expectWellFormed(token);
    }

    TWString released(static_cast<const char*>(nullptr));
    EXPECT_EQ(text(released.popFirstToken()), "");
    // Popping from a released string leaves an empty live string of length 1.
    EXPECT_EQ(released.length, 1);

    // Repeated calls walk a whole command line.
    TWString line("  open \"my file.tgf\"\t--fast\n");
    std::string tokens;
    // The loop stops at the first empty token, and the trailing newline is consumed without making
    // an extra token.
    for (TWString t = line.popFirstToken(); t.textLength() > 0; t = line.popFirstToken())
        tokens += "[" + text(t) + "]";
    EXPECT_EQ(tokens, "[open][\"my file.tgf\"][--fast]");
}

TEST(TWString, ReplaceAllScansPastEachReplacement)
{
    const struct {
        const char* in;
        const char* pattern;
        const char* replacement;
        const char* out;
    } cases[] =
        {
            {"a\\\\b", "\\", "/", "a//b"}, {"a/b/c", "/", "\\", "a\\b\\c"},
            {"aXa", "a", "aa", "aaXaa"},  // the replacement holding the pattern is not rescanned
            {"aaaa", "aa", "a", "aa"},     {"abc", "", "z", "abc"},
            {"abc", "abcd", "z", "abc"},   {"", "a", "b", ""},
            {"xyxy", "xy", "", ""},
        };
    for (const auto& c : cases) {
        const TWString r = replaceAll(TWString(c.in), TWString(c.pattern), TWString(c.replacement));
        EXPECT_EQ(text(r), c.out) << c.in << " / " << c.pattern;
        expectWellFormed(r);
    }
}

TEST(TWString, FileNameAndFolderPathOnAwkwardPaths)
{
    const struct {
        const char* path;
        const char* file;
        const char* folder;
    } cases[] = {
        {"C:/art/pic.png", "pic.png", "C:/art/"},
        {"C:\\art\\pic.png", "pic.png", "C:/art/"},
        {"C:/art", "art", "C:/art/"},
        {"C:/art/", "", "C:/art/"},
        {"pic.png", "pic.png", "pic.png/"},
        {"", "", "/"},
        {"C:\\data\\ver.2\\x", "x", "C:/data/ver.2/x/"},
        {"/", "", "/"},
        {"./a", "a", "./a/"},
        {"a.b/c.d", "c.d", "a.b/"},
    };
    for (const auto& c : cases) {
        const TWString p(c.path);
        EXPECT_EQ(text(p.fileName()), c.file) << c.path;
        EXPECT_EQ(text(p.folderPath()), c.folder) << c.path;
    }
}

TEST(TWString, AbbreviatedPathDropsLeadingComponentsOfTheTail)
{
    const std::string long40(40, 'L');
    const std::string sixty = std::string(29, 'a') + "/" + std::string(30, 'b');
    const struct {
        std::string path;
        std::string out;
    } cases[] = {
        {"C:/Users/name/Documents/Projects/art/file.tgf", "C:/.../Projects/art/file.tgf"},
        {"C:\\Users\\name\\Documents\\Projects\\art\\file.tgf", "C:\\...\\Projects\\art\\file.tgf"},
        {"C:/aaaaaaaa/bbbbbbbbbb/cccccc", "C:/aaaaaaaa/bbbbbbbbbb/cccccc"},        // 29 characters
        {"aaaaaaaaaa/bbbbbbbbbb/cccccccc", "aaaaaaaaaa/.../bbbbbbbbbb/cccccccc"},  // 30: nothing dropped
        {sixty, sixty},                                                            // one separator
        {"C:/dir/sub/" + long40, "C:/.../" + long40},
        {"/home/user/pictures/sprites/hero.tgf", "/.../user/pictures/sprites/hero.tgf"},
        {"no-separators-in-this-quite-long-name.tgf", "no-separators-in-this-quite-long-name.tgf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(TWString(c.path.c_str()).abbreviatedPath()), c.out) << c.path;
    EXPECT_EQ(text(TWString(static_cast<const char*>(nullptr)).abbreviatedPath()), "");
}

TEST(TWString, NumbersFormatAndParse)
{
    // Floats are written with six decimals after being widened to double, so 1e20f shows the exact
    // value of the nearest float.
    EXPECT_EQ(text(TWString(1.5f)), "1.500000");
    EXPECT_EQ(text(TWString(-0.25f)), "-0.250000");
    EXPECT_EQ(text(TWString(0.1f)), "0.100000");
    EXPECT_EQ(text(TWString(1e20f)), "100000002004087734272.000000");  // widened float, not 1e20
    EXPECT_EQ(text(TWString(-7)), "-7");
    EXPECT_EQ(text(TWString(2147483647)), "2147483647");

    const struct {
        const char* in;
        double value;
    } cases[] = {{"2.5abc", 2.5}, {"", 0.0}, {"  -3.25", -3.25}, {"abc", 0.0}, {"1,5", 1.0}, {"1e3", 1000.0}};
    for (const auto& c : cases)
        EXPECT_EQ(TWString(c.in).toDouble(), c.value) << c.in;
}

// The program sets the C numeric locale at start-up, but number text must not depend on it:
// under a decimal-comma locale the conversions still use a point.
TEST(TWString, NumberTextIgnoresACommaLocale)
{
    // The results are saved inside the locale block and checked after it.
    double rawParse = 0;
    char raw[32];
    std::string formatted;
    double parsed = 0;
    char buffer[32];
    double parsedHelper = 0;
    {
        CommaLocale comma;
        if (!comma.active())
            GTEST_SKIP() << "no decimal-comma locale can be set on this machine";
        // Plain snprintf and strtod serve as a control: under the comma locale they should give
        // "1,500000" and 2.0.
        std::snprintf(raw, sizeof raw, "%f", 1.5);
        rawParse = std::strtod("2.5", nullptr);
        formatted = TWString(1.5f).c_str();
        parsed = TWString("2.5").toDouble();
        // tw::formatNumber and tw::parseNumber must also write and read a decimal point under that
        // locale.
        tw::formatNumber(buffer, sizeof buffer, "%f %.3f", 0.5, -2.25);
        parsedHelper = tw::parseNumber("0.125");
    }
    EXPECT_STREQ(raw, "1,500000") << "the locale in use did not have a decimal comma";
    EXPECT_EQ(rawParse, 2.0);
    EXPECT_EQ(formatted, "1.500000");
    EXPECT_EQ(parsed, 2.5);
    EXPECT_STREQ(buffer, "0.500000 -2.250");
    EXPECT_EQ(parsedHelper, 0.125);
}
