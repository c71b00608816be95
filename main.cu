// pixelwell: every frame a CUDA kernel paints a 640x640 image, which is copied back to the host and shown in a
// raylib window with the FPS counter over it.
#include <cstdint>
#include <cstdio>

#include <cuda_runtime.h>
#include <raylib.h>

__global__ void test_image(unsigned char *image);

int main()
{
    // Initialization
    //--------------------------------------------------------------------------------------
    const int res_x = 640;
    const int res_y = 640;
    const dim3 blockCount(20, 20, 1);   // 20 x 32 = 640: one thread per pixel
    const dim3 threadCount(32, 32, 1);

    {
        int temp_device;
        cudaError_t err = cudaGetDevice(&temp_device);
        if (err != cudaSuccess)
        {
            printf("failed to get device!\nError: %s\n", cudaGetErrorString(err));
            return 1;
        }
    }

    SetTraceLogLevel(LOG_ERROR);
    InitWindow(res_x, res_y, "cuda wumplafrax");

    Image image = GenImageColor(res_x, res_y, BLUE);
    Texture2D tex = LoadTextureFromImage(image);

    uint8_t *image_d;
    cudaMalloc(&image_d, 1638400);

    Color texture_data[res_x * res_y];
    //--------------------------------------------------------------------------------------

    // Main loop
    while (!WindowShouldClose())    // Detect window close button or ESC key
    {
        test_image<<<blockCount, threadCount>>>(image_d);
        cudaDeviceSynchronize();
        cudaMemcpy(texture_data, image_d, 1638400, cudaMemcpyDeviceToHost);

        // Draw
        //----------------------------------------------------------------------------------
        BeginDrawing();

            UpdateTexture(tex, texture_data);
            DrawTexture(tex, 0, 0, WHITE);
            DrawFPS(0, 0);

        EndDrawing();
        //----------------------------------------------------------------------------------
    }

    // Nothing is released by hand: process exit reclaims the window, the texture and the device memory.
    return 0;
}
