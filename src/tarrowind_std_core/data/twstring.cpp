/*
 * TWString keeps UTF-8 text in a heap buffer whose `length` counts the terminating NUL, so an
 * empty text has length 1 and only the released state (data null) has length 0. Every editing
 * method ends in ensureTerminated, which puts that invariant back. Numbers are written and read
 * through tw::formatNumber and tw::parseNumber, which use a shared C locale so a '.' decimal point
 * never depends on the process locale. The path helpers first turn backslashes into '/' through
 * replaceAll and then search for the last separator.
 */
#include "tarrowind_std_core/data/twstring.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {
// c_str returns this for the released state, so callers always get a readable empty C string,
// never null.
const char kEmptyText[1] = {0};

bool isTokenSeparator(char c)
{
    // Carriage returns are not separators, so in CRLF text a '\r' stays inside the token before
    // it.
    return c == ' ' || c == '\t' || c == '\n';
}

locale_t cNumericLocale()
{
    // Created once on first use and never freed; the C locale fixes the decimal point to '.'.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

TWString withForwardSlashes(const TWString& s)
{
    return replaceAll(s, TWString("\\"), TWString("/"));
}

// Index of the last occurrence of c in the text, -1 when absent.
int lastIndexOf(const TWString& s, char c)
{
    const char* text = s.c_str();
    const char* hit = std::strrchr(text, c);
    return hit ? static_cast<int>(hit - text) : -1;
}
}  // namespace

namespace tw {
int formatNumber(char* buffer, std::size_t size, const char* format, ...)
{
    // uselocale changes only the calling thread's locale, and the previous one is restored before
    // returning, so other threads are not affected while formatting.
    const locale_t previous = uselocale(cNumericLocale());
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    uselocale(previous);
    return n;
}

double parseNumber(const char* text, char** end)
{
    return strtod_l(text, end, cNumericLocale());
}
}  // namespace tw

// An empty text: the terminator alone (length 1) plus one spare byte. This differs from the
// released state, where data is null.
TWString::TWString()
{
    data = new char[2];
    data[0] = 0;
    data[1] = 0;
    length = 1;
    capacity = 2;
}

TWString::TWString(const char* text)
{
    // With a null pointer the members keep their defaults (data null, length 0), which is the
    // released state.
    if (text)
        copyFromText(text);
}

TWString::TWString(const TWString& other)
{
    copyFrom(other);
}

TWString::TWString(float value)
{
    // "%f" prints every integer digit, so a float of large magnitude gives dozens of characters.
    char buffer[400];
    tw::formatNumber(buffer, sizeof buffer, "%f", static_cast<double>(value));
    copyFromText(buffer);
}

TWString::TWString(int value)
{
    char buffer[32];
    tw::formatNumber(buffer, sizeof buffer, "%i", value);
    copyFromText(buffer);
}

TWString::~TWString()
{
    release();
}

TWString& TWString::operator=(const char* text)
{
    if (!text)
        return *this;
    // The text may point into our own buffer; copy before freeing.
    char* old = data;
    data = nullptr;
    copyFromText(text);
    delete[] old;
    return *this;
}

TWString& TWString::operator=(const TWString& other)
{
    // Without this check, release would free the buffer that copyFrom then reads.
    if (this == &other)
        return *this;
    release();
    copyFrom(other);
    return *this;
}

void TWString::release()
{
    delete[] data;
    data = nullptr;
    length = 0;
    capacity = 0;
}

void TWString::copyFrom(const TWString& other)
{
    data = nullptr;
    length = 0;
    capacity = 0;
    if (other.length <= 0 || !other.data)
        return;
    // Only `length` bytes are allocated, so the copy has no spare byte and its next append grows
    // the buffer.
    data = new char[other.length];
    std::memcpy(data, other.data, static_cast<std::size_t>(other.length));
    length = other.length;
    capacity = other.length;
}

void TWString::copyFromText(const char* text)
{
    const std::size_t n = std::strlen(text);
    // Sizes are 32-bit; a text this long cannot be held.
    if (n > static_cast<std::size_t>(INT32_MAX) - 2) {
        std::fprintf(stderr, "TWString: text too long\n");
        std::abort();
    }
    // For "abc" (n = 3): 5 bytes are allocated, the text and its NUL are copied, one more NUL is
    // added, length is 4 and capacity 5.
    data = new char[n + 2];
    std::memcpy(data, text, n + 1);
    data[n + 1] = 0;
    length = static_cast<int32_t>(n + 1);
    capacity = static_cast<int32_t>(n + 2);
}

void TWString::grow()
{
    // From the released state this gives a 2-byte zeroed buffer with length 0. Otherwise the
    // capacity doubles, e.g. 5 becomes 10.
    if (!data) {
        data = new char[2];
        data[0] = 0;
        data[1] = 0;
        length = 0;
        capacity = 2;
        return;
    }
    // Doubling a capacity above INT32_MAX / 2 would overflow the 32-bit size.
    if (capacity > INT32_MAX / 2) {
        std::fprintf(stderr, "TWString: out of memory\n");
        std::abort();
    }
    char* bigger = new char[static_cast<std::size_t>(capacity) * 2];
    std::memcpy(bigger, data, static_cast<std::size_t>(capacity));
    delete[] data;
    data = bigger;
    capacity *= 2;
}

void TWString::writeByte(char c)
{
    // Grows while length >= capacity, i.e. until index `length` is inside the buffer.
    while (!data || length > capacity - 1)
        grow();
    data[length] = c;
    ++length;
}

char* TWString::ensureTerminated()
{
    if (length <= 0 || !data) {
        if (!data)
            grow();
        data[0] = 0;
        length = 1;
        return data;
    }
    // The first NUL within `length` ends the text: bytes after an embedded NUL are dropped by
    // moving `length` back to it.
    const void* nul = std::memchr(data, 0, static_cast<std::size_t>(length));
    if (nul) {
        length = static_cast<int32_t>(static_cast<const char*>(nul) - data) + 1;
        return data;
    }
    writeByte(0);
    return data;
}

const char* TWString::c_str() const
{
    return (length > 0 && data) ? data : kEmptyText;
}

int TWString::textLength() const
{
    // Bytes before the first NUL; when there is no NUL in the buffer, all `length` bytes count.
    if (length <= 0 || !data)
        return 0;
    const void* nul = std::memchr(data, 0, static_cast<std::size_t>(length));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - data) : length;
}

double TWString::toDouble() const
{
    return tw::parseNumber(c_str());
}

bool TWString::operator==(const TWString& other) const
{
    // Released, zero-length and "" all count as empty, so they compare equal to each other.
    const bool emptyHere = length <= 0 || !data || data[0] == 0;
    const bool emptyThere = other.length <= 0 || !other.data || other.data[0] == 0;
    if (emptyHere && emptyThere)
        return true;
    if (emptyHere != emptyThere || length != other.length)
        return false;
    // Non-empty strings must match byte for byte over their whole length, terminator included.
    return std::memcmp(data, other.data, static_cast<std::size_t>(length)) == 0;
}

void TWString::dropTerminator()
{
    // Removes the trailing NUL so that the following writes overwrite it instead of landing after
    // it.
    if (length > 0 && data[length - 1] == 0)
        --length;
}

void TWString::appendText(const char* text, int n)
{
    // A NUL among the n bytes ends the text there once ensureTerminated runs, so operator+ with
    // the char 0 leaves the text as it was.
    dropTerminator();
    for (int i = 0; i < n; ++i)
        writeByte(text[i]);
    ensureTerminated();
}

TWString TWString::operator+(const char* text) const
{
    TWString result(*this);
    if (text)
        result.appendText(text, static_cast<int>(std::strlen(text)));
    else
        result.ensureTerminated();
    return result;
}

TWString TWString::operator+(const TWString& other) const
{
    TWString result(*this);
    result.appendText(other.c_str(), other.textLength());
    return result;
}

TWString TWString::operator+(char c) const
{
    TWString result(*this);
    result.appendText(&c, 1);
    return result;
}

TWString TWString::substringTo(int lastIndex) const
{
    TWString result;
    // Copies bytes 0..lastIndex inclusive, e.g. "a/b/c" with lastIndex 3 gives "a/b/".
    if (length <= 0 || !data || lastIndex < 0 || lastIndex >= length)
        return result;
    result.appendText(data, lastIndex + 1);
    return result;
}

TWString TWString::afterChar(char c) const
{
    const int n = textLength();
    const char* text = c_str();
    // Text after the first c, e.g. "key=val" with '=' gives "val"; empty when c does not occur.
    for (int i = 0; i < n; ++i) {
        if (text[i] == c)
            return TWString(text + i + 1);
    }
    return TWString();
}

void TWString::appendChar(char c)
{
    if (c == 0)
        return;
    if (length <= 0 || !data)
        ensureTerminated();
    // For "ab" (length 3, capacity 4): 3 > 2, so the buffer grows to 8; then 'c' replaces the old
    // NUL at index 2, a NUL goes to index 3 and length becomes 4.
    while (length > capacity - 2)  // room for c and the moved terminator
        grow();
    data[length - 1] = c;
    data[length] = 0;
    ++length;
    ensureTerminated();
}

void TWString::removeFirstChar()
{
    if (length <= 1 || !data) {
        ensureTerminated();
        data[0] = 0;
        length = 1;
        return;
    }
    // Moves the remaining bytes, terminator included, one place down.
    std::memmove(data, data + 1, static_cast<std::size_t>(length - 1));
    --length;
    ensureTerminated();
}

// Example: `  "a b" c` gives the token `"a b"` with its quotes kept and leaves `c`. An opening
// quote counts toward the quote total, so the space inside stays in the token. Exactly one
// separator after the token is consumed.
TWString TWString::popFirstToken()
{
    const int n = textLength();
    const char* text = c_str();
    int start = 0;
    while (start < n && isTokenSeparator(text[start]))
        ++start;
    if (start >= n) {
        ensureTerminated();
        data[0] = 0;
        length = 1;
        return TWString();
    }
    int quotes = text[start] == '"' ? 1 : 0;
    int end = start + 1;
    for (; end < n; ++end) {
        if (text[end] == '"')
            ++quotes;
        else if (isTokenSeparator(text[end]) && quotes % 2 == 0)
            break;
    }
    TWString token;
    token.appendText(text + start, end - start);
    const int rest = end < n ? end + 1 : n;
    *this = TWString(text + rest);
    return token;
}

TWString TWString::fileName() const
{
    if (length <= 0 || !data)
        return TWString();
    // "C:\dir\a.png" gives "a.png"; without any separator the whole converted path is returned.
    const TWString path = withForwardSlashes(*this);
    const int slash = lastIndexOf(path, '/');
    if (slash < 0)
        return path;
    return TWString(path.c_str() + slash + 1);
}

TWString TWString::folderPath() const
{
    if (length <= 0 || !data)
        return TWString();
    const TWString path = withForwardSlashes(*this);
    const int slash = lastIndexOf(path, '/');
    const int dot = lastIndexOf(path, '.');
    // A last slash before the last dot means the path ends in a file name with an extension:
    // "dir/a.png" gives "dir/". Otherwise the whole path is taken as a folder, so "dir.v2/sub"
    // gives "dir.v2/sub/".
    if (slash >= 0 && slash < dot)
        return path.substringTo(slash);
    const int n = path.textLength();
    if (n > 0 && path.c_str()[n - 1] == '/')
        return path;
    return path + '/';
}

TWString TWString::abbreviatedPath() const
{
    // `length` counts the NUL, so texts of up to 29 characters are returned unchanged.
    if (length <= 30)
        return *this;
    const char* text = c_str();
    const char separator = std::strchr(text, '/') ? '/' : '\\';
    const char* first = std::strchr(text, separator);
    if (!first || !std::strchr(first + 1, separator))
        return *this;
    TWString head;
    head.appendText(text, static_cast<int>(first - text));
    const char* tail = first + 1;
    // Leading folders are dropped until head plus tail fit in 30 bytes or only the last part
    // remains. Example: "home/user/projects/effects/scene.xml" gives head "home" and tail
    // "projects/effects/scene.xml" (4 + 26 = 30), so the result is
    // "home/.../projects/effects/scene.xml".
    while (head.textLength() + static_cast<int>(std::strlen(tail)) > 30) {
        const char* next = std::strchr(tail, separator);
        if (!next)
            break;
        tail = next + 1;
    }
    const char middle[] = {separator, '.', '.', '.', separator, 0};
    return head + middle + tail;
}

TWString replaceAll(const TWString& text, const TWString& pattern, const TWString& replacement)
{
    const int patternLength = pattern.textLength();
    if (patternLength == 0) {
        TWString copy(text);
        copy.ensureTerminated();
        return copy;
    }
    // Scanning resumes after each inserted replacement, so matching against the source text
    // left to right gives the same result as editing a copy in place.
    const char* src = text.c_str();
    const int n = text.textLength();
    std::string out;
    out.reserve(static_cast<std::size_t>(n));
    for (int pos = 0; pos < n;) {
        // Example: pattern "aa" in "aaa" matches at 0 only, giving the replacement followed by
        // "a".
        if (n - pos >= patternLength &&
            std::memcmp(src + pos, pattern.c_str(), static_cast<std::size_t>(patternLength)) == 0) {
            out.append(replacement.c_str(), static_cast<std::size_t>(replacement.textLength()));
            pos += patternLength;
        } else {
            out.push_back(src[pos]);
            ++pos;
        }
    }
    // Building the result from a C string ends it at the first NUL, if the replacement text
    // contains one.
    return TWString(out.c_str());
}
