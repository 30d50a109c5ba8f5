// Writes the factory folder that the second-preset render puts beside the plug-in: two programs
// of the default sound told apart by their filter cutoff (host parameter 11, "Filter Cutoff"),
// "1 open" wide open and "2 closed" nearly shut, saved by the plug-in itself.
//
// usage: make_presets PLUGIN_FOLDER
//   writes PLUGIN_FOLDER/Kovra 3 Banks/KovraFREE/{1 open,2 closed}.fxp; the plug-in's settings
//   go to $XDG_CONFIG_HOME, which the caller points at a folder of its own.
#include "instrument/Kovra.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kCutoff = 11;

intptr_t versionOnly(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

class PresetWriter : public Kovra_c {
public:
    PresetWriter() : Kovra_c(&versionOnly) {}
    using Kovra_c::writeFxp;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN_FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = std::string(argv[1]) + "/Kovra 3 Banks";
    mkdir(folder.c_str(), 0755);
    folder += "/KovraFREE";
    mkdir(folder.c_str(), 0755);
    PresetWriter writer;
    writer.open();
    writer.setSampleRate(48000.0f);
    writer.resume();
    struct Preset {
        const char* name;
        float cutoff;
    };
    for (const Preset& p : {Preset{"1 open", 1.0f}, Preset{"2 closed", 0.1f}}) {
        writer.setParameter(kCutoff, p.cutoff);
        const std::string path = folder + "/" + p.name + ".fxp";
        if (!writer.writeFxp(0, path.c_str())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: cutoff %.2f\n", path.c_str(), p.cutoff);
    }
    writer.close();
    return 0;
}
