// Per-user settings values in place of the registry: named texts and numbers kept in one file
// under $XDG_CONFIG_HOME/<vendor>/ (default ~/.config/<vendor>/), shared safely by the threads of
// one process and by several processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace os {

class SettingsStore {
public:
    static constexpr const char* kFileName = "settings.conf";
    static constexpr const char* kLockName = "settings.lock";

    // Resolves the folder from the environment now, so a test can point XDG_CONFIG_HOME at a
    // folder of its own before it opens a store.
    explicit SettingsStore(std::string_view vendor);

    // Not on the audio thread (file I/O). False when the value is missing, is of the other kind,
    // or the file cannot be read; `out` is then unchanged.
    bool readText(std::string_view name, std::string& out) const;
    bool readNumber(std::string_view name, uint32_t& out) const;

    // Not on the audio thread. True only once the rewritten file has replaced the old one.
    bool writeText(std::string_view name, std::string_view text);
    bool writeNumber(std::string_view name, uint32_t number);

    // How often any store of the process has read its file, for the tests: whether a path
    // touches the store at all.
    static uint32_t fileReadCount();

    // The vendor folder; empty when no configuration folder is known.
    const std::string& folder() const { return folder_; }

private:
    bool read(std::string_view name, char kind, std::string& data) const;
    bool write(std::string_view name, char kind, std::string_view data);

    std::string folder_;
};

} // namespace os
