# pixelwell_link_runtime(<target> CUDA|CPU [WINDOW])
#
# Links a target built from CUDA objects against one CUDA runtime: CUDA, the compiler's static runtime (see
# pixelwell_find_cuda_runtime); CPU, the CPU stand-in (cpu_runtime/), which runs the kernels of the kernel table the
# target links besides. WINDOW adds raylib, with the OpenGL and X11 client libraries its target carries, which the
# program is to load even though its own code calls neither of the last two.
function(pixelwell_link_runtime target runtime)
    cmake_parse_arguments(PARSE_ARGV 2 arg "WINDOW" "" "")
    # nvcc links, so that the generated registration code finds what it needs.
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CUDA)
    target_compile_features(${target} PRIVATE cuda_std_17)
    # The runtime is linked here by hand, never by CMake's name for it, which the linker's search path would resolve on
    # its own.
    set_target_properties(${target} PROPERTIES CUDA_RUNTIME_LIBRARY None)
    if(runtime STREQUAL CUDA)
        # The one pixelwell_find_cuda_runtime found and checked, by its path.
        target_link_libraries(${target} PRIVATE ${PIXELWELL_CUDART_STATIC} Threads::Threads ${CMAKE_DL_LIBS} rt)
    elseif(runtime STREQUAL CPU)
        target_link_libraries(${target} PRIVATE cpu_runtime)
    else()
        message(FATAL_ERROR "pixelwell_link_runtime: runtime is CUDA or CPU, not '${runtime}'")
    endif()
    if(arg_WINDOW)
        target_link_libraries(${target} PRIVATE raylib::raylib)
        # The toolchain links --as-needed by default.
        target_link_options(${target} PRIVATE LINKER:--no-as-needed)
    endif()
endfunction()

# pixelwell_find_cuda_runtime(): sets PIXELWELL_CUDART_STATIC to the static CUDA runtime of the CUDA compiler's own
# version, searched where that compiler itself links from: its toolkit's library folders (NVIDIA's lib64 and
# targets/x86_64-linux/lib), then the folders its profile hands the linker (CMAKE_CUDA_IMPLICIT_LINK_DIRECTORIES: the
# lib64 of the CUDA that scripts/setup assembles, Debian's /usr/lib/x86_64-linux-gnu for its toolkit in /usr), in the
# compiler's order. The linker's folders may hold another toolkit's runtime (Debian's CUDA 12.4 beside a CUDA 13), and
# an archive says its version only when asked: each one found is linked into a probe that asks it
# (cudaRuntimeGetVersion, which needs no driver), and only one of the compiler's major and minor version is taken.
# PIXELWELL_CUDART_REFUSED says which were left out, and why. Not through find_package(CUDAToolkit), which searches the
# system's library path as well.
function(pixelwell_find_cuda_runtime)
    set(root ${CMAKE_CUDA_COMPILER_TOOLKIT_ROOT})
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" wanted "${CMAKE_CUDA_COMPILER_VERSION}")
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/pixelwell_cudart_probe)
    file(WRITE ${probe_dir}/probe.cpp [=[
#include <cstdio>
extern "C" int cudaRuntimeGetVersion(int *version);
int main()
{
    int version = 0;
    if (cudaRuntimeGetVersion(&version) != 0)
        return 1;
    std::printf("%d.%d", version / 1000, version % 1000 / 10);
    return 0;
}
]=])
    set(found "")
    set(refused "")
    foreach(dir IN ITEMS ${root}/lib64 ${root}/targets/x86_64-linux/lib ${CMAKE_CUDA_IMPLICIT_LINK_DIRECTORIES})
        set(archive ${dir}/libcudart_static.a)
        if(found OR NOT EXISTS ${archive})
            continue()
        endif()
        # try_run keeps its results in the cache; names of the probe's own, taken out again, leave the tree none.
        try_run(pixelwell_cudart_probe_ran pixelwell_cudart_probe_compiled ${probe_dir}/build ${probe_dir}/probe.cpp
                LINK_LIBRARIES ${archive} Threads::Threads ${CMAKE_DL_LIBS} rt
                RUN_OUTPUT_VARIABLE version)
        set(ran ${pixelwell_cudart_probe_ran})
        set(compiled ${pixelwell_cudart_probe_compiled})
        unset(pixelwell_cudart_probe_ran CACHE)
        unset(pixelwell_cudart_probe_compiled CACHE)
        if(compiled AND ran EQUAL 0 AND version STREQUAL wanted)
            set(found ${archive})
        elseif(compiled AND ran EQUAL 0)
            list(APPEND refused "${archive} is the runtime of CUDA ${version}")
        else()
            list(APPEND refused "${archive} could not be linked and asked its version")
        endif()
    endforeach()
    if(found)
        set(PIXELWELL_CUDART_STATIC ${found} CACHE FILEPATH "The static CUDA runtime pixelwell links" FORCE)
    else()
        set(PIXELWELL_CUDART_STATIC PIXELWELL_CUDART_STATIC-NOTFOUND CACHE FILEPATH
            "The static CUDA runtime pixelwell links" FORCE)
    endif()
    set(PIXELWELL_CUDART_REFUSED "${refused}" PARENT_SCOPE)
endfunction()
