// What a frame of pixelwell must show, judged alike on a screenshot of the window (the program tests) and on the
// GL's back buffer as the frame is presented (the frame counter): pure blue (0, 0, 255) outside the counter's corner,
// raylib's counter in that corner, and nowhere raylib's BLUE (0, 121, 241), the fill the image is made with.
#pragma once

#include <cstddef>
#include <string>

#include "program.h"

namespace harness
{

// raylib's counter, "NN FPS" at 20 px, stays well inside this corner.
const int counter_width = 160;
const int counter_height = 24;

struct Verdict
{
    std::size_t wrong_outside_counter = 0;  // pixels outside the corner that are not pure blue
    std::size_t counter_pixels = 0;         // pixels inside the corner that are not pure blue
    std::size_t raylib_blue = 0;            // pixels anywhere that show the image's first BLUE fill
};

// rgb(x, y) points to the red, green and blue bytes of the pixel x from the left and y from the top.
template <typename Rgb>
Verdict judge_frame(int width, int height, Rgb rgb)
{
    Verdict v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned char *p = rgb(x, y);
            const bool blue = p[0] == expected::red && p[1] == expected::green && p[2] == expected::blue;
            const bool in_corner = x < counter_width && y < counter_height;
            if (!blue)
                ++(in_corner ? v.counter_pixels : v.wrong_outside_counter);
            v.raylib_blue += p[0] == expected::raylib_blue[0] && p[1] == expected::raylib_blue[1] &&
                             p[2] == expected::raylib_blue[2];
        }
    return v;
}

// What is wrong with a frame of that size and verdict; empty when it is as it must be.
inline std::string what_is_wrong(const Verdict &v, int width, int height)
{
    std::string why;
    if (width != expected::width || height != expected::height)
        why += "the frame is " + std::to_string(width) + "x" + std::to_string(height) + "; ";
    if (v.wrong_outside_counter > 0)
        why += std::to_string(v.wrong_outside_counter) + " pixels outside the counter are not pure blue; ";
    if (v.raylib_blue > 0)
        why += std::to_string(v.raylib_blue) + " pixels show the image's first fill; ";
    if (v.counter_pixels == 0)
        why += "no counter; ";
    return why;
}

}  // namespace harness
