# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # the choice's results are read by the scripts that source this; the facts are
#                                    # set by project_env_read
# Which CUDA compiler builds pixelwell on this machine, and whether the GPU build or the CPU build runs: sourced by
# scripts/setup (to fetch the project's CUDA only where it is needed), scripts/run and scripts/bench.
#
# choose_cuda <project root> sets:
#   cuda_source    installed | project | override | none
#   cuda_nvcc      the compiler (for "project", the project's own CUDA of project.env, which setup provides)
#   cuda_suffix    what tells the build trees of the two apart: empty for an installed toolkit, "-cuda12" (from the
#                  facts' project_cuda_tree) for the project's
#   cuda_program   pixelwell (a GPU and its driver are there) or pixelwell-cpu (no driver)
#   cuda_says      one line on the choice, or, where nothing fits, what was found and what is needed
#
# The GPU's compute capability and the CUDA version its driver supports come from nvidia-smi; without it, a loaded
# driver (nvidia_driver_file, the kernel module's version file) is taken to fit any compiler. The installed toolkit
# is the nvcc on PATH, else $CUDA_HOME/bin/nvcc (/usr/local/cuda by default). CUDACXX, CMake's own variable for the
# CUDA compiler, overrides the choice.

# shellcheck source=scripts/lib/project_env.sh
. "$(dirname "${BASH_SOURCE[0]}")/project_env.sh"

# cuda_configure_args <project root>, after choose_cuda: sets cuda_cmake_args, what a build tree of the choice is
# configured with: the compiler, and, for the project's CUDA whose static runtime set-up left out (no driver, so the
# CPU build), PIXELWELL_NO_CUDA_RUNTIME, which has CMake check the compiler without one.
cuda_configure_args() {
    local no_runtime=OFF
    cuda_cmake_args=()
    [ -z "$cuda_nvcc" ] || cuda_cmake_args+=(-DCMAKE_CUDA_COMPILER="$cuda_nvcc")
    if [ "$cuda_source" = project ] && [ ! -f "$1/$project_cuda_runtime_dir/libcudart_static.a" ]; then
        no_runtime=ON
    fi
    cuda_cmake_args+=("-DPIXELWELL_NO_CUDA_RUNTIME=$no_runtime")
}

# The file a loaded NVIDIA kernel driver shows its version in.
nvidia_driver_file=/proc/driver/nvidia/version

# "12.4" -> 1204, "5.2" -> 502, for comparing versions as numbers.
cuda_version_number() {
    local major=${1%%.*} minor=${1#*.}
    minor=${minor%%.*}
    echo $((10#$major * 100 + 10#${minor:-0}))
}

# The release of a toolkit's nvcc ("13.0"), and the oldest architecture it builds for ("75").
# Both say nothing, rather than fail, for an nvcc that does not run.
nvcc_release() {
    local out
    out=$("$1" --version 2>/dev/null) || true
    sed -n 's/.*release \([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p' <<<"$out" | sed -n 1p
}
nvcc_oldest_arch() {
    local out
    out=$("$1" --list-gpu-arch 2>/dev/null) || true
    sed -n 's/^compute_\([0-9][0-9]*\)$/\1/p' <<<"$out" | sort -n | sed -n 1p
}

# Whether an nvcc runs as a CUDA compiler: it tells its release and the architectures it builds for.
nvcc_runs() {
    [ -n "$(nvcc_release "$1")" ] && [ -n "$(nvcc_oldest_arch "$1")" ]
}

# The installed toolkit's nvcc: the one on PATH, else $CUDA_HOME/bin/nvcc (/usr/local/cuda by default); nothing where
# there is neither.
installed_nvcc() {
    if command -v nvcc 2>/dev/null; then
        return 0
    fi
    if [ -x "${CUDA_HOME:-/usr/local/cuda}/bin/nvcc" ]; then
        echo "${CUDA_HOME:-/usr/local/cuda}/bin/nvcc"
    fi
}

# The probes, each setting probe_* for the choice below, and nothing else.
# cuda_probe_driver: probe_driver (yes where the NVIDIA kernel driver answers), probe_cc (the GPU's compute capability,
# "8.6", or empty), probe_driver_cuda (the CUDA version the driver runs, "12.4", or empty), probe_unknown (what could
# not be told, as words for the choice's line) and probe_no_driver (why a libcuda.so.1 alone is no driver).
cuda_probe_driver() {
    local smi_out libraries
    probe_driver="" probe_cc="" probe_driver_cuda="" probe_unknown="" probe_no_driver=""
    # The driver is the NVIDIA kernel module: nvidia-smi answers, or the module is loaded. libcuda.so.1 alone is a
    # library (Debian's libcuda1 comes with its CUDA toolkit), no driver.
    # Each call bounded, as the launcher bounds its own: a wedged driver hangs nvidia-smi, and one that ignores TERM is
    # killed a second later.
    if command -v nvidia-smi >/dev/null 2>&1 && smi_out=$(timeout -k 1 5 nvidia-smi 2>/dev/null </dev/null); then
        probe_driver_cuda=$(sed -n 's/.*CUDA Version: *\([0-9][0-9]*\.[0-9][0-9]*\).*/\1/p' <<<"$smi_out" | sed -n 1p)
        # Drivers older than CUDA 11.6 know no compute_cap; they are too old for any compiler this choice takes anyway.
        probe_cc=$(timeout -k 1 5 nvidia-smi --query-gpu=compute_cap --format=csv,noheader 2>/dev/null </dev/null) || true
        probe_cc=$(sed -n 1p <<<"$probe_cc" | tr -d ' ')
        [[ $probe_cc =~ ^[0-9]+\.[0-9]$ ]] || probe_cc=""
        [ -z "$probe_driver_cuda" ] || probe_driver=yes
    elif [ -e "$nvidia_driver_file" ]; then
        # A driver without nvidia-smi: the GPU and what the driver runs are not known, so any compiler is taken.
        probe_driver=yes probe_unknown=" (no nvidia-smi to tell the GPU and the driver's CUDA version)"
    elif libraries=$(ldconfig -p 2>/dev/null) && [[ $libraries == *"libcuda.so.1 "* ]]; then
        probe_no_driver=" (libcuda.so.1 is installed, but no NVIDIA kernel driver is loaded: nvidia-smi does not answer and there is no $nvidia_driver_file)"
    fi
}

# cuda_probe_toolkit: probe_installed (the installed toolkit's nvcc, where it runs), probe_release and probe_oldest
# (its release and oldest architecture), probe_left_out (why an installed nvcc is not taken).
cuda_probe_toolkit() {
    probe_installed=$(installed_nvcc) probe_release="" probe_oldest="" probe_left_out=""
    if [ -n "$probe_installed" ]; then
        if nvcc_runs "$probe_installed"; then
            probe_release=$(nvcc_release "$probe_installed")
            probe_oldest=$(nvcc_oldest_arch "$probe_installed")
        else
            probe_left_out="$probe_installed does not run as a CUDA compiler" probe_installed=""
        fi
    fi
}

# The choice, from what the probes found.
choose_cuda() {
    local root=$1
    project_env_read "$root"
    local project_suffix=${project_cuda_tree#build} project="the project's CUDA $project_cuda_version"
    local arch="sm_$project_cuda_architecture" min_cc="${project_cuda_architecture:0:-1}.${project_cuda_architecture: -1}"
    cuda_source=none cuda_nvcc="" cuda_suffix="" cuda_program=pixelwell-cpu cuda_says=""

    cuda_probe_driver
    local cc=$probe_cc driver_cuda=$probe_driver_cuda unknown=$probe_unknown no_driver=$probe_no_driver
    [ -z "$probe_driver" ] || cuda_program=pixelwell

    if [ -n "${CUDACXX:-}" ]; then
        cuda_source=override cuda_nvcc=$CUDACXX
        cuda_says="CUDA compiler $CUDACXX, as CUDACXX says"
        return 0
    fi

    cuda_probe_toolkit
    local installed=$probe_installed release=$probe_release oldest=$probe_oldest left_out=$probe_left_out

    if [ "$cuda_program" = pixelwell-cpu ]; then
        # No driver: the CPU build runs, and any CUDA compiler will do to build it.
        if [ -n "$installed" ]; then
            cuda_source=installed cuda_nvcc=$installed
            cuda_says="no NVIDIA driver$no_driver: the CPU build, compiled with the installed CUDA $release ($installed)"
        else
            cuda_source=project cuda_nvcc=$project_cuda_nvcc cuda_suffix=$project_suffix
            cuda_says="no NVIDIA driver$no_driver and no CUDA toolkit: the CPU build, compiled with $project"
        fi
        return 0
    fi

    local gpu=999 driver=9999 why
    [ -z "$driver_cuda" ] || driver=$(cuda_version_number "$driver_cuda")
    [ -z "$cc" ] || gpu=$((10#${cc%%.*} * 10 + 10#${cc#*.}))
    if [ "$gpu" -lt "$project_cuda_architecture" ]; then
        cuda_source=none
        cuda_says="the GPU has compute capability $cc; pixelwell needs $min_cc or higher"
        return 0
    fi
    if [ -n "$installed" ]; then
        if [ "$oldest" -gt "$gpu" ]; then
            why="the installed CUDA $release builds for compute capability ${oldest:0:-1}.${oldest: -1} and up, the GPU has $cc"
        elif [ "$(cuda_version_number "$release")" -gt "$driver" ]; then
            why="the driver runs CUDA $driver_cuda at most, the installed toolkit is CUDA $release"
        else
            cuda_source=installed cuda_nvcc=$installed
            cuda_says="the installed CUDA $release ($installed), for the GPU's compute capability $cc and its driver's CUDA $driver_cuda"
            [ -z "$unknown" ] || cuda_says="the installed CUDA $release ($installed)$unknown"
            return 0
        fi
    else
        why=${left_out:-"no CUDA toolkit is installed"}
    fi
    if [ "$driver" -ge "$(cuda_version_number "$project_cuda_version")" ]; then
        cuda_source=project cuda_nvcc=$project_cuda_nvcc cuda_suffix=$project_suffix
        cuda_says="$project ($arch and PTX), since $why$unknown"
        return 0
    fi
    cuda_source=none
    cuda_says="no CUDA compiler fits: $why, and $project needs a driver for CUDA $project_cuda_version or later (the $project_cuda_driver_series series or later); this driver runs CUDA $driver_cuda at most"
}
