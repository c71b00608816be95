// pixelwell: every frame a CUDA kernel paints a 640x640 image, which is copied back to the host and shown in a
// raylib window with the FPS counter over it.
#include <cstdint>
#include <cstdio>

#include <cuda_runtime.h>
#include <raylib.h>

__global__ void test_image(unsigned char *image);

// Reports a failed CUDA call in two lines, what failed and the runtime's reason; true when err is a failure.
static bool failed(cudaError_t err, const char *what)
{
    if (err == cudaSuccess)
        return false;
    printf("failed to %s!\nError: %s\n", what, cudaGetErrorString(err));
    return true;
}

int main()
{
    // Initialization
    //--------------------------------------------------------------------------------------
    const int res_x = 640;
    const int res_y = 640;
    const dim3 blockCount(20, 20, 1);   // 20 x 32 = 640: one thread per pixel
    const dim3 threadCount(32, 32, 1);

    // Make sure a CUDA device can be used before anything else is set up.
    {
        int temp_device;
        cudaError_t err = cudaGetDevice(&temp_device);
        if (failed(err, "get device"))
            return 1;
    }

    SetTraceLogLevel(LOG_ERROR);
    InitWindow(res_x, res_y, "cuda wumplafrax");
    // Without a display to open a window on, raylib 5 and later log a warning and return (raylib 4.5 ends the
    // process itself).
    if (!IsWindowReady())
    {
        printf("failed to open window!\n");
        return 1;
    }

    Image image = GenImageColor(res_x, res_y, BLUE);
    Texture2D tex = LoadTextureFromImage(image);
    if (tex.id == 0)
    {
        printf("failed to create texture!\n");
        return 1;
    }

    uint8_t *image_d;
    if (failed(cudaMalloc(&image_d, 1638400), "allocate device memory"))
        return 1;

    Color texture_data[res_x * res_y];
    //--------------------------------------------------------------------------------------

    // Main loop
    while (!WindowShouldClose())    // Detect window close button or ESC key
    {
        // A failed step ends the program before anything of the frame is drawn, rather than showing a stale or
        // uninitialised image. The launch stub drops the launch's result; the runtime keeps it as the last error.
        test_image<<<blockCount, threadCount>>>(image_d);
        if (failed(cudaGetLastError(), "launch kernel"))
            return 1;
        if (failed(cudaDeviceSynchronize(), "synchronize device"))
            return 1;
        if (failed(cudaMemcpy(texture_data, image_d, 1638400, cudaMemcpyDeviceToHost), "copy image from device"))
            return 1;

        // Draw
        //----------------------------------------------------------------------------------
        BeginDrawing();

            UpdateTexture(tex, texture_data);
            DrawTexture(tex, 0, 0, WHITE);
            DrawFPS(0, 0);

        EndDrawing();
        //----------------------------------------------------------------------------------
    }

    // Nothing is released by hand: process exit reclaims the window, the image, the texture and the device memory.
    return 0;
}
