// pixelwell's kernels, one row each: X(<name>, <its parameters>, <the symbol its device code must have>). The tests,
// the benchmarks and the CPU build's kernel table declare them from here; main.cu and kernel.cu, the program's own
// sources, declare and define them themselves. The symbols are what the tests expect of the built program.
#pragma once

#define PIXELWELL_KERNELS(X) X(test_image, (unsigned char *image), "_Z10test_imagePh")
