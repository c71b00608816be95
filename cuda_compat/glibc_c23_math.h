// Included first in every CUDA compile (CMakeLists.txt). glibc 2.41 and later (Debian 13) declare the C23 functions
// sinpi, cospi and rsqrt, in each floating type, noexcept as C++ sees them; CUDA before 13 declares sinpi, cospi,
// sinpif and cospif for device and host without, and its front end rejects the second declaration as incompatible
// with the first, so that no CUDA source compiles at all. Here glibc's <math.h> is read first with
// its names of those functions changed, and CUDA's declarations stand alone; a host call of sinpi still reaches
// glibc's, by its C name. Only nvcc's preprocessing passes define __CUDACC__; its last pass, on code preprocessed
// already, leaves this out. Older glibc: nothing.
#pragma once

#include <features.h>

#if defined(__CUDACC__) && defined(__GLIBC__) && __GLIBC_PREREQ(2, 41)
#define sinpi pixelwell_glibc_sinpi
#define cospi pixelwell_glibc_cospi
#define rsqrt pixelwell_glibc_rsqrt
// glibc names each function's vector variants, if any, by a macro of its own name, one for each floating type.
#define __DECL_SIMD_pixelwell_glibc_sinpi
#define __DECL_SIMD_pixelwell_glibc_sinpif
#define __DECL_SIMD_pixelwell_glibc_sinpil
#define __DECL_SIMD_pixelwell_glibc_sinpif32
#define __DECL_SIMD_pixelwell_glibc_sinpif64
#define __DECL_SIMD_pixelwell_glibc_sinpif128
#define __DECL_SIMD_pixelwell_glibc_sinpif32x
#define __DECL_SIMD_pixelwell_glibc_sinpif64x
#define __DECL_SIMD_pixelwell_glibc_cospi
#define __DECL_SIMD_pixelwell_glibc_cospif
#define __DECL_SIMD_pixelwell_glibc_cospil
#define __DECL_SIMD_pixelwell_glibc_cospif32
#define __DECL_SIMD_pixelwell_glibc_cospif64
#define __DECL_SIMD_pixelwell_glibc_cospif128
#define __DECL_SIMD_pixelwell_glibc_cospif32x
#define __DECL_SIMD_pixelwell_glibc_cospif64x
#define __DECL_SIMD_pixelwell_glibc_rsqrt
#define __DECL_SIMD_pixelwell_glibc_rsqrtf
#define __DECL_SIMD_pixelwell_glibc_rsqrtl
#define __DECL_SIMD_pixelwell_glibc_rsqrtf32
#define __DECL_SIMD_pixelwell_glibc_rsqrtf64
#define __DECL_SIMD_pixelwell_glibc_rsqrtf128
#define __DECL_SIMD_pixelwell_glibc_rsqrtf32x
#define __DECL_SIMD_pixelwell_glibc_rsqrtf64x
#include <math.h>
#undef sinpi
#undef cospi
#undef rsqrt
#endif
