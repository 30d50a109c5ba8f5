// The settings file holds one value a line: "<kind> <name>=<data>", kind 't' (text) or 'n'
// (decimal number). Name and data are escaped, so no stored byte can end a line or split one.
// A change reads the file under a process-wide mutex and an exclusive file lock, rewrites it
// beside itself and renames it into place, so readers always see a whole file and need no lock.
#include "platform/os/SettingsStore.h"

#include "platform/os/Files.h"
#include "platform/os/Hex.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

constexpr size_t kMaxFileBytes = 8u << 20; // 8 MiB, far above what the plug-in stores
constexpr char kText = 't';
constexpr char kNumber = 'n';

using Values = std::map<std::string, std::pair<char, std::string>, std::less<>>;

// Several plug-in instances share it; the file lock alone would also serve, but this keeps the
// threads of one process from queueing on the kernel lock.
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::atomic<uint32_t> fileReads{0};

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '\\' || c == '=';
}

void appendEscaped(std::string& out, std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (needsEscape(c)) {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += ch;
        }
    }
}

bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 3 >= text.size())
            return false;
        const int high = text[i + 1] == 'x' ? hexDigitValue(text[i + 2]) : -1;
        const int low = hexDigitValue(text[i + 3]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return true;
}

bool parseNumber(std::string_view text, uint32_t& out) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Lines that do not parse are dropped: a damaged line costs only its own value.
void parse(std::string_view text, Values& values) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.size() < 3 || (line[0] != kText && line[0] != kNumber) || line[1] != ' ')
            continue;
        const size_t equals = line.find('=', 2);
        if (equals == std::string_view::npos)
            continue;
        std::string name;
        std::string data;
        if (!unescape(line.substr(2, equals - 2), name) || name.empty() ||
            !unescape(line.substr(equals + 1), data))
            continue;
        uint32_t number = 0;
        if (line[0] == kNumber && !parseNumber(data, number))
            continue;
        values[name] = {line[0], std::move(data)};
    }
}

std::string serialise(const Values& values) {
    std::string text = "# Settings values, one a line. Written by the plug-in; do not edit while "
                       "it runs.\n";
    for (const auto& [name, value] : values) {
        text += value.first;
        text += ' ';
        appendEscaped(text, name);
        text += '=';
        appendEscaped(text, value.second);
        text += '\n';
    }
    return text;
}

// False when the file exists but cannot be read whole: a write must then not replace it.
bool load(const std::string& path, Values& values) {
    const int fd = openRegularForReading(path.c_str());
    if (fd < 0) {
        struct stat st {};
        return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && st.st_size >= 0 &&
              static_cast<uint64_t>(st.st_size) <= kMaxFileBytes;
    std::string text;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        text.resize(got); // a file that shrank since fstat is read as far as it goes
    }
    close(fd);
    if (ok)
        parse(text, values);
    return ok;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    passwd entry{};
    passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

// Creates each missing folder of an absolute path with mode 0700.
bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class FileLock {
public:
    explicit FileLock(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0)
            return;
        int rc;
        do {
            rc = flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

SettingsStore::SettingsStore(std::string_view vendor) {
    if (vendor.empty() || vendor.find('/') != std::string_view::npos || vendor == "." ||
        vendor == "..")
        return;
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    std::string configHome;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        configHome = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty())
            return;
        configHome = home + "/.config";
    }
    while (!configHome.empty() && configHome.back() == '/')
        configHome.pop_back();
    folder_ = configHome + "/" + std::string(vendor);
}

bool SettingsStore::read(std::string_view name, char kind, std::string& data) const {
    if (folder_.empty() || name.empty())
        return false;
    Values values;
    {
        std::lock_guard<std::mutex> guard(storeMutex());
        fileReads.fetch_add(1);
        if (!load(folder_ + "/" + kFileName, values))
            return false;
    }
    const auto it = values.find(name);
    if (it == values.end() || it->second.first != kind)
        return false;
    data = std::move(it->second.second);
    return true;
}

bool SettingsStore::write(std::string_view name, char kind, std::string_view data) {
    if (folder_.empty() || name.empty())
        return false;
    std::lock_guard<std::mutex> guard(storeMutex());
    if (!makeFolders(folder_))
        return false;
    const FileLock lock(folder_ + "/" + kLockName);
    if (!lock.held())
        return false;
    const std::string path = folder_ + "/" + kFileName;
    Values values;
    if (!load(path, values))
        return false;
    auto& slot = values[std::string(name)];
    slot = {kind, std::string(data)};
    const std::string text = serialise(values);

    std::string tempPath;
    std::string target;
    const int fd = createFileBeside(path, 0600, tempPath, target);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, text.data(), text.size()) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(tempPath.c_str());
        return false;
    }
    return replaceWith(tempPath, target);
}

bool SettingsStore::readText(std::string_view name, std::string& out) const {
    return read(name, kText, out);
}

bool SettingsStore::readNumber(std::string_view name, uint32_t& out) const {
    std::string data;
    if (!read(name, kNumber, data))
        return false;
    return parseNumber(data, out);
}

bool SettingsStore::writeText(std::string_view name, std::string_view text) {
    return write(name, kText, text);
}

bool SettingsStore::writeNumber(std::string_view name, uint32_t number) {
    return write(name, kNumber, std::to_string(number));
}

uint32_t SettingsStore::fileReadCount() {
    return fileReads.load();
}

} // namespace os
