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
    if(runtime STREQUAL CUDA)
        set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY Static)
    elseif(runtime STREQUAL CPU)
        set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY None)
        target_link_libraries(${target} PRIVATE cpu_runtime)
    else()
        message(FATAL_ERROR "pixelwell_link_runtime: runtime is CUDA or CPU, not '${runtime}'")
    endif()
    if(arg_WINDOW)
        target_link_libraries(${target} PRIVATE raylib OpenGL::GL X11::X11)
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
    target_link_libraries(${name} PRIVATE cpu_runtime)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_compile_options(${name} PRIVATE -O3)
endfunction()

# pixelwell_find_cuda_runtime(): sets PIXELWELL_CUDART_STATIC to the static CUDA runtime of the CUDA compiler's own
# toolkit. Found by hand rather than through find_package(CUDAToolkit): given the CUDA tree that scripts/setup
# assembles, CUDAToolkit takes the libcudart_static.a it finds on the system's library path, CUDA 13's, and the
# program would be linked against another toolkit's runtime.
function(pixelwell_find_cuda_runtime)
    find_library(PIXELWELL_CUDART_STATIC cudart_static
        HINTS ${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT}/lib64 ${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT}/targets/x86_64-linux/lib
        NO_DEFAULT_PATH)
endfunction()
