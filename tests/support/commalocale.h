#pragma once
// Switches the C library to a decimal-comma locale for the lifetime of the object (built
// privately with localedef when none is installed); active() says whether that worked.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

class ScopedCommaLocale
{
public:
    ScopedCommaLocale() : saved_(std::setlocale(LC_ALL, nullptr))
    {
        for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
            if (std::setlocale(LC_ALL, n)) {
                check();
                return;
            }
        char dir[] = "/tmp/twlocaleXXXXXX";
        if (!mkdtemp(dir))
            return;
        localeDir_ = dir;
        const std::string cmd = "localedef -i de_DE -f UTF-8 " + localeDir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            setenv("LOCPATH", localeDir_.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
                check();
        }
    }
    ~ScopedCommaLocale()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        if (!localeDir_.empty()) {
            unsetenv("LOCPATH");
            std::system(("rm -rf " + localeDir_).c_str());
        }
    }
    bool active() const { return active_; }

private:
    void check()
    {
        char raw[16];
        std::snprintf(raw, sizeof raw, "%.1f", 1.5);
        active_ = std::string(raw) == "1,5";
    }
    std::string saved_;
    std::string localeDir_;
    bool active_ = false;
};
