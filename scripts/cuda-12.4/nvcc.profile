# nvcc's profile for the CUDA 12.4 compiler that scripts/setup assembles in .deps/cuda-12.4: the compiler's tools
# sit beside it, libdevice under nvvm/ and the headers (runtime and crt/) under include/.
TOP                 = $(_HERE_)/..
NVVMIR_LIBRARY_DIR  = $(TOP)/nvvm/libdevice
PATH               += $(_HERE_):
INCLUDES           +=  "-I$(TOP)/include" $(_SPACE_)
LIBRARIES           =+ $(_SPACE_) "-L$(TOP)/lib64"
