// kovra.so's editor in a host: the render host opens it under an X server of the test's own, as
// a child of the host's window, while the plug-in plays, and the screenshot of that window shows
// the main panel as the artwork draws it.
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
        cairo_surface_t* rgb = cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                                          cairo_image_surface_get_width(s),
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
                picture.pixels.push_back(
                    reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
        cairo_surface_destroy(rgb);
    } else {
        ADD_FAILURE() << "cannot read " << path;
    }
    cairo_surface_destroy(s);
    return picture;
}

TEST_F(KovraEditor, OpensInTheHostsWindowAndShowsTheMainPanel) {
    std::filesystem::create_directories(KOVRA_EDITOR_SHOTS_DIR);
    const std::string shot = std::string(KOVRA_EDITOR_SHOTS_DIR) + "/kovra-editor.png";
    std::filesystem::remove(shot);
    const std::string config = testing::TempDir() + "kovra-editor-config";
    RenderRun run = runRender("'" + std::string(KOVRA_SO_PATH) +
                                  "' --editor --editor-seconds 0.3 --click 400,150 --screenshot '" +
                                  shot + "'",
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
    int differing = 0;
    for (size_t i = 0; i < panel.pixels.size(); ++i)
        differing += window.pixels[i] != panel.pixels[i];
    EXPECT_EQ(differing, 0) << "pixels of the window unlike the main panel's artwork";
}

} // namespace
