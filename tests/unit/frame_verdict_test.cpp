// The judge of a frame, which decides every window test: it accepts pixelwell's frame and nothing near it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expected/frame_verdict.h"
#include "expected/program.h"
#include "support/case_table.h"

namespace
{

// Builds whole frames in memory and puts each through harness::judge_frame and
// harness::what_is_wrong, expecting an empty reason for the right frame and some text for every
// wrong one. A frame starts as one fill colour, gets the counter's strokes painted over it and in
// two cases is then spoilt. The judge is handed only the address of a pixel's r, so r, g and b
// must stay in this order, side by side.
struct Rgb
{
    unsigned char r, g, b;
};

const Rgb pure_blue = {expected::red, expected::green, expected::blue};
const Rgb raylib_blue = {expected::raylib_blue[0], expected::raylib_blue[1], expected::raylib_blue[2]};
const Rgb black = {0, 0, 0};
const int w = expected::width;
const int h = expected::height;
const Rgb counter_green = {0, 158, 47};  // raylib's LIME, the counter's colour at a good frame rate

struct Frame
{
    int width = expected::width;
    int height = expected::height;
    std::vector<Rgb> pixels;

    Frame(int w, int h, Rgb fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    // Fills columns x0 to x1 - 1 and rows y0 to y1 - 1. Nothing is clipped, so the rectangle must
    // lie inside the frame.
    void paint(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                pixels[size_t(y) * width + x] = c;
    }
    // Strokes of "60 FPS" where raylib draws the counter, at (0, 0), 20 px high.
    Frame &with_counter_at(int x, int y)
    {
        // Six bars, 6 px wide and 16 high, one every 12 px: at x = 0 the first covers columns 2 to
        // 7, the last 62 to 67.
        for (int i = 0; i < 6; ++i)
            paint(x + 2 + i * 12, y + 2, x + 8 + i * 12, y + 18, counter_green);
        return *this;
    }
};

struct FrameCase
{
    const char *name;
    Frame frame;
    bool right;
};

PRINTS_BY_NAME(FrameCase)

Frame blue_with_counter()
{
    return Frame(w, h, pure_blue).with_counter_at(0, 0);
}

Frame lower_half_black()
{
    Frame f = blue_with_counter();
    f.paint(0, h / 2, w, h, black);
    return f;
}

Frame one_pixel_off()
{
    Frame f = blue_with_counter();
    // The end bounds are exclusive, so this repaints just the bottom right pixel.
    f.paint(w - 1, h - 1, w, h, Rgb{0, 0, 254});
    return f;
}

using Judge = testing::TestWithParam<FrameCase>;

TEST_P(Judge, AcceptsOnlyPureBlueWithTheCounterInItsCorner)
{
    const Frame &f = GetParam().frame;
    // Rows are stepped by the frame's own width, not w, because the half-size case has shorter
    // rows.
    const harness::Verdict v =
        harness::judge_frame(f.width, f.height, [&f](int x, int y) { return &f.pixels[size_t(y) * f.width + x].r; });
    const std::string why = harness::what_is_wrong(v, f.width, f.height);
    if (GetParam().right)
        EXPECT_EQ(why, "");
    else
        EXPECT_NE(why, "") << "a wrong frame was taken for a right one";
}

// Each wrong frame departs from the right one in a single respect, so a failure names the check
// that let it through. At y = 30 the strokes begin on row 32, below the counter's 20 px.
INSTANTIATE_TEST_SUITE_P(
    FrameVerdict, Judge,
    testing::Values(FrameCase{"PureBlueWithTheCounter", blue_with_counter(), true},
                    FrameCase{"RaylibBlueWithTheCounter", Frame(w, h, raylib_blue).with_counter_at(0, 0), false},
                    FrameCase{"TintedBlue", Frame(w, h, Rgb{0, 0, 250}).with_counter_at(0, 0), false},
                    FrameCase{"BlueWithRedInIt", Frame(w, h, Rgb{16, 0, 255}).with_counter_at(0, 0), false},
                    FrameCase{"NoCounter", Frame(w, h, pure_blue), false},
                    FrameCase{"CounterOutsideItsCorner", Frame(w, h, pure_blue).with_counter_at(300, 300), false},
                    FrameCase{"CounterBelowItsCorner", Frame(w, h, pure_blue).with_counter_at(0, 30), false},
                    FrameCase{"LowerHalfBlack", lower_half_black(), false},
                    FrameCase{"OnePixelOff", one_pixel_off(), false},
                    FrameCase{"RightButTooSmall", Frame(w / 2, h / 2, pure_blue).with_counter_at(0, 0), false}),
    case_name<FrameCase>);

}  // namespace
