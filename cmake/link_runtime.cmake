# pixelwell_link_runtime(<target> CUDA|CPU [WINDOW])
#
# Links a target built from CUDA objects against one CUDA runtime: CUDA, the toolkit's static runtime (see
# pixelwell_find_cuda_runtime); CPU, the CPU stand-in (cpu_runtime/), which runs the kernels of the kernel table the
# target links besides. WINDOW adds raylib and the OpenGL and X11 client libraries, which the program is to load even
# though its own code calls neither of the last two.
function(pixelwell_link_runtime target runtime)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOW" "" "")
    # nvcc links, so that the generated registration code finds what it needs.
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CUDA)
    target_compile_features(${target} PRIVATE cuda_std_17)
    if(runtime STREQUAL CUDA)
        set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY Static)
    elseif(runtime STREQUAL CPU)
        set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY None)
        target_link_libraries(${target} PRIVATE cpu_runtime)
    else()
        message(FATAL_ERROR "pixelwell_link_runtime: runtime is CUDA or CPU, not '${runtime}'")
    endif()
    if(arg_WINDOW)
        target_link_libraries(${target} PRIVATE raylib::raylib OpenGL::GL X11::X11)
        # The toolchain links --as-needed by default.
        target_link_options(${target} PRIVATE LINKER:--no-as-needed)
    endif()
endfunction()

# pixelwell_add_kernel_table(<name> <source>)
#
# An object library of one kernel table for the CPU stand-in (cpu_runtime/include/cpu_runtime/kernel_table.h), whose
# kernels include the vector helpers of include/. The image kernel runs 409,600 threads a frame there: the table is
# optimised in every build type.
function(pixelwell_add_kernel_table name source)
    add_library(${name} OBJECT ${source})
    target_link_libraries(${name} PRIVATE cpu_runtime helper_math)
    target_compile_options(${name} PRIVATE -O3)
endfunction()

# pixelwell_find_cuda_runtime(): sets PIXELWELL_CUDART_STATIC to the static CUDA runtime of the CUDA compiler's own
# toolkit, searched where that compiler itself links from: its toolkit's library folders (NVIDIA's lib64 and
# targets/x86_64-linux/lib), then the folders its profile hands the linker (CMAKE_CUDA_IMPLICIT_LINK_DIRECTORIES:
# the lib64 of the CUDA that scripts/setup assembles, Debian's /usr/lib/x86_64-linux-gnu for its toolkit in /usr), in
# the compiler's order. Not through find_package(CUDAToolkit), which searches the system's library path as well and,
# given the project's CUDA beside an installed CUDA 13, takes CUDA 13's runtime.
function(pixelwell_find_cuda_runtime)
    set(root ${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT})
    find_library(PIXELWELL_CUDART_STATIC cudart_static
        HINTS ${root}/lib64 ${root}/targets/x86_64-linux/lib ${CMAKE_CUDA_IMPLICIT_LINK_DIRECTORIES}
        NO_DEFAULT_PATH)
endfunction()
