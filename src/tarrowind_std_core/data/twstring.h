#pragma once
// TWString: the core library's growable byte string of UTF-8 text with a terminating NUL,
// plus the path and token helpers the interface uses on file names.

#include <cstddef>
#include <cstdint>

class TWString {
public:
    char* data = nullptr;  // null in the released state
    int32_t length = 0;    // bytes in use, counting the terminating NUL; 0 when released
    int32_t capacity = 0;  // size of the buffer in bytes

    TWString();
    TWString(const char* text);  // a null pointer gives the released state
    TWString(const TWString& other);
    explicit TWString(float value);  // "%f"
    explicit TWString(int value);    // "%i"
    ~TWString();

    TWString& operator=(const char* text);  // a null pointer changes nothing
    TWString& operator=(const TWString& other);

    const char* c_str() const;
    int textLength() const;
    double toDouble() const;
    bool operator==(const TWString& other) const;

    TWString operator+(const char* text) const;
    TWString operator+(const TWString& other) const;
    TWString operator+(char c) const;
    TWString substringTo(int lastIndex) const;
    TWString afterChar(char c) const;
    TWString fileName() const;
    TWString folderPath() const;
    TWString abbreviatedPath() const;

    void appendChar(char c);
    void removeFirstChar();
    TWString popFirstToken();
    char* ensureTerminated();
    void grow();

private:
    void release();
    void copyFrom(const TWString& other);
    void copyFromText(const char* text);
    void writeByte(char c);  // writes at index length, growing first when needed
    void dropTerminator();
    void appendText(const char* text, int n);
};

// Every occurrence of pattern in text replaced by replacement (scanning resumes after each
// inserted replacement); an empty pattern changes nothing.
TWString replaceAll(const TWString& text, const TWString& pattern, const TWString& replacement);

namespace tw {
// printf and strtod in the C numeric convention ("1.500000") whatever locale the process runs in.
int formatNumber(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
double parseNumber(const char* text, char** end = nullptr);
}  // namespace tw
