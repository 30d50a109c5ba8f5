// POSIX side of the file tools: opendir/stat scans, dladdr, mkdtemp and rename.
#include "platform/os/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

bool isPlainName(const char* name) {
    return name && name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strchr(name, '/') == nullptr;
}

// d_type is only a hint: some file systems answer DT_UNKNOWN, and links must be followed.
bool entryMatches(int dirFd, const dirent* entry, EntryKind kind) {
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat st {};
        if (fstatat(dirFd, entry->d_name, &st, 0) != 0)
            return false; // a dangling link, or gone since the scan read it
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (kind == EntryKind::Files)
        return type == DT_REG;
    return type == DT_DIR && entry->d_name[0] != '.';
}

} // namespace

bool listFolder(const char* folder, EntryKind kind, std::vector<std::string>& names) {
    if (!folder || folder[0] == '\0')
        return false;
    DIR* dir = opendir(folder);
    if (!dir)
        return false;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        if (entryMatches(dirFd, entry, kind))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

std::string moduleFilePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFilePath), &info) == 0 || !info.dli_fname ||
        info.dli_fname[0] == '\0')
        return {};
    if (info.dli_fname[0] == '/')
        return info.dli_fname;
    // The main program can be named relative to the folder it was started from.
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved)
        return {};
    std::string path(resolved);
    std::free(resolved);
    return path;
}

std::string tempFolder() {
    const char* env = std::getenv("TMPDIR");
    if (env && env[0] == '/') {
        struct stat st {};
        if (stat(env, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string folder(env);
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            return folder;
        }
    }
    return "/tmp";
}

bool writeAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writePrivateTempFile(const char* folderPrefix, const char* name, const void* data, size_t size,
                          std::string& fullPath) {
    if (!folderPrefix || !isPlainName(name) || (!data && size > 0))
        return false;
    std::string folder = tempFolder() + "/" + folderPrefix + "XXXXXX";
    if (!mkdtemp(folder.data())) // mode 0700: nobody else can place anything inside
        return false;
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && writeAll(fd, data, size);
    if (fd >= 0 && close(fd) != 0)
        ok = false;
    if (!ok) {
        if (fd >= 0)
            unlink(path.c_str());
        rmdir(folder.c_str());
        return false;
    }
    fullPath = path;
    return true;
}

int openRegularForReading(const char* path) {
    if (!path || path[0] == '\0')
        return -1;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int createFileBeside(const std::string& target, mode_t mode, std::string& tempPath) {
    if (target.empty() || target.back() == '/')
        return -1;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return -1; // a folder or device would be replaced only at the rename, or not at all
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u", static_cast<long>(getpid()),
                      sequence.fetch_add(1, std::memory_order_relaxed));
        std::string candidate = target + suffix;
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            tempPath = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) // a leftover of a crashed process may hold a name: try the next
            return -1;
    }
    return -1;
}

bool replaceWith(const std::string& tempPath, const std::string& target) {
    if (rename(tempPath.c_str(), target.c_str()) == 0)
        return true;
    unlink(tempPath.c_str());
    return false;
}

} // namespace os
