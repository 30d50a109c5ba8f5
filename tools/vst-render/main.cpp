// vst-render: plays notes through a VST 2.x instrument, writes the result as a WAV file and
// reports the CPU time the plug-in took.
#include "tools/vst-render/Editor.h"
#include "tools/vst-render/Loader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// A plug-in's editor draws text through fontconfig, whose configuration lives as long as the
// process: it links the font records it holds by offsets rather than pointers, so the leak
// checker of a sanitized host cannot see that they are still held and would report them at exit.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // Each line is one suppression in the form type:pattern. LeakSanitizer drops a leak report
    // when the pattern matches a function, source file or module in the allocation's stack, so
    // leaks elsewhere are still reported.
    return "leak:libfontconfig.so.1\n";
}
#endif

namespace {

// Printed to stdout by --help and to stderr after an error in the arguments. The defaults named at
// its end repeat the initial values in Args and in the editor options, so a change to one needs a
// change to the other.
const char* const kUsage =
    "usage: vst-render PLUGIN.so OUT.wav [--rate HZ] [--block FRAMES] [--seconds S]\n"
    "                  [--notes N,N,...] [--tempo BPM] [--no-supply-idle]\n"
    "       vst-render PLUGIN.so --editor [--editor-seconds S] [--click X,Y]\n"
    "                  [--drag X1,Y1:X2,Y2] [--wheel X,Y,N] [--screenshot FILE.png]\n"
    "                  [--automate INDEX,VALUE] [--cc CHANNEL,NUMBER,VALUE] [--report INDEX]\n"
    "                  [--report-program] [--rate HZ] [--block FRAMES] [--tempo BPM]\n"
    "                  [--no-supply-idle]\n"
    "  --notes   MIDI keys played together as one chord over the first 3/4 of the render;\n"
    "            without it, a demo phrase of chords, one a beat\n"
    "  --editor  opens the plug-in's editor in a window of the host's own on $DISPLAY, idles\n"
    "            it every 25 ms while the plug-in plays silence in real time, and closes it;\n"
    "            no WAV is written; each parameter the editor changed is named with its\n"
    "            last value, and each begin and end edit call with how often its parameter\n"
    "            was automated between them. A plug-in without an editor is refused.\n"
    "  --editor-seconds  how long the editor stays open at least (the actions may take longer)\n"
    "  --click X,Y       a left click at panel coordinates X,Y (0,0 is the panel's top left)\n"
    "  --drag X1,Y1:X2,Y2  the left button pressed at X1,Y1, moved in steps to X2,Y2, released\n"
    "  --wheel X,Y,N     N wheel notches at X,Y: up for N > 0 (X button 4), down for N < 0 (5)\n"
    "                    clicks, drags and wheel notches go through the X server (XTest), in\n"
    "                    the order given, each may be given more than once\n"
    "  --screenshot FILE.png  the window as shown just before the editor closes\n"
    "  --automate INDEX,VALUE  the host sets parameter INDEX to VALUE (0..1) once the editor\n"
    "                    shows, before the pointer's actions\n"
    "  --cc CHANNEL,NUMBER,VALUE  a MIDI controller (channel 1..16) sent after the pointer's\n"
    "                    actions\n"
    "  --report INDEX    after the close, parameter INDEX's value and display text\n"
    "  --report-program  after the close, the current program's number and name\n"
    "  defaults: --rate 48000 --block 512 --seconds 4 --tempo 120 --editor-seconds 2\n";

// Filled by parseArgs and only read afterwards. An empty notes list means the demo phrase, and out
// stays empty in editor mode, where no WAV is written.
struct Args {
    std::string plugin;
    std::string out;
    int rate = 48000;
    int block = 512;
    double seconds = 4.0;
    double tempo = 120.0;
    bool supplyIdle = true;
    std::vector<int> notes;
    bool editor = false;
    vstrender::EditorOptions editorOptions;
};

// Accepts text only if the whole of it is a decimal integer within lo..hi, and leaves out
// untouched otherwise, so a default survives a refused value. The bounds must fit an int, since
// the long is narrowed after the check.
bool parseInt(const char* text, long lo, long hi, int& out) {
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make good input fail.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end == text catches empty or non-numeric text, and *end != '\0' catches trailing characters:
    // "12x" stops at the x and is refused.
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool parseDouble(const char* text, double lo, double hi, double& out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod also reads "nan" and "inf". A NaN would pass both range comparisons, as each is false
    // for it, so isfinite has to refuse it.
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// Appends to notes instead of replacing them, so a repeated --notes adds its keys to the same
// chord, up to 128 in all. On failure the keys read so far stay in the list, and the caller gives
// up on the whole command line.
bool parseNotes(const std::string& text, std::vector<int>& notes) {
    constexpr size_t kMaxNotes = 128;
    size_t start = 0;
    // The test is <= so that a trailing comma still yields an item: for "60," start becomes 3,
    // equal to the size, the item is empty and parseInt refuses it. With < the comma would be
    // dropped silently.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int key = 0;
        if (!parseInt(item.c_str(), 0, 127, key) || notes.size() == kMaxNotes)
            return false;
        notes.push_back(key);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return !notes.empty();
}

// "X,Y" or, with three parts, "X,Y,N"; coordinates 0..32767 (the panel's own bounds are known
// only once the editor tells its size), N a non-zero count of notches.
bool parsePoint(const std::string& text, vstrender::PanelPoint& point, int* notches = nullptr) {
    std::vector<int> parts;
    size_t start = 0;
    // Up to four parts are read although at most three are valid. The extra one makes the count
    // differ from what is expected, so "1,2,3,4" is refused by the size check below and not cut
    // short.
    while (parts.size() < 4) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int v = 0;
        // Only the third part may be negative, and only when the caller asked for notches. Without
        // notches a third part is read as a coordinate and then refused by the count.
        const bool isCount = notches && parts.size() == 2;
        if (!parseInt(item.c_str(), isCount ? -100 : 0, isCount ? 100 : 32767, v))
            return false;
        parts.push_back(v);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != (notches ? 3u : 2u))
        return false;
    point = {parts[0], parts[1]};
    if (notches) {
        *notches = parts[2];
        // Zero notches has no direction, so it is refused here. The range check above lets it
        // through, because 0 lies within -100..100.
        return *notches != 0;
    }
    return true;
}

// Comma-separated integers, each within its bounds.
bool parseInts(const std::string& text, std::initializer_list<std::pair<int, int>> bounds,
               std::vector<int>& out) {
    // The number of bounds fixes the number of integers expected. start moves past each comma, and
    // the value size + 1 marks that the last item had no comma after it.
    out.clear();
    size_t start = 0;
    for (const auto& [low, high] : bounds) {
        // Text with too few items ends here: for "1,2" with three bounds, start is 4 after the
        // second item, beyond the size of 3.
        if (start > text.size())
            return false;
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int v = 0;
        if (!parseInt(item.c_str(), low, high, v))
            return false;
        out.push_back(v);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    }
    // Holds only if the last item ran to the end of the text. For "1,2,3,4" with three bounds
    // start stops at 6 while size + 1 is 8, so the surplus is refused; a trailing comma fails in
    // the same way.
    return start == text.size() + 1;
}

// Splits at the first colon and reads each side as a plain point. A second colon ends up in the
// right-hand part, where parseInt refuses it.
bool parseDrag(const std::string& text, vstrender::PointerAction& drag) {
    const size_t colon = text.find(':');
    return colon != std::string::npos && parsePoint(text.substr(0, colon), drag.at) &&
           parsePoint(text.substr(colon + 1), drag.to);
}

// MIDI handed from the editor session to the audio thread's next block.
struct PendingMidi {
    std::mutex mutex;
    std::vector<vstrender::MidiEvent> events;
};

// Returns nothing and sets error on the first bad argument. Checks that depend on the mode wait
// until the loop has ended, so --editor may stand before or after the options that need it.
std::optional<Args> parseArgs(int argc, char** argv, std::string& error) {
    Args args;
    std::vector<std::string> positional;
    std::string renderOnly, editorOnly; // an option of the other mode, for the message
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, or returns null at the end of the line. It
        // must run once per option that has a value. It doesn't look at the text, so an option
        // name that follows is taken as the value.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        bool ok = true;
        if (a == "--rate") {
            const char* v = value();
            ok = v && parseInt(v, 8000, 384000, args.rate);
        } else if (a == "--block") {
            const char* v = value();
            ok = v && parseInt(v, 1, 16384, args.block);
        } else if (a == "--seconds") {
            const char* v = value();
            ok = v && parseDouble(v, 0.001, 3600.0, args.seconds);
            renderOnly = a;
        } else if (a == "--tempo") {
            const char* v = value();
            ok = v && parseDouble(v, 1.0, 999.0, args.tempo);
        } else if (a == "--notes") {
            const char* v = value();
            ok = v && parseNotes(v, args.notes);
            renderOnly = a;
        } else if (a == "--editor") {
            args.editor = true;
        } else if (a == "--editor-seconds") {
            const char* v = value();
            ok = v && parseDouble(v, 0.0, 3600.0, args.editorOptions.seconds);
            editorOnly = a;
        } else if (a == "--click" || a == "--drag" || a == "--wheel") {
            const char* v = value();
            // A click is the default kind; drag and wheel overwrite it below. All three go into
            // one list, which keeps the order of the command line.
            vstrender::PointerAction action{vstrender::PointerAction::kClick, {}};
            if (a == "--click") {
                ok = v && parsePoint(v, action.at);
            } else if (a == "--drag") {
                action.kind = vstrender::PointerAction::kDrag;
                ok = v && parseDrag(v, action);
            } else {
                action.kind = vstrender::PointerAction::kWheel;
                ok = v && parsePoint(v, action.at, &action.notches);
            }
            args.editorOptions.actions.push_back(action);
            editorOnly = a;
        } else if (a == "--automate") {
            const char* v = value();
            // A missing value becomes empty text, which has no comma and so fails below like any
            // other malformed pair.
            const std::string text = v ? v : "";
            const size_t comma = text.find(',');
            int index = 0;
            double x = 0.0;
            ok = comma != std::string::npos &&
                 parseInt(text.substr(0, comma).c_str(), 0, 100000, index) &&
                 parseDouble(text.substr(comma + 1).c_str(), 0.0, 1.0, x);
            if (ok)
                args.editorOptions.automations.emplace_back(index, static_cast<float>(x));
            editorOnly = a;
        } else if (a == "--cc") {
            const char* v = value();
            std::vector<int> parts;
            ok = v && parseInts(v, {{1, 16}, {0, 127}, {0, 127}}, parts);
            if (ok)
                args.editorOptions.midi.push_back({0, static_cast<uint8_t>(0xB0 + parts[0] - 1),
                                                   static_cast<uint8_t>(parts[1]),
                                                   static_cast<uint8_t>(parts[2])});
            editorOnly = a;
        } else if (a == "--report") {
            const char* v = value();
            int index = 0;
            ok = v && parseInt(v, 0, 100000, index);
            if (ok)
                args.editorOptions.reports.push_back(index);
            editorOnly = a;
        } else if (a == "--report-program") {
            args.editorOptions.reportProgram = true;
            editorOnly = a;
        } else if (a == "--screenshot") {
            const char* v = value();
            ok = v && *v != '\0';
            if (ok)
                args.editorOptions.screenshot = v;
            editorOnly = a;
        } else if (a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--no-supply-idle") {
            args.supplyIdle = false;
        } else if (a.starts_with("--")) {
            error = "unknown option " + a;
            return std::nullopt;
        } else {
            // The continue passes over the check of ok, which concerns option values only. How
            // many positional arguments are allowed is decided after the loop, once the mode is
            // known.
            positional.push_back(a);
            continue;
        }
        if (!ok) {
            error = "bad or missing value for " + a;
            return std::nullopt;
        }
    }
    // renderOnly and editorOnly hold the last such option seen, so the message names one offender
    // even if there were several.
    if (args.editor && !renderOnly.empty()) {
        error = renderOnly + " renders a WAV: not with --editor";
        return std::nullopt;
    }
    if (!args.editor && !editorOnly.empty()) {
        error = editorOnly + " needs --editor";
        return std::nullopt;
    }
    if (positional.size() != (args.editor ? 1u : 2u)) {
        error = args.editor ? "expected PLUGIN.so only" : "expected PLUGIN.so and OUT.wav";
        return std::nullopt;
    }
    args.plugin = positional[0];
    if (!args.editor)
        args.out = positional[1];
    return args;
}

// frame counts from the start of the render, while the frame inside midi counts from the start of
// a block. render() derives the second from the first.
struct TimedEvent {
    int64_t frame;
    vstrender::MidiEvent midi;
};

// The low four bits of a status byte hold the channel, so these two play on MIDI channel 1.
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kVelocity = 100;

// The list is in time order as built, all note-ons before all note-offs, which the render loop
// relies on. For 4 s at 48000 Hz the total is 192000 frames and the keys are released at frame
// 144000.
std::vector<TimedEvent> chord(const std::vector<int>& notes, int64_t totalFrames) {
    std::vector<TimedEvent> events;
    int64_t off = totalFrames * 3 / 4;
    for (int key : notes)
        events.push_back({0, {0, kNoteOn, static_cast<uint8_t>(key), kVelocity}});
    for (int key : notes)
        events.push_back({off, {0, kNoteOff, static_cast<uint8_t>(key), 0}});
    return events;
}

// Four four-note chords, one a beat, each held for 90% of the beat, looped; the last beat is
// left for the release.
std::vector<TimedEvent> demoPhrase(double rate, double tempo, int64_t totalFrames) {
    static const int kChords[4][4] = {
        {48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59}};
    // Frames per beat, with the fraction dropped: 48000 Hz at 120 BPM gives 24000, and a length of
    // 21600. The gap of a tenth of a beat lets a key that two chords share be released before it
    // is struck again.
    int64_t step = std::max<int64_t>(1, static_cast<int64_t>(rate * 60.0 / tempo));
    int64_t length = std::max<int64_t>(1, step * 9 / 10);
    std::vector<TimedEvent> events;
    // A chord is added only if a whole beat remains after its own. With 192000 frames and a step
    // of 24000, k runs from 0 to 6, giving seven chords and leaving the eighth beat free. The k ==
    // 0 case keeps one chord in a render shorter than two beats.
    for (int64_t k = 0; k == 0 || (k + 2) * step <= totalFrames; ++k) {
        int64_t on = k * step;
        // The cap keeps the release inside the render when it is shorter than the chord; an event
        // at or past totalFrames would never be sent.
        int64_t off = std::min(on + length, totalFrames - 1);
        for (int key : kChords[k % 4]) {
            events.push_back({on, {0, kNoteOn, static_cast<uint8_t>(key), kVelocity}});
            events.push_back({off, {0, kNoteOff, static_cast<uint8_t>(key), 0}});
        }
    }
    // The loop above pushes each key's note-on and note-off together, so the list is out of time
    // order. The render loop walks it once with a single index and would hold back later events
    // without this sort. Being stable, it keeps the keys of a chord in their written order.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    return events;
}

// Writes to a temporary file beside the target and renames it over the target only when every
// write and the close succeeded, so a failed render leaves no WAV that looks complete.
class WavFile {
public:
    WavFile(const std::string& path, int rate) : path(path), temp(path + ".part") {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        // Float samples are stored as they are, so output beyond -1..1 is kept and not clipped.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        file = sf_open(temp.c_str(), SFM_WRITE, &info);
    }
    ~WavFile() {
        // file is still set only if finish() was not reached, as on an early return from render().
        // The partial file is then closed and removed, and an existing target stays as it was.
        if (file) {
            sf_close(file);
            std::remove(temp.c_str());
        }
    }
    bool isOpen() const { return file != nullptr; }
    bool write(const float* interleaved, sf_count_t frames) {
        return sf_writef_float(file, interleaved, frames) == frames;
    }
    // Call it once, on an open file. The close comes first because it writes out buffered data and
    // completes the header, so its result belongs to the success of the render.
    bool finish() {
        int closed = sf_close(file);
        // Cleared whether or not the close succeeded, so that the destructor doesn't close the
        // handle a second time.
        file = nullptr;
        if (closed != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
            std::remove(temp.c_str());
            return false;
        }
        return true;
    }

private:
    std::string path, temp;
    SNDFILE* file = nullptr;
};

// Runs either mode and returns the process exit status: 1 for a failure here, 0 for a finished
// render, or whatever the editor session returned.
int render(const Args& args) {
    vstrender::HostOptions options;
    options.sampleRate = args.rate;
    options.blockSize = args.block;
    options.supplyIdle = args.supplyIdle;
    options.tempo = args.tempo;
    options.sizeWindow = args.editor;
    vstrender::LoadResult loaded = vstrender::load(args.plugin, options);
    if (!loaded.plugin) {
        std::fprintf(stderr, "vst-render: cannot load %s: %s\n", args.plugin.c_str(),
                     loaded.message.c_str());
        return 1;
    }
    vstrender::Plugin& plugin = *loaded.plugin;

    char name[vst::kMaxVendorText] = {};
    plugin.dispatch(vst::effGetEffectName, 0, 0, name);
    // Ends the text even if the plug-in filled the whole buffer, since the name is printed as a C
    // string later.
    name[sizeof(name) - 1] = '\0';
    plugin.start();
    if (args.editor) {
        // As in a host, the plug-in plays while its editor is open: blocks in real time, no notes
        // but the MIDI the editor session asks for, in the next block.
        auto pending = std::make_shared<PendingMidi>();
        vstrender::EditorOptions editorOptions = args.editorOptions;
        // Both lambdas hold the shared pointer, so the queue lives as long as either of them does,
        // whichever of the session and the audio thread lets go last.
        editorOptions.sendMidi = [pending](const std::vector<vstrender::MidiEvent>& m) {
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->events.insert(pending->events.end(), m.begin(), m.end());
        };
        vstrender::AudioThreadHooks hooks;
        hooks.events = [pending](int64_t, std::vector<vstrender::MidiEvent>& events) {
            // The audio thread has a block to deliver in real time, so it never waits for the
            // lock. If the session holds it, the events stay queued and a later block picks them
            // up. The swap moves them over without copying while the lock is held.
            std::unique_lock<std::mutex> lock(pending->mutex, std::try_to_lock);
            if (lock.owns_lock())
                events.swap(pending->events);
        };
        if (!plugin.startAudioThread(args.block, hooks)) {
            std::fprintf(stderr, "vst-render: the audio thread did not start\n");
            return 1;
        }
        const int status = vstrender::runEditor(plugin, name, editorOptions);
        plugin.close();
        return status;
    }
    int outs = plugin.getOutputCount();
    if (outs < 1) {
        std::fprintf(stderr, "vst-render: the plug-in has no outputs\n");
        return 1;
    }

    // Opened before any audio is computed, so an unwritable path fails at once. From here on each
    // early return leaves the cleanup of the temporary file to the destructor.
    WavFile wav(args.out, args.rate);
    if (!wav.isOpen()) {
        std::fprintf(stderr, "vst-render: cannot write %s: %s\n", args.out.c_str(),
                     sf_strerror(nullptr));
        return 1;
    }

    // Rounded, not truncated, so that a product just under a whole number doesn't lose a frame.
    // The smallest accepted arguments, 0.001 s at 8000 Hz, still give 8 frames.
    const int64_t total = std::llround(args.seconds * args.rate);
    std::vector<TimedEvent> events =
        args.notes.empty() ? demoPhrase(args.rate, args.tempo, total) : chord(args.notes, total);
    std::vector<vstrender::MidiEvent> blockEvents;
    std::vector<float> interleaved(static_cast<size_t>(args.block) * 2);
    // A host that supplies idle calls it from its GUI loop, some 40 times a second (25 ms).
    const int64_t idleEvery = std::max<int64_t>(1, args.rate / 40);
    int64_t sinceIdle = 0;
    size_t next = 0;

    for (int64_t pos = 0; pos < total; pos += args.block) {
        // The last block is shortened to what remains: 192000 frames in blocks of 512 end exactly,
        // while 1000 frames give 512 and then 488.
        int32_t n = static_cast<int32_t>(std::min<int64_t>(args.block, total - pos));
        blockEvents.clear();
        // Takes the events that fall before the end of this block, up to the limit per block.
        // Those beyond the limit stay at next and go out with the following block.
        while (next < events.size() && events[next].frame < pos + n &&
               blockEvents.size() < vstrender::Plugin::kMaxEventsPerBlock) {
            vstrender::MidiEvent e = events[next].midi;
            // Turns the render position into an offset within the block: frame 21600 in the block
            // that starts at 21504 becomes 96. An event held back by the limit would be negative,
            // so it is moved to the block's first frame.
            e.frame = static_cast<int32_t>(std::max<int64_t>(0, events[next].frame - pos));
            blockEvents.push_back(e);
            ++next;
        }
        plugin.processBlock(n, blockEvents);
        std::span<float> left = plugin.output(0, n);
        // A mono plug-in has its one output written to both channels. With more than two outputs
        // only the first two reach the file.
        std::span<float> right = plugin.output(outs > 1 ? 1 : 0, n);
        for (int32_t i = 0; i < n; ++i) {
            interleaved[2 * static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
            interleaved[2 * static_cast<size_t>(i) + 1] = right[static_cast<size_t>(i)];
        }
        if (!wav.write(interleaved.data(), n)) {
            std::fprintf(stderr, "vst-render: write to %s failed\n", args.out.c_str());
            return 1;
        }
        sinceIdle += n;
        // The count goes on while the plug-in doesn't want idle, so once it does, the first call
        // can follow right after the current block.
        if (plugin.wantsIdle() && sinceIdle >= idleEvery) {
            plugin.idle();
            sinceIdle = 0;
        }
    }
    // Read before close(), so the figure covers the rendering and nothing that closing adds.
    double cpu = plugin.getProcessCpuSeconds();
    plugin.close();
    if (!wav.finish()) {
        std::fprintf(stderr, "vst-render: cannot finish %s\n", args.out.c_str());
        return 1;
    }

    double audio = static_cast<double>(total) / args.rate;
    std::printf("vst-render: \"%s\" at %d Hz, block %d, supplyIdle %s, tempo %g\n", name, args.rate,
                args.block, args.supplyIdle ? "yes" : "no", args.tempo);
    std::printf("wrote %s: %lld frames, 2 channels, 32-bit float\n", args.out.c_str(),
                static_cast<long long>(total));
    // A very short render may measure as zero CPU time, and the division would then have no
    // meaning. Otherwise 4 s of audio in 0.05 s of CPU time gives a factor of 80.
    if (cpu > 0.0) {
        std::printf("plug-in CPU time %.6f s for %.3f s of audio, realtime factor %.1f\n", cpu,
                    audio, audio / cpu);
    } else {
        std::printf("plug-in CPU time 0 s for %.3f s of audio, realtime factor unmeasurable\n",
                    audio);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<Args> args = parseArgs(argc, argv, error);
    if (!args) {
        std::fprintf(stderr, "vst-render: %s\n%s", error.c_str(), kUsage);
        // Status 2 marks an error in the arguments, apart from the 1 that render() returns when
        // loading, playing or writing fails.
        return 2;
    }
    return render(*args);
}
