// The frame-rate reference: a raylib window of pixelwell's size doing each frame what pixelwell does, in the
// plainest fast way (fill an RGBA image of the window's size, copy it into a second buffer, upload, draw, FPS
// counter).
// With --display-only it skips the fill and the copy, leaving the display path alone.
// Prints "frames <n>" once its window is asked to close.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <raylib.h>

#include "expected/program.h"

int main(int argc, char **argv)
{
    const int res_x = expected::width;
    const int res_y = expected::height;
    const bool display_only = argc > 1 && std::strcmp(argv[1], "--display-only") == 0;

    SetTraceLogLevel(LOG_ERROR);
    InitWindow(res_x, res_y, "pixelwell reference");
    if (!IsWindowReady())
        return 1;
    Image image = GenImageColor(res_x, res_y, BLUE);
    Texture2D tex = LoadTextureFromImage(image);

    std::vector<uint32_t> filled(size_t(res_x) * res_y);
    std::vector<uint32_t> staging(size_t(res_x) * res_y, 0xffff0000u);
    unsigned long long frames = 0;

    while (!WindowShouldClose())
    {
        if (!display_only)
        {
            // Opaque blue, bytes 0, 0, 255, 255 on a little-endian host.
            std::fill(filled.begin(), filled.end(), 0xffff0000u);
            std::memcpy(staging.data(), filled.data(), filled.size() * sizeof filled[0]);
        }
        BeginDrawing();
        UpdateTexture(tex, staging.data());
        DrawTexture(tex, 0, 0, WHITE);
        DrawFPS(0, 0);
        EndDrawing();
        ++frames;
    }
    std::printf("frames %llu\n", frames);
    return 0;
}
