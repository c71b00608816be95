# pixelwell_add_kernel_table(<name> <source>)
#
# An object library of one kernel table for the CPU stand-in (cpu_runtime/include/cpu_runtime/kernel_table.h), whose
# kernels include the vector helpers of include/. The image kernel runs a thread for every pixel of every frame there:
# the table is optimised in every build type.
function(pixelwell_add_kernel_table name source)
    add_library(${name} OBJECT ${source})
    target_link_libraries(${name} PRIVATE cpu_runtime helper_math pixelwell_kernel_list)
    target_compile_options(${name} PRIVATE -O3)
endfunction()
