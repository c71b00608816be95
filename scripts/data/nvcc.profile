# nvcc's profile for the project's CUDA compiler, which scripts/setup assembles: the compiler's tools sit beside it,
# libdevice under nvvm/, the headers (runtime and crt/) under include/, and lib64 leads to the static runtime.
TOP                 = $(_HERE_)/..
NVVMIR_LIBRARY_DIR  = $(TOP)/nvvm/libdevice
PATH               += $(_HERE_):
INCLUDES           +=  "-I$(TOP)/include" $(_SPACE_)
LIBRARIES           =+ $(_SPACE_) "-L$(TOP)/lib64"
