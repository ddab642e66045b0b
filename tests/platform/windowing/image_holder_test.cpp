// The image holder control on a shown form.
#include <gtest/gtest.h>

#include "WindowingFixture.h"
#include "platform/windowing/ImageHolder.h"

namespace kelmora {
namespace {

using testing::WindowingTest;

class ImageHolderTest : public WindowingTest {
protected:
    // The holder covers x 10 to 49 and y 10 to 39 of the form, far more than its 4 by 2 picture,
    // so each placement gives a different rectangle. The bitmap is local to the constructor and
    // gone by the time a test draws.
    ImageHolderTest() {
        image = new TImage(form);
        image->SetParent(form);
        image->SetBounds(10, 10, 40, 30);
        TBitmap picture(4, 2);
        picture.Canvas().Brush.Color = clLime;
        picture.Canvas().FillRect(Rect(0, 0, 4, 2));
        image->Picture()->Assign(&picture);
    }
    void Show() { ws.ProcessMessages(); }
    TImage* image = nullptr;
};

TEST_F(ImageHolderTest, DrawsItsPictureTopLeftCentredOrStretched) {
    EXPECT_EQ(TImage(nullptr).Width(), 105);
    struct Case {
        bool Center, Stretch;
        TRect Picture; // in form coordinates
    };
    // Centring leaves (40 - 4) / 2 = 18 pixels at the left and (30 - 2) / 2 = 14 above, hence 28
    // and 24. With both flags set, stretching wins.
    const std::vector<Case> cases = {
        {false, false, Rect(10, 10, 14, 12)},
        {true, false, Rect(28, 24, 32, 26)},
        {true, true, Rect(10, 10, 50, 40)},
        {false, true, Rect(10, 10, 50, 40)},
    };
    for (const Case& c : cases) {
        image->SetCenter(c.Center);
        image->SetStretch(c.Stretch);
        Show();
        // The scan goes two pixels beyond the holder on each side, to catch drawing outside it.
        for (int y = 8; y < 42; ++y)
            for (int x = 8; x < 52; ++x) {
                const bool inside =
                    x >= c.Picture.Left && x < c.Picture.Right && y >= c.Picture.Top && y < c.Picture.Bottom;
                ASSERT_EQ(Pixel(x, y), inside ? clLime : clRed)
                    << x << "," << y << " center " << c.Center << " stretch " << c.Stretch;
            }
    }
}

TEST_F(ImageHolderTest, APictureChangeRepaintsAndAHiddenHolderShowsNothing) {
    Show();
    ASSERT_EQ(Pixel(10, 10), clLime);
    TBitmap blue(2, 2);
    blue.Canvas().Brush.Color = clBlue;
    blue.Canvas().FillRect(Rect(0, 0, 2, 2));
    image->Picture()->Assign(&blue);
    // Asked before Show, which handles the pending paint.
    EXPECT_TRUE(ws.PendingPaint(form->Handle()).has_value());
    Show();
    EXPECT_EQ(Pixel(11, 11), clBlue);
    // Column 12 belonged to the old, wider picture and must be cleared.
    EXPECT_EQ(Pixel(12, 10), clRed);
    image->SetVisible(false);
    Show();
    EXPECT_EQ(Pixel(10, 10), clRed);
}

} // namespace
} // namespace kelmora
