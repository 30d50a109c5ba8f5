// libFuzzer target for the settings file parser: any file reads without fault, a value reads as
// one kind only, and writing one value leaves every other value as it read before.
#include "platform/os/SettingsStore.h"
#include "tests/fuzz/ReaderFuzz.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using fuzzreader::check;

namespace {

// A name and a text that need every kind of escape; no file line spells the name without them.
constexpr char kProbeNameBytes[] = "probe\x01=\\\n";
constexpr char kProbeTextBytes[] = "a\0b\r\n=\\\x7F\xFF";
constexpr std::string_view kProbeName{kProbeNameBytes, sizeof kProbeNameBytes - 1};
constexpr std::string_view kProbeText{kProbeTextBytes, sizeof kProbeTextBytes - 1};

// The plug-in's own names, and every name that a line spells without escapes.
std::set<std::string> namesToAsk(std::string_view text) {
    std::set<std::string> names = {"KovraSysGlo", "KovraLoadPresetPath0", "KovraStereoOuts",
                                   "KovraMonoOuts"};
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t equals = line.find('=');
        if (line.size() > 2 && equals != std::string_view::npos && equals > 2)
            names.emplace(line.substr(2, equals - 2));
    }
    return names;
}

struct Value {
    std::optional<std::string> text;
    std::optional<uint32_t> number;
    bool operator==(const Value&) const = default;
};

Value valueOf(const os::SettingsStore& store, std::string_view name) {
    Value v;
    std::string text = "unchanged";
    if (store.readText(name, text))
        v.text = text;
    else
        check(text == "unchanged");
    uint32_t number = 0;
    if (store.readNumber(name, number))
        v.number = number;
    check(!(v.text && v.number));
    return v;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzreader::useOwnConfig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view file = fuzzreader::bytesOf(data, size);
    fuzzreader::writeFile(fuzzreader::settingsFile(), file);
    os::SettingsStore store("Tervane");
    std::vector<std::pair<std::string, Value>> before;
    for (const std::string& name : namesToAsk(file))
        before.emplace_back(name, valueOf(store, name));

    check(store.writeText(kProbeName, kProbeText));
    for (const auto& [name, value] : before)
        check(name == kProbeName || valueOf(store, name) == value);
    check(valueOf(store, kProbeName).text == std::string(kProbeText));
    return 0;
}
