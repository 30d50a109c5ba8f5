// kovra.so's editor in a host: the render host opens it under an X server of the test's own, as
// a child of the host's window, while the plug-in plays, and the screenshot of that window shows
// the main panel as the artwork draws it, with the controls where the layout puts them.
#include "tests/host/fixture/RenderRun.h"
#include "tests/platform/os/TestFolder.h"
#include "tests/support/Xvfb.h"
#include "tools/vst-render/Loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

Xvfb* server = nullptr;

class KovraEditor : public ::testing::Test {
protected:
    // Larger than the panel, so that the whole window can be read back.
    static void SetUpTestSuite() { server = new Xvfb("1024x768x24"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->failure.empty()) << server->failure; }
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
};

Picture readPng(const std::string& path) {
    Picture picture;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_t* rgb =
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, cairo_image_surface_get_width(s),
                                       cairo_image_surface_get_height(s));
        cairo_t* cr = cairo_create(rgb);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(rgb);
        picture.width = cairo_image_surface_get_width(rgb);
        picture.height = cairo_image_surface_get_height(rgb);
        const unsigned char* data = cairo_image_surface_get_data(rgb);
        const int stride = cairo_image_surface_get_stride(rgb);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] &
                                         0xffffff);
        cairo_surface_destroy(rgb);
    } else {
        ADD_FAILURE() << "cannot read " << path;
    }
    cairo_surface_destroy(s);
    return picture;
}

struct Box {
    int left, top, right, bottom;
    bool inside(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Where the panel's layout puts a control that draws something of its own.
std::vector<Box> controlBoxes() {
    std::vector<Box> boxes;
    const auto knob = [&](int x, int y) { boxes.push_back({x, y, x + 25, y + 25}); };
    for (int d : {0, 104})
        knob(70, d + 66);
    knob(120, 66);
    knob(120, 171);
    for (int x : {221, 271})
        for (int y : {24, 86, 128, 170})
            knob(x, y);
    for (int x : {321, 371})
        for (int y : {24, 86, 128})
            knob(x, y);
    knob(321, 170);
    knob(487, 128);
    knob(537, 128);
    knob(637, 128);
    for (int x : {537, 587, 637})
        knob(x, 232);
    boxes.push_back({213, 65, 305, 81}); // the filter-type buttons
    const auto sized = [&](int x, int y, int width, int height) {
        boxes.push_back({x, y, x + width, y + height});
    };
    for (int d : {0, 104}) { // the oscillators' wave and range menus
        for (int y : {20, 36}) {
            sized(73, d + y, 53, 11);
            sized(127, d + y, 21, 11);
        }
    }
    sized(431, 124, 45, 11); // LFO wave and sync
    sized(431, 140, 45, 11);
    for (int i = 0; i < 7; ++i) { // the matrix: source, amount, destination
        sized(417, 23 + 11 * i, 106, 11);
        sized(523, 23 + 11 * i, 36, 11);
        sized(559, 23 + 11 * i, 106, 11);
    }
    sized(587, 123, 48, 16);  // glide mode, one of its four states
    sized(585, 139, 33, 11);  // glide bend
    sized(298, 231, 122, 13); // bank and program lists
    sized(298, 246, 122, 13);
    sized(531, 226, 6, 6);   // the chorus light
    sized(429, 239, 30, 13); // the controller-assignment menu
    return boxes;
}

TEST_F(KovraEditor, OpensInTheHostsWindowAndShowsTheMainPanelWithItsControls) {
    std::filesystem::create_directories(KOVRA_EDITOR_SHOTS_DIR);
    const std::string shot = std::string(KOVRA_EDITOR_SHOTS_DIR) + "/kovra-editor.png";
    std::filesystem::remove(shot);
    const std::string config = testing::TempDir() + "kovra-editor-config";
    RenderRun run =
        runRender("'" + std::string(KOVRA_SO_PATH) +
                      "' --editor --editor-seconds 0.3 --click 400,150 --screenshot '" + shot + "'",
                  "XDG_CONFIG_HOME='" + config + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\"Kovra Free\" was open"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("at 724x282"), std::string::npos) << run.output;

    const Picture window = readPng(shot);
    const Picture panel = readPng(KOVRA_MAIN_PANEL_PNG);
    ASSERT_EQ(window.width, 724);
    ASSERT_EQ(window.height, 282);
    ASSERT_EQ(panel.width, window.width);
    ASSERT_EQ(panel.height, window.height);
    // The artwork everywhere but where a control draws, and each control drawn over it.
    const std::vector<Box> boxes = controlBoxes();
    std::vector<int> changedInside(boxes.size(), 0);
    int changedOutside = 0;
    for (int y = 0; y < panel.height; ++y) {
        for (int x = 0; x < panel.width; ++x) {
            const size_t i = size_t(y) * size_t(panel.width) + size_t(x);
            const bool changed = window.pixels[i] != panel.pixels[i];
            bool inBox = false;
            for (size_t b = 0; b < boxes.size(); ++b) {
                if (boxes[b].inside(x, y)) {
                    inBox = true;
                    changedInside[b] += changed;
                }
            }
            if (!inBox)
                changedOutside += changed;
        }
    }
    EXPECT_EQ(changedOutside, 0) << "pixels outside the controls unlike the artwork";
    for (size_t b = 0; b < boxes.size(); ++b)
        EXPECT_GT(changedInside[b], 0)
            << "nothing drawn at (" << boxes[b].left << ", " << boxes[b].top << ")";
}

std::string runEditor(const std::string& actions, const std::string& name) {
    const std::string config = testing::TempDir() + "kovra-editor-" + name;
    RenderRun run =
        runRender("'" + std::string(KOVRA_SO_PATH) + "' --editor --editor-seconds 0.3 " + actions,
                  "XDG_CONFIG_HOME='" + config + "'");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

TEST_F(KovraEditor, DraggingAKnobAutomatesItsParameterBetweenBeginAndEndEdit) {
    // From the top of "Filter Cutoff" round to its lower right.
    const std::string out = runEditor("--drag 233,26:246,44", "drag");
    EXPECT_NE(out.find("edit of parameter 11 begun"), std::string::npos) << out;
    EXPECT_NE(out.find("parameter 11 \"Filter Cutoff\" automated"), std::string::npos) << out;
    const size_t end = out.find("edit of parameter 11 ended after ");
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_EQ(out.find("edit of parameter 11 ended after 0 "), std::string::npos)
        << "the automation came between begin and end\n"
        << out;
}

TEST_F(KovraEditor, PickingAMenuEntryChangesItsListParameter) {
    // "LFO 1 Wave" opens below itself, entries 16 pixels apart: the third entry.
    const std::string before = runEditor("--report 29", "menu-before");
    const std::string out = runEditor("--click 450,129 --click 441,176 --report 29", "menu");
    EXPECT_NE(out.find("parameter 29 \"LFO 1 Wave\" automated"), std::string::npos) << out;
    const auto shown = [](const std::string& text) {
        const size_t at = text.find("parameter 29 is ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_NE(shown(out), shown(before)) << out;
}

TEST_F(KovraEditor, HostAutomationMovesItsKnob) {
    std::filesystem::create_directories(KOVRA_EDITOR_SHOTS_DIR);
    const std::string shot = std::string(KOVRA_EDITOR_SHOTS_DIR) + "/kovra-editor-automated.png";
    std::filesystem::remove(shot);
    runEditor("--automate 11,0 --screenshot '" + shot + "'", "automate");
    const Picture window = readPng(shot);
    const Picture panel = readPng(KOVRA_MAIN_PANEL_PNG);
    ASSERT_EQ(window.width, 724);
    // "Filter Cutoff" at 0 shows the strip's first frame over the panel: the window and a knob
    // of another frame tell apart by their pixels, so compare the whole knob with frame 0
    // composed over the artwork (the strip's edges are opaque where they differ).
    const std::string frameZero =
        std::filesystem::path(KOVRA_MAIN_PANEL_PNG).replace_filename("05-knob-strip.png").string();
    cairo_surface_t* composed = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 25, 25);
    cairo_t* cr = cairo_create(composed);
    cairo_surface_t* art = cairo_image_surface_create_from_png(KOVRA_MAIN_PANEL_PNG);
    cairo_surface_t* knobs = cairo_image_surface_create_from_png(frameZero.c_str());
    cairo_set_source_surface(cr, art, -221, -24);
    cairo_paint(cr);
    cairo_set_source_surface(cr, knobs, 0, 0);
    cairo_rectangle(cr, 0, 0, 25, 25);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(composed);
    int differing = 0;
    const unsigned char* data = cairo_image_surface_get_data(composed);
    const int stride = cairo_image_surface_get_stride(composed);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 25; ++x) {
            const uint32_t want =
                reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff;
            const uint32_t got = window.pixels[size_t(24 + y) * 724 + size_t(221 + x)];
            int worst = 0;
            for (int shift : {0, 8, 16})
                worst = std::max(
                    worst, std::abs(int((want >> shift) & 0xff) - int((got >> shift) & 0xff)));
            differing += worst > 2;
        }
    }
    cairo_surface_destroy(knobs);
    cairo_surface_destroy(art);
    cairo_surface_destroy(composed);
    EXPECT_EQ(differing, 0) << "the knob does not show the first frame of its strip";
}

TEST_F(KovraEditor, LearningAssignsTheMovedControllerToTheTouchedKnob) {
    // "Learn" from the controller-assignment menu (its second entry, below it), a touch on
    // "Filter Cutoff", then controller 21 moved to 0.
    const std::string out = runEditor(
        "--click 444,245 --click 439,277 --click 233,26 --cc 1,21,0 --report 11", "learn");
    EXPECT_NE(out.find("parameter 11 is 0 "), std::string::npos) << out;
}

// A program file in the form the plug-in's own export writes: the big-endian header of an
// opaque program (its size field left 0, format and program version 1, one program, the name),
// then the program chunk the plug-in hands the host.
std::string programFile(vstrender::Plugin& kovra, const std::string& name) {
    const auto word = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    void* chunk = nullptr;
    const intptr_t size = kovra.dispatch(vst::effGetChunk, 1, 0, &chunk);
    if (size <= 0 || !chunk)
        return {};
    std::string file = "CcnK" + word(0) + "FPCh" + word(1) +
                       word(uint32_t(kovra.getEffect()->uniqueID)) + word(1) + word(1);
    std::string field = name.substr(0, 27);
    field.resize(28, '\0');
    return file + field + word(uint32_t(size)) +
           std::string(static_cast<const char*>(chunk), size_t(size));
}

TEST_F(KovraEditor, ThePresetArrowsStepThroughTheProgramsBesideThePlugin) {
    // The plug-in's programs lie in a folder beside it: a copy of it in a folder of the test's
    // own, with three programs told apart by "Filter Cutoff" (none at its default, so that a
    // program not loaded shows), and a step the wrong way, or none, lands on a program of its own.
    testing_os::TestFolder folder;
    const std::string plugin = folder / "kovra.so";
    ASSERT_TRUE(std::filesystem::copy_file(KOVRA_SO_PATH, plugin));
    const std::string programs = folder / "Kovra 3 Banks/KovraFREE";
    std::filesystem::create_directories(programs);
    struct Program {
        const char* name;
        float cutoff;
    };
    const Program kPrograms[] = {{"a bright", 0.8f}, {"b half", 0.5f}, {"c dark", 0.2f}};
    {
        vstrender::LoadResult loaded = vstrender::load(plugin);
        ASSERT_TRUE(loaded.plugin) << loaded.message;
        vstrender::Plugin& kovra = *loaded.plugin;
        kovra.start();
        for (const Program& p : kPrograms) {
            kovra.getEffect()->setParameter(kovra.getEffect(), 11, p.cutoff);
            const std::string file = programFile(kovra, p.name);
            ASSERT_FALSE(file.empty());
            testing_os::writeFile(programs + "/" + p.name + ".fxp", file);
        }
    }
    // The upper arrow steps to the program before, the lower one to the next.
    const std::string upper = "--click 277,231 ", lower = "--click 277,257 ";
    const struct {
        std::string clicks;
        int program;
    } kCases[] = {
        {"", 0}, {lower, 1}, {lower + lower, 2}, {lower + upper, 0}, {lower + lower + upper, 1}};
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& [clicks, program] = kCases[i];
        SCOPED_TRACE("clicks: " + clicks);
        // Settings of its own each time: nothing one run stores on close reaches the next.
        const std::string config = folder / ("config " + std::to_string(i));
        RenderRun run = runRender("'" + plugin + "' --editor --editor-seconds 0.3 " + clicks +
                                      "--report 11 --report-program",
                                  "XDG_CONFIG_HOME='" + config + "'");
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const Program& want = kPrograms[program];
        EXPECT_NE(
            run.output.find("program " + std::to_string(program) + " is \"" + want.name + "\""),
            std::string::npos)
            << run.output;
        const size_t at = run.output.find("parameter 11 is ");
        ASSERT_NE(at, std::string::npos) << run.output;
        EXPECT_NEAR(std::stof(run.output.substr(at + 16)), want.cutoff, 0.01f) << run.output;
    }
}

} // namespace
