// kovra.so's editor in a host: the render host opens it under an X server of the test's own, as
// a child of the host's window, while the plug-in plays, and the screenshot of that window shows
// the main panel as the artwork draws it, with the controls where the layout puts them.
#include "tests/host/fixture/RenderRun.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <filesystem>
#include <string>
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
    for (int i = 0; i < 7; ++i)
        boxes.push_back({523, 23 + 11 * i, 559, 34 + 11 * i}); // the matrix amounts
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

} // namespace
