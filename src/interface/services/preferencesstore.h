#pragma once
// PreferencesStore: every persistent setting of the program, kept in one XML file
// ("Preferences.xml" in the per-user application-data folder). Each top-level element is one
// setting: its tag is the key, its "type" attribute one of "string", "string array", "int",
// "float" or "bool", its text the value. Reading a missing key stores the given default.
//
// A write asked for with saveNow is handed to one writer thread as a copy of the file's text, so
// the window's thread never waits on the disk; the writer writes the copies in the order they came,
// and a newer copy of a file replaces one still waiting. Whatever reads the file (a store being
// loaded, save(), flush(), the destructor) first waits for the writes handed over before it.

#include "tarrowind_std_core/data/twarray.h"
#include "tarrowind_std_core/data/twstring.h"
#include "tarrowind_std_core/data/twxml.h"

class PreferencesStore {
public:
    TWString path;     // full UTF-8 path of the file; empty keeps the store in memory only
    XmlDocument tree;  // the file's top-level elements, one per key
    // Set by loading a damaged file (cut short, entries buried in a broken element, stray text,
    // or a file that exists but cannot be read): only the entries that could be read whole are in
    // the tree, and the file as it was is kept beside it under damagedCopy (empty when no copy
    // could be made) before anything rewrites it.
    bool damaged = false;
    TWString damagedCopy;

    // Loads the file; an empty, missing or unreadable path gives an empty store. A damaged file
    // gives what could be read of it (see damaged).
    explicit PreferencesStore(const TWString& filePath);
    PreferencesStore(const PreferencesStore&) = delete;
    // Writes the file once more and waits for it.
    ~PreferencesStore();

    // Copies the path, the whole tree and what loading found.
    PreferencesStore& operator=(const PreferencesStore& other);

    // Writes the whole tree beside the file and renames it over, so a failed write leaves the
    // previous file whole, and waits for it. False when nothing could be written (never reported
    // to the user).
    bool save() const;
    // The same write, handed to the writer thread; returns at once (what saveNow does).
    void saveLater() const;
    // Waits for the writes of this file handed over so far; false when the last one of them
    // failed or the store has no file.
    bool flush() const;

    TWString getString(const TWString& key, const TWString& defaultValue, bool saveNow = false);
    void setString(const TWString& key, const TWString& value, bool saveNow = false);
    TWArray<TWString> getStringArray(const TWString& key, const TWArray<TWString>& defaultValue);
    void setStringArray(const TWString& key, const TWArray<TWString>& values, bool saveNow = false);
    int getInt(const TWString& key, int defaultValue, bool saveNow = false);
    void setInt(const TWString& key, int value, bool saveNow = false);
    float getFloat(const TWString& key, float defaultValue, bool saveNow = false);
    void setFloat(const TWString& key, float value, bool saveNow = false);
    bool getBool(const TWString& key, bool defaultValue, bool saveNow = false);
    void setBool(const TWString& key, bool value, bool saveNow = false);

    // Stores a value's text and type under the key, keeping an existing entry's place; the
    // returned element stays valid until the next entry is added. An empty key stores nothing
    // (null), and its getters return the default.
    XmlElement* setValue(const TWString& key, const TWString& valueText, const TWString& typeText,
                         bool saveNow = false);

private:
    XmlElement* find(const TWString& key);
    // The key's entry when it holds the given type, else null; a missing key first stores
    // defaultText under that type.
    const XmlElement* typedEntry(const TWString& key, const TWString& defaultText, const char* type, bool saveNow);
};

// Waits until every write handed to the writer thread, of any store, has ended.
void waitForPreferencesWrites();

// The store's file in the given application-data folder; empty when the folder is empty, so a
// missing folder never becomes a file at the root of the file system.
TWString preferencesFilePath(const TWString& appDataFolder);

// The name a damaged file is kept under beside filePath ("<folder>/Preferences.xml"):
// "<folder>/Preferences.damaged-<date>.xml", "-2", "-3" ... appended before ".xml" when taken.
std::string damagedPreferencesName(const std::string& filePath, const std::string& date, int attempt);
