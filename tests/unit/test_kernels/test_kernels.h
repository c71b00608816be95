// The tests' own kernels, one row each, as pixelwell_kernels.h lists the program's: X(<name>, <its parameters>,
// <its symbol>).
#pragma once

#define TEST_KERNELS(X) X(write_thread_numbers, (unsigned *numbers, unsigned first), "_Z20write_thread_numbersPjj")
