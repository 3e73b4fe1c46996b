#pragma once

// The socket files a process group listens on. A program ended by a signal
// leaves them behind: the word processor makes its single-instance socket
// in /tmp whatever TMPDIR says, under a new name for every profile, so each
// test that opened a document would leave one in the machine's /tmp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace parlox::road {

namespace fs = std::filesystem;

// The processes whose group is `group`, read from /proc.
inline std::vector<pid_t> processesOfGroup(pid_t group) {
    std::vector<pid_t> members;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry->path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;  // ended meanwhile
        // After the command's name, which may hold spaces and parentheses:
        // the state, the parent and the group.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0, itsGroup = 0;
        if (fields >> state >> parent >> itsGroup && itsGroup == group) members.push_back(std::stoi(name));
    }
    return members;
}

// The inodes of the sockets a process has open.
inline std::set<std::string> socketsHeldBy(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code error;
    const fs::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator entry(descriptors, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code unreadable;
        const std::string target = fs::read_symlink(entry->path(), unreadable).string();
        if (!unreadable && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The files of the sockets the group's processes listen on, but not those
// they got from this process (a child inherits what is not closed on exec).
inline std::vector<fs::path> socketFilesListenedOnBy(pid_t group) {
    const std::set<std::string> inherited = socketsHeldBy(::getpid());
    std::set<std::string> held;
    for (const pid_t member : processesOfGroup(group))
        for (const auto& inode : socketsHeldBy(member))
            if (!inherited.count(inode)) held.insert(inode);
    constexpr unsigned long listening = 0x10000;
    std::vector<fs::path> files;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> path)) continue;
        const bool aFile = path.front() == '/';  // not an abstract name
        if (aFile && (std::strtoul(flags.c_str(), nullptr, 16) & listening) && held.count(inode)) files.push_back(path);
    }
    return files;
}

// Removes those of `files` that are still sockets once their listeners are gone.
inline void removeSocketFiles(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        struct stat status {};
        if (::lstat(file.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) ::unlink(file.c_str());
    }
}

}  // namespace parlox::road
