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

namespace {

// The file that a write to `path` must replace: `path` itself, or the file its symbolic links
// lead to (which need not exist yet). False for a loop of links or a link that cannot be read.
bool fileBehindLinks(const std::string& path, std::string& file) {
    file = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(file.c_str(), &st) != 0)
            return errno == ENOENT; // a new file, at the end of the links or without any
        if (!S_ISLNK(st.st_mode))
            return true;
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(file.c_str(), link.data(), link.size());
        if (n <= 0 || size_t(n) >= link.size())
            return false; // unreadable, or changed under us
        link.resize(size_t(n));
        if (link[0] != '/') {
            const size_t slash = file.rfind('/');
            link = (slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) + link;
        }
        file = std::move(link);
    }
    errno = ELOOP;
    return false;
}

} // namespace

int createFileBeside(const std::string& path, mode_t mode, std::string& tempPath,
                     std::string& target) {
    std::string file;
    if (path.empty() || path.back() == '/' || !fileBehindLinks(path, file) || file.back() == '/')
        return -1;
    struct stat st {};
    const bool replacing = stat(file.c_str(), &st) == 0;
    if (replacing) {
        if (!S_ISREG(st.st_mode))
            return -1; // a folder or device would be replaced only at the rename, or not at all
        // The rename would replace a write-protected file as readily as any other. The mode is
        // tested itself, since access() grants root every write.
        if ((st.st_mode & 0222) == 0 || access(file.c_str(), W_OK) != 0) {
            errno = EACCES;
            return -1;
        }
    }
    // The name stays short, so that a target whose own name is at the system's limit can still
    // be replaced; it begins with '.', so that folder scans pass it by.
    const size_t slash = file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".kv%lx.%x", static_cast<unsigned long>(getpid()),
                      sequence.fetch_add(1, std::memory_order_relaxed));
        std::string candidate = folder + name;
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno != EEXIST) // a leftover of a crashed process may hold a name: try the next
                return -1;
            continue;
        }
        // The replacement keeps the permissions of the file it replaces.
        if (replacing && fchmod(fd, st.st_mode & 0777) != 0) {
            ::close(fd);
            unlink(candidate.c_str());
            return -1;
        }
        tempPath = std::move(candidate);
        target = std::move(file);
        return fd;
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
