// The two halves joined: the shipped artwork read through the toolkit's image source, and the
// back panel's version text drawn where the editor draws it.
#include "platform/gui/Bitmap.h"
#include "resources/Resources.h"
#include "tests/platform/gui/GuiSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

bool shippedImages(int id, const unsigned char** png, unsigned long* size) {
    const KovraImage* image = kovraFindImage(id);
    if (!image)
        return false;
    *png = image->png;
    *size = image->size;
    return true;
}

class GuiShippedArtTest : public ::testing::Test {
protected:
    CImageSource previous = CBitmap::getImageSource();
    void SetUp() override { CBitmap::setImageSource(shippedImages); }
    void TearDown() override { CBitmap::setImageSource(previous); }
};

TEST_F(GuiShippedArtTest, ThePanelsAndTheKnobStripLoadAtTheirSizes) {
    struct Case {
        int id, width, height;
    } cases[] = {{1, 724, 282}, {25, 724, 282}, {5, 125, 275}};
    for (const Case& k : cases) {
        CBitmap b(k.id);
        ASSERT_TRUE(b.isLoaded()) << k.id;
        EXPECT_EQ(b.getWidth(), k.width) << k.id;
        EXPECT_EQ(b.getHeight(), k.height) << k.id;
    }
    for (int id : {4, 8, 10, 12})
        EXPECT_TRUE(CBitmap(id).isLoaded()) << id;
    for (int id : {9, 11, 13, 20, 22, 23, 24})
        EXPECT_FALSE(CBitmap(id).isLoaded()) << id << " is not shipped";
}

// "3.0.1" in black, font 4, centred in (387, 35)-(417, 45): the text stays inside that 30 x 10
// box on the light ground the back panel has there.
TEST_F(GuiShippedArtTest, TheVersionTextFitsItsBoxOnTheBackPanel) {
    CBitmap back(25);
    ASSERT_TRUE(back.isLoaded());
    CDrawContext ctx(724, 282);
    back.draw(&ctx, CRect(0, 0, 724, 282));
    CDrawContext bare(724, 282);
    back.draw(&bare, CRect(0, 0, 724, 282));
    const CRect box(387, 35, 417, 45);
    ctx.setFont(kNormalFontSmall);
    ctx.setFontColor(kBlackCColor);
    ctx.drawString("3.0.1", box, false, kCenterText);
    CRect ink;
    for (int y = 0; y < 282; ++y)
        for (int x = 0; x < 724; ++x)
            if (!(ctx.getPixel(x, y) == bare.getPixel(x, y)))
                ink = ink.unionWith(CRect(x, y, x + 1, y + 1));
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_TRUE(box.contains(ink));
    gui_test::saveShot(ctx, "shipped-back-panel");
}

} // namespace
