// Program files and the preset, bank and multi lists. GUI thread (or idle): every step here
// may scan folders and read files.
#include "framework/core/ByteStream.h"
#include "framework/core/Disk.h"
#include "framework/core/Numeric.h"
#include "framework/core/TextCopy.h"
#include "framework/host/Synth.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The program file's header: its fields are big-endian, the chunk after it is the memory.
constexpr size_t kFxpHeaderBytes = 60;
constexpr size_t kFxpIdOffset = 16;
constexpr size_t kFxpNameBytes = 28;
constexpr size_t kFxpSizeOffset = 56;
constexpr int32_t kHighestBank = 126;

uint32_t fourChars(const char* c) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
           uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}

// A path copied before the lists rescan: the text may live in a list's own buffer.
bool copyPath(const char* path, char (&out)[kTextSize]) {
    if (!path || path[0] == '\0' || std::strlen(path) >= kTextSize)
        return false;
    copyString(out, path, kTextSize);
    return true;
}

// Entry i's full path; false for an entry without one, whose "fault" names no file of the list
// and, used as a path, would name one in the current folder.
bool entryPath(FileList_c& list, int32_t i, char (&out)[kTextSize]) {
    const char* path = list.getFullPath(i);
    return path && std::strcmp(path, FileList_c::kFault) != 0 && copyPath(path, out);
}

} // namespace

bool Synth::isAcceptedPluginId(uint32_t id) const {
    const size_t length = std::strlen(acceptedPluginIds);
    for (size_t i = 0; i + 4 <= length; i += 5) {
        const uint32_t code = fourChars(acceptedPluginIds + i);
        if (id == code || id == byteSwap32(code))
            return true;
    }
    return false;
}

void Synth::notifyHostOfPresetFile() {
    const int32_t row = hostParameters.getNotificationRow();
    if (row < 0)
        return;
    // The base's set: the host hears of the row, whose own setter ignores it.
    AudioEffect::setParameterAutomated(row, 1.0f);
    AudioEffect::setParameterAutomated(row, 0.0f);
}

bool Synth::writeFxp(int32_t part, const char* path) {
    char target[kTextSize];
    if (!copyPath(path, target))
        return false;
    const uint8_t* bytes = nullptr;
    const int32_t size = getProgramMemory(part, &bytes);
    if (size <= 0 || !bytes)
        return false;

    // The name the host shows for the current program, before the host's own shorter limit.
    char name[kFxpNameBytes] = {};
    if (const char* shown =
            getProgramListName(isMultiListLoaded(), getProgramNumber(isMultiListLoaded())))
        copyString(name, shown, int32_t(kFxpNameBytes));
    uint8_t header[kFxpHeaderBytes];
    ByteWriter out(header, sizeof header);
    out.writeBytes("CcnK", 4);
    out.writeU32BE(0); // the size field, which readers take from the chunk size instead
    out.writeBytes("FPCh", 4);
    out.writeU32BE(1);
    out.writeU32BE(static_cast<uint32_t>(getUniqueID()));
    out.writeU32BE(1);
    out.writeU32BE(1);
    out.writeBytes(name, sizeof name);
    out.writeU32BE(static_cast<uint32_t>(size));

    Disk_c disk;
    if (!disk.openWrite(target))
        return false;
    const bool written = std::fwrite(header, 1, sizeof header, disk.file()) == sizeof header &&
                         std::fwrite(bytes, 1, size_t(size), disk.file()) == size_t(size);
    // Nothing replaces the target unless every byte is in.
    if (!written || disk.close() != 0)
        return false;

    if (sysGlo.isParameterOn(0, SysGlo_c::kJumpToSaveDir)) {
        locatePartPreset(part, target);
        setPresetLoadPath(part, target);
    }
    notifyHostOfPresetFile();
    return true;
}

int32_t Synth::readFxp(int32_t part, const char* path) {
    char source[kTextSize];
    if (!copyPath(path, source))
        return 0;
    Disk_c disk;
    if (!disk.openRead(source))
        return 0;
    const int64_t fileBytes = disk.fileSize();
    uint8_t header[kFxpHeaderBytes];
    if (fileBytes < int64_t(kFxpHeaderBytes) ||
        std::fread(header, 1, sizeof header, disk.file()) != sizeof header)
        return 0;
    uint32_t id = 0;
    uint32_t sizeWord = 0;
    ByteReader(header + kFxpIdOffset, 4).readU32(id);
    ByteReader(header + kFxpSizeOffset, 4).readU32BE(sizeWord);
    if (!isAcceptedPluginId(id))
        return 0;
    // The size is proven by the file before anything is allocated for it.
    const int32_t size = static_cast<int32_t>(sizeWord);
    if (size <= 0 || size > ProgramMemory_c::kMaxBytes ||
        int64_t(size) > fileBytes - int64_t(kFxpHeaderBytes))
        return 0;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size_t(size) + 1]);
    if (!bytes || std::fread(bytes.get(), 1, size_t(size), disk.file()) != size_t(size))
        return 0;
    disk.close();

    // Refused there, before anything is stored, for a part without an instrument.
    const int32_t result = setProgramMemory(part, bytes.get(), size);
    if (result <= 0)
        return result;
    if (loadingMulti) {
        locateMulti(source);
        setMultiLoadPath(source);
    } else {
        locatePartPreset(part, source);
        setPresetLoadPath(part, source);
    }
    notifyHostOfPresetFile();
    return result;
}

void Synth::setupPartLists(int32_t maxNameLength, const char* defaultName,
                           const char* const* presetExtensions, bool addLayerEntry) {
    if (!presetLists || !bankLists)
        return;
    for (int32_t i = 0; i < partCount; ++i) {
        presetLists[i].setup(maxNameLength, defaultName, presetExtensions, addLayerEntry);
        bankLists[i].setup(maxNameLength, defaultName, nullptr, addLayerEntry);
    }
}

FileList_c* Synth::getPresetList(int32_t part) const {
    if (!presetLists || partCount <= 0)
        return nullptr;
    return &presetLists[std::clamp(part, 0, partCount - 1)];
}

FileList_c* Synth::getBankList(int32_t part) const {
    if (!bankLists || partCount <= 0)
        return nullptr;
    return &bankLists[std::clamp(part, 0, partCount - 1)];
}

const char* Synth::getProgramListName(bool multi, int32_t index) const {
    if (multi && multiList)
        return multiList->getName(index);
    const FileList_c* list = getPresetList(currentPart);
    return list ? list->getName(index) : nullptr;
}

void Synth::loadThroughSetting(int32_t part, const char* path) {
    // The setting's change reads the file at once, as a path typed in would.
    synGloIns.setParameterString(part, SynGloIns_c::kPresetLoadPath, path);
    moduleParameterChanged(part, &synGloIns, SynGloIns_c::kPresetLoadPath);
}

void Synth::selectPartPreset(int32_t part, int32_t n) {
    if (part != currentPart || n < 0 || n >= hostProgramCount)
        return;
    FileList_c* list = getPresetList(part);
    char path[kTextSize];
    if (!list || n >= list->getCount() || !entryPath(*list, n, path))
        return;
    part = std::clamp(part, 0, partCount - 1);
    synGloIns.setParameterValue(part, SynGloIns_c::kProgram, n);
    loadThroughSetting(part, path);
    // A load rescans the folder and moves "Program" to where the file now lies, which differs
    // from n when files came or went since the list was read: the number keeps naming the sound
    // loaded. A load that failed left n.
    if (!multiList && part == currentPart)
        storeProgramNumber(synGloIns.getParameterValue(part, SynGloIns_c::kProgram), false);
    refreshHostDisplay();
}

void Synth::selectPartBank(int32_t part, int32_t n) {
    // The "Bank" setting reaches 127, the selection does not.
    if (part != currentPart || n < 0 || n > kHighestBank)
        return;
    FileList_c* banks = getBankList(part);
    FileList_c* presets = getPresetList(part);
    char folder[kTextSize];
    if (!banks || !presets || n >= banks->getCount() || !entryPath(*banks, n, folder))
        return;
    part = std::clamp(part, 0, partCount - 1);
    synGloIns.setParameterValue(part, SynGloIns_c::kBank, n);
    synGloIns.setParameterValue(part, SynGloIns_c::kProgram, 0);
    presets->setFolder(folder);
    char first[kTextSize];
    if (presets->getCount() == 0 || !entryPath(*presets, 0, first)) {
        refreshEditor();
    } else {
        loadThroughSetting(part, first);
        storeProgramNumber(0, false);
    }
    if (part == currentPart)
        currentBank = n;
}

void Synth::stepPartPreset(int32_t part, bool up) {
    const FileList_c* list = getPresetList(part);
    if (!list)
        return;
    const int32_t program =
        synGloIns.getParameterValue(std::clamp(part, 0, partCount - 1), SynGloIns_c::kProgram);
    // Held at both ends; an empty list gives -1, which the selection refuses.
    int32_t n = std::max(0, program + (up ? 1 : -1));
    n = std::min(n, list->getCount() - 1);
    selectPartPreset(part, n);
}

void Synth::locatePartPreset(int32_t part, const char* path) {
    FileList_c* banks = getBankList(part);
    FileList_c* presets = getPresetList(part);
    char where[kTextSize];
    if (!banks || !presets || !copyPath(path, where))
        return;
    part = std::clamp(part, 0, partCount - 1);
    const int32_t bank = banks->locate(where, true);
    const int32_t program = std::max(0, presets->locate(where, false));
    synGloIns.setParameterValue(part, SynGloIns_c::kBank, std::max(0, bank));
    synGloIns.setParameterValue(part, SynGloIns_c::kProgram, program);
    if (!multiList && part == currentPart)
        storeProgramNumber(program, false);
    if (refreshAllowed.load()) {
        refreshEditor();
        refreshHostDisplay();
    }
}

const char* Synth::getPluginFolder() {
    if (!pluginFolderKnown)
        pluginFolderKnown = Disk_c::moduleDirectory(pluginFolder, sizeof pluginFolder);
    return pluginFolder;
}

void Synth::openBankFolder(const char* relativeFolder, const char* /*valueName*/) {
    char folder[kTextSize];
    if (!copyPath(getPluginFolder(), folder) ||
        !Disk_c::appendPath(folder, sizeof folder, relativeFolder ? relativeFolder : ""))
        return;
    if (multiList) {
        openMultiFolder(folder);
        presetListsLoaded.store(true);
        return;
    }
    const int32_t n = getProgramNumber(false);
    openPresetFolder(folder);
    presetListsLoaded.store(true);
    // A sound the host restored stays: the lists only show where presets are.
    if (!chunkApplied.load())
        selectProgram(n);
}

void Synth::openPresetFolder(const char* folder) {
    char presetFolder[kTextSize];
    char parent[kTextSize];
    if (!copyPath(folder, presetFolder))
        return;
    const bool loadParts = !chunkApplied.load();
    if (loadParts)
        selectProgram(0);
    if (!Disk_c::directoryOf(presetFolder, parent, sizeof parent))
        parent[0] = '\0';
    for (int32_t i = 0; i < partCount; ++i) {
        FileList_c* banks = getBankList(i);
        FileList_c* presets = getPresetList(i);
        if (!banks || !presets)
            return;
        banks->setFolder(parent);
        presets->setFolder(presetFolder);
        char first[kTextSize];
        if (!loadParts || presets->getCount() == 0 || !entryPath(*presets, 0, first))
            continue;
        readFxp(i, first);
        if (getPresetLoadPath(0)[0] == '\0')
            setPresetLoadPath(0, first);
    }
}

void Synth::stepFileParameter(Part_c* module, int32_t part, int32_t column, bool forward,
                              const char* const* extensions) {
    if (!module)
        return;
    char current[kTextSize];
    char next[kTextSize];
    module->getParameterString(part, column, current);
    if (!Disk_c::stepFile(forward, current, next, sizeof next, extensions))
        return;
    module->setParameterString(part, column, next);
    moduleParameterChanged(part, module, column);
}

void Synth::openKitFolder() {
    char kit[kTextSize];
    if (Disk_c::firstKitFile(getPluginFolder(), kit, sizeof kit))
        loadKitFile(kit);
}

void Synth::selectMulti(int32_t n) {
    char path[kTextSize];
    if (!multiList || n < 0 || n >= multiList->getCount() || !entryPath(*multiList, n, path))
        return;
    loadMulti(path);
    storeProgramNumber(n, true);
}

void Synth::selectMultiBank(int32_t n) {
    char folder[kTextSize];
    if (!multiList || !multiBankList || n < 0 || n >= multiBankList->getCount() ||
        !entryPath(*multiBankList, n, folder))
        return;
    synGlo.setParameterValue(0, SynGlo_c::kBank, n);
    synGlo.setParameterValue(0, SynGlo_c::kProgram, 0);
    multiList->setFolder(folder);
    loadFirstMulti();
}

void Synth::loadFirstMulti() {
    char first[kTextSize];
    if (multiList && multiList->getCount() > 0 && entryPath(*multiList, 0, first))
        loadMulti(first);
}

void Synth::stepMulti(bool up) {
    if (!multiList)
        return;
    int32_t n = std::max(0, synGlo.getParameterValue(0, SynGlo_c::kProgram) + (up ? 1 : -1));
    selectMulti(std::min(n, multiList->getCount() - 1));
}

void Synth::openMultiFolder(const char* folder) {
    char multiFolder[kTextSize];
    char parent[kTextSize];
    if (!multiList || !multiBankList || !copyPath(folder, multiFolder) ||
        !Disk_c::directoryOf(multiFolder, parent, sizeof parent))
        return;
    multiBankList->setFolder(parent);
    multiList->setFolder(multiFolder);
    loadFirstMulti();
}

void Synth::locateMulti(const char* path) {
    char where[kTextSize];
    if (!multiList || !multiBankList || !copyPath(path, where))
        return;
    const int32_t bank = multiBankList->locate(where, true);
    const int32_t program = multiList->locate(where, false);
    synGlo.setParameterValue(0, SynGlo_c::kBank, std::max(0, bank));
    synGlo.setParameterValue(0, SynGlo_c::kProgram, std::max(0, program));
    // A multi is every part at once: no part's own lists describe it.
    for (int32_t i = 0; i < partCount; ++i) {
        if (FileList_c* banks = getBankList(i))
            banks->clear();
        if (FileList_c* presets = getPresetList(i))
            presets->clear();
    }
}

void Synth::loadMulti(const char* path) {
    if (!multiList)
        return;
    const int32_t tune = synGlo.getParameterValue(0, SynGlo_c::kGloTune);
    const int32_t program = synGlo.getParameterValue(0, SynGlo_c::kProgram);
    const int32_t bank = synGlo.getParameterValue(0, SynGlo_c::kBank);
    applyOutputCounts();
    loadingMulti = true;
    readFxp(0, path);
    loadingMulti = false;
    synGlo.setParameterValue(0, SynGlo_c::kGloTune, tune);
    synGlo.setParameterValue(0, SynGlo_c::kProgram, program);
    synGlo.setParameterValue(0, SynGlo_c::kBank, bank);
    selectPart(0);
}

void Synth::setMultiLoadPath(const char* path) {
    // Without the multi lists there is no multi to have loaded.
    if (multiList && path)
        synGlo.setParameterString(0, SynGlo_c::kMultiLoad, path);
}

void Synth::getMultiLoadPath(char (&out)[kTextSize]) const {
    synGlo.getParameterString(0, SynGlo_c::kMultiLoad, out);
}
