# shellcheck shell=bash
# shellcheck disable=SC2154  # the facts and set-up's settings (root, deps, logs, ...), set by scripts/setup
# Set-up's recipe for the project's CUDA, its compiler and its static runtime (sourced by scripts/setup).
# CUDA 13 cannot build for compute capability 5.2. The project's CUDA compiler comes from Debian's nvidia-cuda-toolkit
# package, unpacked rather than installed (its dependencies are over 1 GB of libraries the build never uses), and its
# headers from the CUDA wheels on PyPI.
cuda_tools=(ptxas fatbinary nvlink cudafe++ bin2c cuobjdump)
# The package's own gcc and g++ wrappers, beside nvcc, which finds its host compiler on the PATH its profile starts
# with: the newest GCC CUDA 12.4 supports (13 on trixie, 12 on bookworm), not the system's default.
cuda_host_wrappers=(gcc g++)
cuda_recipe="nvidia-cuda-toolkit $project_cuda_toolkit_package ($project_cuda_suite) ${cuda_tools[*]} ${cuda_host_wrappers[*]}
wheels $project_cuda_wheels
nvcc.profile $(file_sha256 "$root/scripts/data/nvcc.profile")
EULA.txt from the runtime wheel
lib64 -> $project_cuda_runtime_dir"

assemble_cuda() {
    local tree=$1/usr headers=$2 into=$3 tool version
    mkdir -p "$into/bin" "$into/nvvm/libdevice" "$into/include"
    cp -a "$tree/lib/nvidia-cuda-toolkit/bin/nvcc" "$tree/lib/nvidia-cuda-toolkit/bin/cicc" \
        "$tree/lib/nvidia-cuda-toolkit/bin/crt" "$into/bin/"
    for tool in "${cuda_tools[@]}"; do cp -a "$tree/bin/$tool" "$into/bin/"; done
    for tool in "${cuda_host_wrappers[@]}"; do cp -a "$tree/lib/nvidia-cuda-toolkit/bin/$tool" "$into/bin/"; done
    cp "$tree/lib/nvidia-cuda-toolkit/libdevice/libdevice.10.bc" "$into/nvvm/libdevice/"
    cp -a "$headers/nvidia/cuda_runtime/include/." "$headers/nvidia/cuda_nvcc/include/." "$into/include/"
    find "$into/include" -name '__init__.py' -delete
    cp "$root/scripts/data/nvcc.profile" "$into/bin/nvcc.profile"
    # NVIDIA's licence, as the runtime's wheel carries it, where NVIDIA's installers put it: the package's copyright
    # file carries its full text.
    cp "$headers"/nvidia_cuda_runtime_cu12-*.dist-info/License.txt "$into/EULA.txt"
    # The static runtime is a prefix of its own, which the compiler's profile finds through lib64.
    ln -s "$(realpath -m --relative-to="$project_cuda_compiler" "$project_cuda_runtime")" "$into/lib64"
    version=$("$into/bin/nvcc" --version)
    [[ $version == *"release $project_cuda_version"* ]] || { echo "not CUDA $project_cuda_version: $version"; return 1; }
}

# write_wheel_pins <pins> <file>: every two words of a fact's wheel pins are one requirement line:
# <wheel>==<version> --hash=<hash>.
write_wheel_pins() {
    local words i
    read -r -a words <<<"$1"
    for ((i = 0; i < ${#words[@]}; i += 2)); do printf '%s %s\n' "${words[i]}" "${words[i + 1]}"; done >"$2"
}

unpack_wheels() {
    local wheel
    for wheel in "$1"/*.whl; do python3 -m zipfile -e "$wheel" "$2" || return 1; done
}

fill_cuda() {
    local partial=$1 work=$2 deb
    mkdir -p "$work/wheels" "$work/tree" "$work/headers"
    private_apt "fetch the CUDA $project_cuda_version compiler"
    require_offered nvidia-cuda-toolkit "$project_cuda_toolkit_package" \
        "$(binary_versions_offered nvidia-cuda-toolkit)"
    step --watch "$work" "download nvidia-cuda-toolkit $project_cuda_toolkit_package" \
        download_package "$work" "nvidia-cuda-toolkit=$project_cuda_toolkit_package"
    deb=$(find "$work" -maxdepth 1 -name 'nvidia-cuda-toolkit_*.deb' -print -quit)
    step "unpack nvidia-cuda-toolkit" dpkg -x "$deb" "$work/tree"
    write_wheel_pins "$project_cuda_wheels" "$work/wheels.txt"
    step --watch "$work/wheels" "download the CUDA $project_cuda_version header wheels" python3 -m pip download \
        --no-cache-dir --no-deps --only-binary=:all: --require-hashes -r "$work/wheels.txt" -d "$work/wheels"
    step "unpack the CUDA $project_cuda_version header wheels" unpack_wheels "$work/wheels" "$work/headers"
    step "assemble the CUDA $project_cuda_version compiler" assemble_cuda "$work/tree" "$work/headers" "$partial"
}

# The static runtime comes from Debian's nvidia-cuda-dev, which apt checks against the signed package index. Of the
# package only the three static libraries are kept; the .deb is deleted.
cuda_runtime_files=(libcudart_static.a libcudadevrt.a libculibos.a)
cuda_runtime_recipe="nvidia-cuda-dev $project_cuda_dev_package ($project_cuda_suite) ${cuda_runtime_files[*]}"

extract_cuda_runtime() {
    local deb=$1 into=$2 members=() f
    for f in "${cuda_runtime_files[@]}"; do members+=("./usr/lib/x86_64-linux-gnu/$f"); done
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$into" --strip-components=4 "${members[@]}"
    for f in "${cuda_runtime_files[@]}"; do [ -f "$into/$f" ] || { echo "no $f in $deb"; return 1; }; done
}

fill_cuda_runtime() {
    local partial=$1 work=$2 deb
    private_apt "fetch the CUDA $project_cuda_version static runtime"
    require_offered nvidia-cuda-dev "$project_cuda_dev_package" "$(binary_versions_offered nvidia-cuda-dev)"
    step --watch "$work" "download nvidia-cuda-dev $project_cuda_dev_package ($project_cuda_dev_package_size)" \
        download_package "$work" "nvidia-cuda-dev=$project_cuda_dev_package"
    deb=$(find "$work" -maxdepth 1 -name 'nvidia-cuda-dev_*.deb' -print -quit)
    [ -n "$deb" ] || fail "download nvidia-cuda-dev" "no .deb in $work"
    step "extract the CUDA $project_cuda_version static runtime" extract_cuda_runtime "$deb" "$partial"
}

# ensure_project_cuda [compiler]: the compiler and its static runtime, or the compiler alone, which is all the CPU
# build needs: pixelwell-cpu links the stand-in, and CMake checks such a compiler without a runtime where the tree
# says PIXELWELL_NO_CUDA_RUNTIME, as scripts/run's does.
ensure_project_cuda() {
    if [ "${1:-}" != compiler ]; then
        build_prefix "CUDA $project_cuda_version static runtime" "$project_cuda_runtime" "$cuda_runtime_recipe" \
            fill_cuda_runtime
    fi
    build_prefix "CUDA $project_cuda_version compiler" "$project_cuda_compiler" "$cuda_recipe" fill_cuda
}
