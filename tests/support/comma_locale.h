#pragma once
// Switches the C library (LC_ALL) to a decimal-comma locale for the scope, building one with
// localedef in a private folder when the system has none; restores the previous locale after.
// active() is false when no comma locale could be set (the test should skip).

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>

class CommaLocale {
public:
    CommaLocale() : saved_(std::setlocale(LC_ALL, nullptr))
    {
        const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
        for (const char* n : names) {
            if (std::setlocale(LC_ALL, n)) {
                active_ = true;
                return;
            }
        }
        // The locales package provides the definitions.
        char dir[] = "/tmp/twlocaleXXXXXX";
        if (!mkdtemp(dir))
            return;
        localeDir_ = dir;
        const std::string cmd = "localedef -i de_DE -f UTF-8 " + localeDir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            setenv("LOCPATH", localeDir_.c_str(), 1);
            active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        if (!localeDir_.empty()) {
            unsetenv("LOCPATH");
            std::error_code ignored;
            std::filesystem::remove_all(localeDir_, ignored);
        }
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }
    // True when printf really writes a decimal comma now.
    bool printsComma() const
    {
        char raw[32];
        std::snprintf(raw, sizeof raw, "%.1f", 1.5);
        return std::string(raw) == "1,5";
    }

private:
    std::string saved_;
    std::string localeDir_;
    bool active_ = false;
};
