#pragma once
// Running a shell command and reading files back with ffprobe, for tests and benchmarks that check
// what we write with an independent reader.

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

// Everything the command writes to its standard output ("" when it cannot start).
inline std::string runCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// key=value lines of ffprobe's "default=noprint_wrappers=1" output; repeated keys keep the last.
inline std::map<std::string, std::string> probe(const std::string& path, const std::string& args)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(runCommand("ffprobe -v error " + args + " -of default=noprint_wrappers=1 '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The non-empty lines of ffprobe's "csv=p=0" output, one per entry.
inline std::vector<std::string> probeList(const std::string& path, const std::string& args)
{
    std::vector<std::string> values;
    std::istringstream lines(runCommand("ffprobe -v error " + args + " -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            values.push_back(line);
    return values;
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
