# The CUDA architectures pixelwell's device code is built for: sm_52 machine code plus compute_52 PTX, the oldest
# GPUs it runs on. CUDA 13 dropped compute capability 5.2; there the oldest architecture that toolkit can build for
# is taken instead, and the configure says so. An architecture list given by hand (-DCMAKE_CUDA_ARCHITECTURES) is
# left as it is.
#
# In two halves, around project():
#   pixelwell_architectures_before_project()  remembers whether the architectures are still ours to choose, before
#                                             project() fills in the compiler's own default
#   pixelwell_choose_architectures()          then chooses them, once the compiler's version is known

macro(pixelwell_architectures_before_project)
    if(NOT DEFINED CMAKE_CUDA_ARCHITECTURES
       OR "${CMAKE_CUDA_ARCHITECTURES}" STREQUAL "$CACHE{PIXELWELL_DEFAULT_ARCHITECTURES}")
        set(pixelwell_choose_architectures ON)
    endif()
endmacro()

function(pixelwell_choose_architectures)
    if(NOT pixelwell_choose_architectures)
        return()
    endif()
    if(CMAKE_CUDA_COMPILER_VERSION VERSION_LESS 13.0)
        set(architectures 52)
    else()
        execute_process(COMMAND "${CMAKE_CUDA_COMPILER}" --list-gpu-arch
                        OUTPUT_VARIABLE gpu_archs RESULT_VARIABLE gpu_archs_result)
        string(REGEX MATCHALL "compute_[0-9]+" gpu_archs "${gpu_archs}")
        set(architectures "")
        foreach(arch IN LISTS gpu_archs)
            string(REPLACE "compute_" "" arch "${arch}")
            if(architectures STREQUAL "" OR arch LESS architectures)
                set(architectures ${arch})
            endif()
        endforeach()
        if(NOT gpu_archs_result EQUAL 0 OR architectures STREQUAL "")
            message(FATAL_ERROR "could not list the GPU architectures of ${CMAKE_CUDA_COMPILER}")
        endif()
        message(STATUS "CUDA ${CMAKE_CUDA_COMPILER_VERSION} cannot build for compute capability 5.2; "
                       "building sm_${architectures} machine code and compute_${architectures} PTX instead")
    endif()
    set(CMAKE_CUDA_ARCHITECTURES ${architectures} CACHE STRING "CUDA architectures" FORCE)
    set(PIXELWELL_DEFAULT_ARCHITECTURES ${architectures} CACHE INTERNAL "")
endfunction()
