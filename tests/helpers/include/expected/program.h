// What pixelwell must show and how it launches its kernel, for the tests and the benchmarks: the window's title and
// size and the program's failures are the project's facts (project.env, given as definitions by
// tests/helpers/CMakeLists.txt), which the package's texts state too. The program's own sources keep their literals:
// a test states the requirement apart from them, so that it cannot read a fault back out of the program.
#pragma once

#include <cstddef>

#include "pixelwell_kernels.h"

namespace expected
{

const char *const window_title = PIXELWELL_WINDOW_TITLE;
const int width = PIXELWELL_WINDOW_WIDTH;  // the window's and the frame image's, in pixels
const int height = PIXELWELL_WINDOW_HEIGHT;
const std::size_t image_bytes = std::size_t(width) * height * 4;  // 1,638,400: red, green, blue, alpha a pixel

// The first line of what it prints where no CUDA device can be used, and where its kernel cannot be launched (the two
// failures the menu entry's launcher starts pixelwell-cpu on), and where each other step fails.
const char *const no_device_message = PIXELWELL_NO_DEVICE_MESSAGE;
const char *const no_launch_message = PIXELWELL_NO_LAUNCH_MESSAGE;
const char *const no_memory_message = PIXELWELL_NO_MEMORY_MESSAGE;
const char *const no_sync_message = PIXELWELL_NO_SYNC_MESSAGE;
const char *const no_copy_message = PIXELWELL_NO_COPY_MESSAGE;
const char *const no_texture_message = PIXELWELL_NO_TEXTURE_MESSAGE;

// Every pixel of every frame: opaque pure blue.
const unsigned char red = 0;
const unsigned char green = 0;
const unsigned char blue = 255;
const unsigned char alpha = 255;
// raylib's BLUE, the fill of the image the texture is made from, which no frame may show.
const unsigned char raylib_blue[3] = {0, 121, 241};

// The launch: a grid of 20 x 20 blocks of 32 x 32 threads, one thread per pixel.
struct Extent
{
    unsigned x, y, z;
};
const Extent grid = {20, 20, 1};
const Extent block = {32, 32, 1};
// Each kernel's symbol, as its device code must name it (pixelwell_kernels.h): <name>_symbol.
#define PIXELWELL_KERNEL_SYMBOL(name, parameters, symbol) \
    const char *const name##_symbol = symbol;  // NOLINT(bugprone-macro-parentheses)
PIXELWELL_KERNELS(PIXELWELL_KERNEL_SYMBOL)
#undef PIXELWELL_KERNEL_SYMBOL

// A frame launches every kernel of the list once, in the list's order: what every count of launches follows.
#define PIXELWELL_KERNEL_SYMBOL_ITEM(name, parameters, symbol) symbol,
const char *const kernel_symbols[] = {PIXELWELL_KERNELS(PIXELWELL_KERNEL_SYMBOL_ITEM)};
#undef PIXELWELL_KERNEL_SYMBOL_ITEM
const unsigned launches_per_frame = sizeof kernel_symbols / sizeof kernel_symbols[0];
// Why a count of launches is what it is, for a failure to say.
const char *const launches_per_frame_reason =
    " launches a frame: one of each kernel of kernel_list/pixelwell_kernels.h";

}  // namespace expected
