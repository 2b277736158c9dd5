#pragma once
// The private home every test binary runs in. Each test main makes one; the screenshot tool's
// programs make one inside the folder it removes after killing them.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testhome {

// True in the child a death test starts: it runs main again with this flag and dies without
// unwinding, so it must not make a home of its own (nothing would remove it). It keeps its
// parent's, which it inherits through the environment.
inline bool isDeathTestChild(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return true;
    return false;
}

// A private home folder for the process, made by the constructor ("$TMPDIR/<prefix>-XXXXXX", /tmp
// when TMPDIR is unset): HOME, TMPDIR and the XDG data, config, cache and runtime folders point
// into it, so preferences, data and temporary folders never touch the user's, and whatever a
// test leaves in the temporary folder goes with the home. The destructor removes it with
// everything in it, by bytes (names that are not UTF-8 included).
class PrivateHome {
public:
    explicit PrivateHome(const std::string& prefix)
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            return;
        path_ = name.data();
        std::error_code ec;
        for (const char* sub : {"/tmp", "/runtime"})
            std::filesystem::create_directory(path_ + sub, ec);
        std::filesystem::permissions(path_ + "/runtime", std::filesystem::perms::owner_all, ec);
        setenv("HOME", path_.c_str(), 1);
        setenv("TMPDIR", (path_ + "/tmp").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (path_ + "/runtime").c_str(), 1);
    }
    ~PrivateHome()
    {
        std::error_code ec;
        if (made())
            std::filesystem::remove_all(path_, ec);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
    // False when the folder could not be made (errno tells why); nothing was changed then.
    bool made() const { return !path_.empty(); }

private:
    std::string path_;
};

}  // namespace testhome
