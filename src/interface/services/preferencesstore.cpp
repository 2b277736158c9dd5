#include "interface/services/preferencesstore.h"

#include "tarrowind_std_core/data/twfile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// ---- reading a damaged file ----

bool isKeyName(const std::string& tag)
{
    if (tag.empty() || !((tag[0] >= 'A' && tag[0] <= 'Z') || (tag[0] >= 'a' && tag[0] <= 'z') || tag[0] == '_'))
        return false;
    for (char c : tag)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.'))
            return false;
    return true;
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool isKnownType(const std::string& type)
{
    return type == kTypeString || type == kTypeStringArray || type == kTypeInt || type == kTypeFloat ||
           type == kTypeBool;
}

bool hasTypedDescendant(const XmlElement& e)
{
    for (const XmlElement& c : e.children)
        if (c.hasAttribute("type") || hasTypedDescendant(c))
            return true;
    return false;
}

// Whether a parsed file shows damage: cut short, stray text between entries, a tag that is no
// key, or entries buried inside another (entries never nest). Hand edits the getters already
// handle (a missing or other type, odd children of an array) are not damage.
bool looksDamaged(const XmlDocument& parsed)
{
    if (!parsed.closedProperly() || !isBlank(parsed.text))
        return true;
    for (const XmlElement& e : parsed.children)
        if (!isKeyName(e.tag) || hasTypedDescendant(e))
            return true;
    return false;
}

// Whether e is a whole entry of a known type: a scalar without children, or an array whose
// children hold no elements.
bool isWholeEntry(const XmlElement& e)
{
    if (!isKeyName(e.tag))
        return false;
    const std::string type = e.attribute("type", "");
    if (!isKnownType(type))
        return false;
    if (type != kTypeStringArray)
        return e.children.empty();
    for (const XmlElement& c : e.children)
        if (!c.children.empty())
            return false;
    return true;
}

XmlElement salvagedCopy(const XmlElement& e)
{
    XmlElement copy = e;
    if (e.attribute("type", "") == kTypeStringArray) {
        copy.children.clear();
        for (const XmlElement& c : e.children)
            if (c.tag == "Item")
                copy.children.push_back(c);
        copy.text.clear();
    }
    return copy;
}

void keepOnce(XmlDocument& out, const XmlElement& e)
{
    if (!out.findChild(e.tag))
        out.children.push_back(salvagedCopy(e));
}

// The writer puts every entry on its own lines, so one damaged line costs one entry: each entry
// is read from the fewest whole lines that hold it; a line that starts no whole entry is skipped.
// An entry may span at most kMaxEntryLines lines (an array of that many items, a text with line
// breaks), which bounds the reading of a damaged file to a multiple of its size.
void salvageByLines(const std::string& content, XmlDocument& out)
{
    constexpr size_t kMaxEntryLines = 256;
    std::vector<std::string> lines;
    for (size_t start = 0; start <= content.size();) {
        const size_t end = content.find('\n', start);
        lines.push_back(content.substr(start, end == std::string::npos ? std::string::npos : end - start + 1));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    size_t i = 0;
    while (i < lines.size()) {
        const size_t first = lines[i].find_first_not_of(" \t\r\n");
        if (first == std::string::npos) {
            ++i;
            continue;
        }
        size_t taken = 0;
        if (lines[i][first] == '<' && lines[i].compare(first, 2, "</") != 0) {
            std::string chunk;
            for (size_t j = i; j < lines.size() && j - i < kMaxEntryLines; ++j) {
                chunk += lines[j];
                XmlDocument part;
                if (!part.parse(chunk) || !isBlank(part.text) || part.children.size() != 1)
                    break;
                const XmlElement& e = part.children.front();
                if (part.closedProperly()) {
                    if (isWholeEntry(e)) {
                        keepOnce(out, e);
                        taken = j - i + 1;
                    }
                    break;
                }
                // Still open: worth another line only while it can become a whole entry.
                if (!isKeyName(e.tag) || !isKnownType(e.attribute("type", "")) ||
                    (e.attribute("type", "") == kTypeStringArray ? !isWholeEntry(e) : !e.children.empty()))
                    break;
            }
        }
        i += taken > 0 ? taken : 1;
    }
}

// Entries the line reading missed (a damaged file not laid out by the writer): every whole entry
// anywhere in the tree, the ones buried in a broken element included. In a text cut short the last
// element at each level may still be open, its text only the start of the value: never taken.
void salvageFromTree(const XmlElement& parent, bool lastMayBeOpen, XmlDocument& out)
{
    for (size_t i = 0; i < parent.children.size(); ++i) {
        const XmlElement& e = parent.children[i];
        const bool open = lastMayBeOpen && i + 1 == parent.children.size();
        if (!open && isWholeEntry(e))
            keepOnce(out, e);
        else
            salvageFromTree(e, open, out);
    }
}

std::string todayText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// A second name for the file (a hard link: no bytes copied, and the original stays whole when the
// file is replaced) or, where links are not possible, a copy. Never over an existing file.
bool keepBeside(const std::string& file, const std::string& copy, const std::string& content, bool readable)
{
    // Through a link to the file itself: a second link would name whatever the save puts there.
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST || !readable)
        return false;
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const bool ok = ::close(fd) == 0 && done == content.size();
    if (!ok)
        ::unlink(copy.c_str());
    return ok;
}

// One thread writes the files of every store: writes of one file must never overlap (they share
// the file's ".saving" claim) and must reach it in the order they were asked for. The thread runs
// while copies wait and ends when none do, so an idle program keeps no thread for it.
class PreferencesWriter {
public:
    // Queues the text for the file, replacing a copy of it still waiting; the write's ticket.
    uint64_t post(const std::string& file, std::string bytes)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        FileState& state = files_[file];
        state.bytes = std::move(bytes);
        state.queued = ++lastTicket_;
        const uint64_t ticket = state.queued;
        if (!state.waiting) {
            state.waiting = true;
            queue_.push_back(file);
        }
        if (!running_) {
            // A thread that found the queue empty has let go of the lock for good: only its
            // return is left to wait for.
            if (thread_.joinable())
                thread_.join();
            running_ = true;
            try {
                thread_ = std::thread([this] {
                    std::unique_lock<std::mutex> own(mutex_);
                    drain(own);
                });
            } catch (const std::system_error&) {
                // No thread to be had: the caller writes, as it did before there was a writer.
                drain(lock);
            }
        }
        return ticket;
    }

    // Waits until the file's write with the ticket (or one that replaced it) has ended; whether
    // it was written.
    bool wait(const std::string& file, uint64_t ticket)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto it = files_.find(file);
        if (it == files_.end())
            return true;
        const FileState& state = it->second;
        ended_.wait(lock, [&] { return state.done >= ticket; });
        return state.written;
    }

    // Waits for the writes of the file asked for so far; whether the last one was written.
    bool settle(const std::string& file)
    {
        uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = files_.find(file);
            if (it == files_.end())
                return true;
            ticket = it->second.queued;
        }
        return wait(file, ticket);
    }

    void settleAll()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] { return queue_.empty() && !writing_; });
    }

private:
    struct FileState {
        std::string bytes;    // the newest copy not yet written
        uint64_t queued = 0;  // ticket of the newest copy asked for
        uint64_t done = 0;    // ticket of the last copy written or failed
        bool waiting = false;
        bool written = true;  // the last write's result
    };

    // Writes what is queued, oldest file first, with the lock held only between writes.
    void drain(std::unique_lock<std::mutex>& lock)
    {
        while (!queue_.empty()) {
            const std::string file = queue_.front();
            queue_.pop_front();
            FileState& state = files_[file];
            const std::string bytes = std::move(state.bytes);
            state.bytes.clear();
            state.waiting = false;
            const uint64_t ticket = state.queued;
            writing_ = true;
            lock.unlock();
            makeDirectories(pathFolder(file));
            const bool written = writeFileReplacing(file, bytes);
            lock.lock();
            writing_ = false;
            state.done = ticket;
            state.written = written;
            ended_.notify_all();
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, FileState> files_;
    std::deque<std::string> queue_;
    uint64_t lastTicket_ = 0;
    bool writing_ = false;
    bool running_ = false;
    std::thread thread_;
};

// Never destroyed: a store may still write from a static object's destructor at exit.
PreferencesWriter& preferencesWriter()
{
    static PreferencesWriter* const writer = new PreferencesWriter;
    return *writer;
}

}  // namespace

void waitForPreferencesWrites()
{
    preferencesWriter().settleAll();
}

std::string damagedPreferencesName(const std::string& filePath, const std::string& date, int attempt)
{
    const std::string folder = pathFolder(filePath);
    return folder + "Preferences.damaged-" + date + (attempt > 1 ? "-" + std::to_string(attempt) : "") + ".xml";
}

TWString preferencesFilePath(const TWString& appDataFolder)
{
    if (appDataFolder.textLength() == 0)
        return TWString("");
    return appDataFolder + "/Preferences.xml";
}

PreferencesStore::PreferencesStore(const TWString& filePath) : path(filePath.c_str())
{
    if (path.textLength() == 0)
        return;
    const std::string file = str(path);
    // A write of this file still on its way would be read half old.
    preferencesWriter().settle(file);
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;  // nothing yet (or something that is never replaced): every read creates its default

    std::string content;
    bool readable = false;
    if (FILE* f = openFileUtf8(file, "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            content.append(buffer, n);
        readable = !std::ferror(f);
        std::fclose(f);
    }
    XmlDocument parsed;
    const bool parsedWhole = readable && parsed.parse(content);
    if (parsedWhole && !looksDamaged(parsed)) {
        tree = parsed;
        return;
    }
    // Damaged: keep what can be read, and the file as it was, before any save replaces it.
    damaged = true;
    if (readable) {
        salvageByLines(content, tree);
        salvageFromTree(parsed, !parsed.closedProperly(), tree);
    }
    const std::string date = todayText();
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string copy = damagedPreferencesName(file, date, attempt);
        if (keepBeside(file, copy, content, readable)) {
            damagedCopy = copy.c_str();
            break;
        }
        if (errno != EEXIST)
            break;
    }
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
        damaged = other.damaged;
        damagedCopy = other.damagedCopy;
    }
    return *this;
}

bool PreferencesStore::save() const
{
    if (path.textLength() == 0)
        return false;
    const std::string file = str(path);
    PreferencesWriter& writer = preferencesWriter();
    return writer.wait(file, writer.post(file, serialize(tree)));
}

void PreferencesStore::saveLater() const
{
    if (path.textLength() != 0)
        preferencesWriter().post(str(path), serialize(tree));
}

bool PreferencesStore::flush() const
{
    return path.textLength() != 0 && preferencesWriter().settle(str(path));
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
        saveLater();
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
        saveLater();
}
