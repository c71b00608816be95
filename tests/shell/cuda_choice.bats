#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# Which CUDA compiler scripts/run picks and which program it starts, against stand-ins for nvidia-smi, nvcc and
# ldconfig on PATH. The choice runs in the case's own shell, under bats's -e, as in the scripts that source it. And the
# trees scripts/run and scripts/bench configure with it, against a stand-in cmake.

setup() {
    load ../helpers/common
    load_values
    # shellcheck source=scripts/lib/choose_cuda.sh
    . "$src/scripts/lib/choose_cuda.sh"
    # The choice sees a PATH of the stand-ins and the few tools it uses, and nothing of this machine's CUDA or
    # driver (chosen below).
    bin="$BATS_TEST_TMPDIR/bin" tools="$BATS_TEST_TMPDIR/tools"
    mkdir -p "$bin" "$tools" "$BATS_TEST_TMPDIR/no-cuda"
    for tool in sh sed tr sort timeout sleep; do ln -s "$(command -v "$tool")" "$tools/$tool"; done
    export CUDA_HOME="$BATS_TEST_TMPDIR/no-cuda"
    unset CUDACXX
    nvidia_driver_file="$BATS_TEST_TMPDIR/proc-driver-nvidia-version"
    # The project's CUDA and the oldest compute capability it builds for, "5.2", as the facts give them.
    v=$project_cuda_version
    cc=${project_cuda_architecture:0:-1}.${project_cuda_architecture: -1}
}

# gpu <compute capability> <the CUDA version its driver runs at most>: nvidia-smi of that GPU and driver.
gpu() {
    cat >"$bin/nvidia-smi" <<SMI
#!/bin/sh
case "\$*" in
    --query-gpu=compute_cap*) echo "$1" ;;
    "") echo "| NVIDIA-SMI 550.00       Driver Version: 550.00       CUDA Version: $2     |" ;;
    *) exit 2 ;;
esac
SMI
    chmod +x "$bin/nvidia-smi"
}

# driver_without_smi: a loaded NVIDIA kernel driver, and no nvidia-smi.
driver_without_smi() {
    echo "NVRM version: NVIDIA UNIX x86_64 Kernel Module  550.163.01" >"$nvidia_driver_file"
    libcuda_installed
}

# libcuda_installed: ldconfig of a machine with libcuda.so.1 (a driver's, or Debian's libcuda1 with no driver).
libcuda_installed() {
    printf '#!/bin/sh\necho "\tlibcuda.so.1 (libc6,x86-64) => /usr/lib/x86_64-linux-gnu/libcuda.so.1"\n' >"$bin/ldconfig"
    chmod +x "$bin/ldconfig"
}

# toolkit <release> <oldest architecture>: nvcc of that CUDA release, building for that architecture and up.
toolkit() {
    cat >"$bin/nvcc" <<NVCC
#!/bin/sh
case "\$1" in
    --version) echo "Cuda compilation tools, release $1, V$1.0" ;;
    --list-gpu-arch) for a in $2 90 100; do echo "compute_\$a"; done ;;
esac
NVCC
    chmod +x "$bin/nvcc"
}

# broken_toolkit <how: exits|no-release|no-architectures>: an nvcc that does not run as a CUDA compiler: it fails at
# once, or answers one of the two questions asked of it and not the other.
broken_toolkit() {
    case $1 in
        exits) printf '#!/bin/sh\nexit 126\n' >"$bin/nvcc" ;;
        no-release) toolkit 13.0 75 && sed -i '/--version/d' "$bin/nvcc" ;;
        no-architectures) toolkit 13.0 75 && sed -i '/--list-gpu-arch/d' "$bin/nvcc" ;;
    esac
    chmod +x "$bin/nvcc"
}

# said_in_order <text> <script> <part>...: the text's lines that begin "<script>: " are one a part, in order, each
# beginning "<script>: <part>".
said_in_order() {
    local text=$1 script=$2 said parts i
    shift 2
    parts=("$@")
    mapfile -t said < <(grep "^$script: " <<<"$text")
    [ "${#said[@]}" -eq "${#parts[@]}" ] || { echo "$script said ${#said[@]} lines, not ${#parts[@]}"; return 1; }
    for i in "${!parts[@]}"; do
        [[ ${said[i]} == "$script: ${parts[i]}"* ]] || { echo "line $((i + 1)): not $script: ${parts[i]}..."; return 1; }
    done
}

# chosen <source: installed|project|override|none> <program> <what the line must say>: the choice, made here.
chosen() {
    local source=$1 program=$2 says=$3 nvcc=- suffix=-
    case $source in
        installed) nvcc=$bin/nvcc ;;
        project) nvcc=$project_cuda_nvcc suffix=${project_cuda_tree#build} ;;
        override) nvcc=$CUDACXX ;;
    esac
    PATH="$bin:$tools" choose_cuda "$src"
    echo "chose: $cuda_source ${cuda_nvcc:--} ${cuda_suffix:--} $cuda_program; it says: $cuda_says"
    [ "$cuda_source ${cuda_nvcc:--} ${cuda_suffix:--} $cuda_program" = "$source $nvcc $suffix $program" ]
    [[ $cuda_says == *"$says"* ]]
}

@test "no driver, CUDA 13 installed: the CPU build with the installed CUDA" {
    toolkit 13.0 75
    chosen installed pixelwell-cpu "no NVIDIA driver: the CPU build, compiled with the installed CUDA 13.0"
}

@test "no driver, no toolkit: the CPU build with the project's CUDA" {
    chosen project pixelwell-cpu "no NVIDIA driver and no CUDA toolkit"
}

@test "a new GPU and driver, CUDA 13 installed: the installed CUDA" {
    gpu 8.6 13.0
    toolkit 13.0 75
    chosen installed pixelwell "the installed CUDA 13.0"
}

@test "the oldest GPU CUDA 13 builds for: the installed CUDA, saying why" {
    gpu 7.5 13.0
    toolkit 13.0 75
    chosen installed pixelwell "for the GPU's compute capability 7.5 and its driver's CUDA 13.0"
}

@test "a GPU older than CUDA 13 builds for: the project's CUDA" {
    gpu "$cc" 13.0
    toolkit 13.0 75
    chosen project pixelwell "builds for compute capability 7.5 and up, the GPU has $cc"
}

@test "the installed toolkit is the project's CUDA version: the installed one" {
    gpu 6.1 12.8
    toolkit "$v" 50
    chosen installed pixelwell "the installed CUDA $v"
}

@test "a driver too old for the installed CUDA 13: the project's CUDA" {
    gpu 8.6 "$v"
    toolkit 13.0 75
    chosen project pixelwell "the driver runs CUDA $v at most, the installed toolkit is CUDA 13.0"
}

@test "a GPU and driver, no toolkit: the project's CUDA" {
    gpu 8.6 13.0
    chosen project pixelwell "no CUDA toolkit is installed"
}

@test "a driver too old for every compiler: none, naming the driver needed" {
    gpu 6.1 12.2
    toolkit 13.0 75
    chosen none pixelwell "needs a driver for CUDA $v or later"
}

@test "a driver too old and no toolkit: none, naming both" {
    gpu 6.1 12.2
    chosen none pixelwell "no CUDA toolkit is installed, and the project's CUDA $v needs a driver for CUDA $v"
}

@test "a GPU below the oldest compute capability: none" {
    gpu 3.5 "$v"
    toolkit "$v" 50
    chosen none pixelwell "compute capability 3.5; pixelwell needs $cc or higher"
}

@test "CUDACXX overrides the choice" {
    gpu 8.6 13.0
    toolkit 13.0 75
    export CUDACXX=/opt/cuda/bin/nvcc
    chosen override pixelwell "as CUDACXX says"
}

@test "an installed nvcc that does not run is left out, as is one that tells its release or its architectures alone" {
    local how
    gpu "$cc" "$v"
    for how in exits no-release no-architectures; do
        broken_toolkit "$how"
        echo "$how: $("$bin/nvcc" --version) / $("$bin/nvcc" --list-gpu-arch | tr '\n' ' ')"
        chosen project pixelwell "since $bin/nvcc does not run as a CUDA compiler"
    done
}

@test "a driver without nvidia-smi, CUDA 13 installed: the installed CUDA, saying what is not known" {
    driver_without_smi
    toolkit 13.0 75
    chosen installed pixelwell "the installed CUDA 13.0 ($bin/nvcc) (no nvidia-smi"
}

@test "a driver without nvidia-smi, no toolkit: the project's CUDA" {
    driver_without_smi
    chosen project pixelwell "since no CUDA toolkit is installed (no nvidia-smi"
}

@test "a nvidia-smi that hangs, and ignores TERM, is given up on within seconds: no driver that answers" {
    local start=$SECONDS
    printf '#!/bin/sh\ntrap "" TERM\nexec sleep 60\n' >"$bin/nvidia-smi"
    chmod +x "$bin/nvidia-smi"
    PATH="$bin:$tools" choose_cuda "$src"
    echo "$cuda_says: $((SECONDS - start)) s"
    [ "$cuda_program" = pixelwell-cpu ]
    [ $((SECONDS - start)) -le $(($(load_scaled 8000) / 1000)) ]
}

@test "libcuda.so.1 without a loaded driver, CUDA installed: the CPU build, saying why" {
    libcuda_installed
    toolkit 13.0 75
    chosen installed pixelwell-cpu "no NVIDIA driver (libcuda.so.1 is installed, but no NVIDIA kernel driver is loaded"
}

@test "libcuda.so.1 without a loaded driver, no toolkit: the CPU build with the project's CUDA" {
    libcuda_installed
    chosen project pixelwell-cpu "and no CUDA toolkit: the CPU build, compiled with the project's CUDA $v"
}

@test "a tree of the project's CUDA is checked without a runtime only where set-up left its static runtime out" {
    local root="$BATS_TEST_TMPDIR/root"
    mkdir -p "$root"
    cp "$src/project.env" "$root/"
    # No driver, no toolkit, and no static runtime beside the project's CUDA: checked without one.
    PATH="$bin:$tools" choose_cuda "$root"
    [ "$cuda_source" = project ]
    cuda_configure_args "$root"
    [ "${cuda_cmake_args[*]}" = "-DCMAKE_CUDA_COMPILER=$root/$project_cuda_compiler_dir/bin/nvcc -DPIXELWELL_NO_CUDA_RUNTIME=ON" ]
    # The static runtime there: checked as any compiler is.
    mkdir -p "$root/$project_cuda_runtime_dir"
    : >"$root/$project_cuda_runtime_dir/libcudart_static.a"
    cuda_configure_args "$root"
    [ "${cuda_cmake_args[*]}" = "-DCMAKE_CUDA_COMPILER=$root/$project_cuda_compiler_dir/bin/nvcc -DPIXELWELL_NO_CUDA_RUNTIME=OFF" ]
    # An installed toolkit is never checked without one.
    rm -r "${root:?}/$project_cuda_runtime_dir"
    toolkit 13.0 75
    PATH="$bin:$tools" choose_cuda "$root"
    [ "$cuda_source" = installed ]
    cuda_configure_args "$root"
    [ "${cuda_cmake_args[*]}" = "-DCMAKE_CUDA_COMPILER=$bin/nvcc -DPIXELWELL_NO_CUDA_RUNTIME=OFF" ]
}

@test "where no CUDA compiler fits the driver, scripts/run says why on standard error, stops with status 1 and builds nothing" {
    local copy="$BATS_TEST_TMPDIR/copy"
    copy_source "$copy"
    printf '#!/bin/sh\nexit 0\n' >"$copy/scripts/setup"
    printf '#!/bin/sh\necho "$*" >>"%s"\n' "$BATS_TEST_TMPDIR/cmake.log" >"$bin/cmake"
    chmod +x "$bin/cmake"
    gpu 6.1 12.2
    toolkit 13.0 75
    env PATH="$bin:$PATH" "$copy/scripts/run" >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    cat "$BATS_TEST_TMPDIR/err"
    [ "${status:-0}" -eq 1 ]
    [ ! -s "$BATS_TEST_TMPDIR/out" ]
    [[ $(cat "$BATS_TEST_TMPDIR/err") == "run: "*"needs a driver for CUDA $v or later"* ]]
    [ ! -e "$BATS_TEST_TMPDIR/cmake.log" ]
}

@test "scripts/run and scripts/bench configure their trees with the choice and set-up's raylib 4.5, and run what they built" {
    local copy="$BATS_TEST_TMPDIR/copy" calls="$BATS_TEST_TMPDIR/calls" script raylib45 configured program
    copy_source "$copy"
    # Set-up stood in for (nothing to install), and cmake, which logs its configure lines and whose build makes
    # stand-ins of the programs and benchmarks, each logging how it was started and on how many cores.
    printf '#!/bin/sh\nexit 0\n' >"$copy/scripts/setup"
    # shellcheck disable=SC2016  # the stand-ins' own expansions
    # Where the file old-benchmark is, bench_launch is of Google Benchmark 1.7, which takes a bare number of seconds
    # alone and says so of one with a unit, on standard error, and goes on writing a moment later, as a reader that
    # stopped at the first line would see it do.
    printf '#!/bin/sh\necho "${0##*/} on $(nproc) cores: $*" >>"%s"\n[ ! -e "%s" ] || [ "$1" != --benchmark_min_time=1s ] || { echo "expected to be a double" >&2; sleep 0.2; }\necho "launch ratio 1.5 (x)"\necho "frame_rate 1"\n' \
        "$calls" "$BATS_TEST_TMPDIR/old-benchmark" >"$BATS_TEST_TMPDIR/program"
    # The docs' launch figures, for one core and two.
    printf '| one launch / memset, cores: 1 | 2.00 (x) |\n| one launch / memset, cores: 2 | 1.20 (x) |\n' \
        >"$copy/docs/performance.md"
    # shellcheck disable=SC2016
    printf '#!/bin/sh\nif [ "$1" != --build ]; then echo "$*" >>"%s"; exit 0; fi\nmkdir -p "$2/bench"\nfor p in pixelwell pixelwell-cpu bench/bench_frame_rate bench/bench_reference bench/bench_launch bench/bench_soak; do cp "%s" "$2/$p"; chmod +x "$2/$p"; done\n' \
        "$BATS_TEST_TMPDIR/cmake.log" "$BATS_TEST_TMPDIR/program" >"$bin/cmake"
    chmod +x "$bin/cmake"
    toolkit 13.0 75
    for script in run bench; do
        for raylib45 in built none; do
            rm -rf "${copy:?}/.deps" "$BATS_TEST_TMPDIR/cmake.log" "$calls" "$copy"/build-*
            if [ "$raylib45" = built ]; then
                mkdir -p "$copy/$raylib45_dir/lib"
                : >"$copy/$raylib45_dir/lib/libraylib.so.450"
            fi
            run env PATH="$bin:$PATH" "$copy/scripts/$script"
            configured=$(grep -e "^-S $copy " "$BATS_TEST_TMPDIR/cmake.log" || true)
            echo "$script, raylib 4.5 $raylib45: status $status; $configured"
            [ "$status" -eq 0 ] || echo "$output"
            cat "$calls"
            [ "$status" -eq 0 ]
            [[ " $configured " == *" -DCMAKE_CUDA_COMPILER=$bin/nvcc "* ]]
            [[ " $configured " == *" -DBUILD_TESTING=OFF "* ]]
            if [ "$raylib45" = built ]; then
                [[ " $configured " == *" -Draylib_ROOT=$copy/$raylib45_dir "* ]]
            else
                [[ $configured != *"-Draylib_ROOT="* ]]
            fi
            if [ "$script" = run ]; then
                # No driver here: the CPU build, said so and started with nothing.
                [[ $output == *"run: no NVIDIA driver"*": the CPU build, compiled with the installed CUDA 13.0 ($bin/nvcc)"* ]]
                [ "$(cat "$calls")" = "pixelwell-cpu on $(nproc) cores: " ]
                [[ " $configured " != *" -DPIXELWELL_CUDA_PROGRAM=ON "* ]]
                continue
            fi
            [[ " $configured " == *" -DPIXELWELL_BENCHMARKS=ON "* ]]
            program=$(compgen -G "$copy/build-bench*/pixelwell-cpu")
            # Each benchmark, on all the cores this may use and the frame rate on two as well.
            grep -q -x "bench_frame_rate on $(nproc) cores: ${program%/*}/bench/bench_reference 5 5 $program" "$calls"
            [ "$(nproc)" -le 2 ] ||
                grep -q -x "bench_frame_rate on 2 cores: ${program%/*}/bench/bench_reference 5 5 $program" "$calls"
            grep -q -x "bench_soak on $(nproc) cores: $program 5000" "$calls"
            [ "$(nproc)" -le 2 ] || [[ $output == *"frame_rate two_cores 1"* ]]
            # The launch on all the cores, two and one, each line saying which, and how far from the docs' figure.
            for n in "$(nproc)" 1 2; do
                grep -q -x "bench_launch on $n cores: --benchmark_min_time=1s --benchmark_report_aggregates_only=true" \
                    "$calls"
                [[ $output == *"launch ${n}_cores ratio 1.5 (x)"* ]]
            done
            [[ $output == *"launch 1_cores docs: 2.00, this run 1.50: -25 % from the docs"* ]]
            [[ $output == *"launch 2_cores docs: 1.20, this run 1.50: +25 % from the docs"* ]]
            [ "$(nproc)" -le 2 ] ||
                [[ $output == *"launch $(nproc)_cores docs: no figure for $(nproc) cores in docs/performance.md"* ]]
        done
    done
    # With a GPU and a driver that runs CUDA 13, scripts/run builds the CUDA program and starts it, saying nothing of
    # a CPU build.
    gpu 8.6 13.0
    rm -rf "$BATS_TEST_TMPDIR/cmake.log" "$calls" "$copy"/build-*
    run env PATH="$bin:$PATH" "$copy/scripts/run"
    configured=$(grep -e "^-S $copy " "$BATS_TEST_TMPDIR/cmake.log" || true)
    echo "run, a GPU: status $status; $configured"
    [ "$status" -eq 0 ]
    [[ " $configured " == *" -DPIXELWELL_CUDA_PROGRAM=ON "* ]]
    [ "$(cat "$calls")" = "pixelwell on $(nproc) cores: " ]
    [[ $output != *"CPU build"* ]]
    rm "$bin/nvidia-smi"
    # With Google Benchmark 1.7, the launches' minimum time is a bare number of seconds.
    : >"$BATS_TEST_TMPDIR/old-benchmark"
    rm -f "$calls"
    env PATH="$bin:$PATH" "$copy/scripts/bench" >/dev/null 2>&1
    for n in "$(nproc)" 1 2; do
        grep -q -x "bench_launch on $n cores: --benchmark_min_time=1 --benchmark_report_aggregates_only=true" "$calls"
    done
    rm "$BATS_TEST_TMPDIR/old-benchmark"
    # scripts/bench's standard output holds its figures alone; what it says of its progress goes to standard error, a
    # line as each part begins.
    env PATH="$bin:$PATH" "$copy/scripts/bench" >"$BATS_TEST_TMPDIR/figures" 2>"$BATS_TEST_TMPDIR/progress"
    cat "$BATS_TEST_TMPDIR/figures" "$BATS_TEST_TMPDIR/progress"
    [ -s "$BATS_TEST_TMPDIR/figures" ]
    run grep -v -E '^(frame_rate|launch|soak) ' "$BATS_TEST_TMPDIR/figures"
    [ "$status" -eq 1 ]
    local parts=("building" "$(nproc) cores" "frame rate and CPU time a frame" "the same on two cores"
        "one launch against memset" "5,000 frames of memory")
    [ "$(nproc)" -gt 2 ] || parts[3]="this machine has $(nproc) cores"
    said_in_order "$(cat "$BATS_TEST_TMPDIR/progress")" bench "${parts[@]}"
    # The two-core figures apart only where there are more than two cores: on two, the figures above are those.
    local n cores
    for n in 2 3; do
        [ "$(nproc)" -ge "$n" ] || continue
        # shellcheck disable=SC2016  # the inner shell's own arguments
        cores=$(bash -c '. "$1" && allowed_cores "$2"' - "$src/scripts/lib/process_tree.sh" "$n")
        run taskset -c "$cores" env PATH="$bin:$PATH" "$copy/scripts/bench"
        echo "bench on $n cores: status $status"
        [ "$status" -eq 0 ]
        if [ "$n" -gt 2 ]; then
            [[ $output == *"frame_rate two_cores 1"* ]]
        else
            [[ $output != *"two_cores"* ]]
            [[ $output == *"this machine has 2 cores: the lines above are the two-core figures"* ]]
        fi
    done
    # A build that fails stops either script there: nothing is run, not even what the build left behind.
    sed -i 's|; done$|; done; exit 1|' "$bin/cmake"
    for script in run bench; do
        rm -rf "$calls" "$copy"/build-*
        run env PATH="$bin:$PATH" "$copy/scripts/$script"
        echo "$script, its build failing: status $status"
        [ "$status" -ne 0 ]
        [ ! -e "$calls" ]
    done
}

@test "scripts/test builds every tree with the installed CUDA where it runs, else the project's, or the CUDACXX given" {
    local copy="$BATS_TEST_TMPDIR/copy" log="$BATS_TEST_TMPDIR/cmake.log" calls="$BATS_TEST_TMPDIR/calls" row installed
    local given want says project tree
    copy_source "$copy"
    project="$copy/$project_cuda_compiler_dir/bin/nvcc"
    printf '#!/bin/sh\nexit 0\n' >"$copy/scripts/setup"
    # cmake logs the compiler each configure is handed, and its builds; ctest logs its runs and passes.
    # shellcheck disable=SC2016  # the stand-ins' own expansions
    printf '#!/bin/sh\n[ "$1" != --preset ] || echo "$2 CUDACXX=$CUDACXX" >>"%s"\n[ "$1" != --build ] || echo "cmake $*" >>"%s"\nexit 0\n' \
        "$log" "$calls" >"$bin/cmake"
    # shellcheck disable=SC2016
    printf '#!/bin/sh\necho "ctest $*" >>"%s"\nexit 0\n' "$calls" >"$bin/ctest"
    chmod +x "$bin/cmake" "$bin/ctest"
    # <installed toolkit: runs|broken|none>|<CUDACXX given, or ->|<the compiler every tree is handed>|<what it says>
    local rows=(
        "runs|-|$bin/nvcc|test: building build/ ($bin/nvcc)"
        "broken|-|$project|test: $bin/nvcc does not run as a CUDA compiler, and is left out"
        "none|-|$project|test: no CUDA toolkit that runs is installed: every tree is built with CUDA $project_cuda_version"
        "runs|/opt/cuda-given/bin/nvcc|/opt/cuda-given/bin/nvcc|test: building build/ (/opt/cuda-given/bin/nvcc)"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r installed given want says <<<"$row"
        rm -f "$bin/nvcc" "$log" "$calls"
        case $installed in
            runs) toolkit 13.0 75 ;;
            broken) broken_toolkit exits ;;
        esac
        local environment=(PATH="$bin:/usr/bin:/bin" CUDA_HOME="$BATS_TEST_TMPDIR/no-toolkit")
        [ "$given" = - ] || environment+=(CUDACXX="$given")
        run env -u CUDACXX -u PIXELWELL_RAYLIB_SOURCE "${environment[@]}" bash "$copy/scripts/test"
        echo "$installed, CUDACXX ${given}: status $status: $output"
        cat "$log"
        [ "$status" -eq 0 ]
        [[ $output == *"$says"* ]]
        [ "$(cut -d ' ' -f 2- "$log" | sort -u)" = "CUDACXX=$want" ]
        [ "$(cut -d ' ' -f 1 "$log" | tr '\n' ' ')" = "default cuda12 asan tsan " ]
        # Each tree built, then each tested, with as many jobs as the cores this may use.
        want=""
        for tree in default cuda12 asan tsan; do want+="cmake --build --preset $tree -j $(nproc)"$'\n'; done
        for tree in default cuda12 asan tsan; do want+="ctest --preset $tree --no-tests=error -j $(nproc)"$'\n'; done
        diff <(cat "$calls") <(printf '%s' "$want")
        # What it says as each part begins, where the compiler was chosen for it (the copy has no raylib 4.5).
        [ "$installed $given" != "runs -" ] ||
            said_in_order "$output" test "building build/" "NOTE: raylib 4.5 is left out" "building build-asan/" \
                "building build-tsan/" "running the suite in build/" "running the suite in $project_cuda_tree/" \
                "running the kernel, CPU runtime and whole-program tests of pixelwell-cpu in build-asan/" \
                "running the kernel and CPU runtime tests in build-tsan/"
    done
    # Asked for a raylib 4.5 of a source of its own that set-up could not build, it stops before the sm_52 tree.
    rm -f "$log"
    run env PATH="$bin:/usr/bin:/bin" PIXELWELL_RAYLIB_SOURCE=/no-such/release.tar.gz bash "$copy/scripts/test"
    echo "status $status: $output"
    [ "$status" -eq 1 ]
    [[ $output == *"test: scripts/setup built no raylib 4.5 from /no-such/release.tar.gz"* ]]
    [ "$(cut -d ' ' -f 1 "$log" | tr '\n' ' ')" = "default " ]
}

@test "set-up's CUDA is assembled from the package's tools and both wheels' headers, and refused if nvcc is another release" {
    file_sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
    local root=$src tree="$BATS_TEST_TMPDIR/deb" headers="$BATS_TEST_TMPDIR/wheels" into="$BATS_TEST_TMPDIR/cuda"
    # shellcheck source=scripts/lib/project_cuda.sh
    . "$src/scripts/lib/project_cuda.sh"
    # shellcheck disable=SC2030  # the case's own prefixes, which the sourced recipe reads
    local project_cuda_compiler="$BATS_TEST_TMPDIR/prefix/cuda" project_cuda_runtime="$BATS_TEST_TMPDIR/prefix/runtime"
    # The unpacked package: nvcc of the project's release, the tools and wrappers it is assembled with, libdevice.
    local tools_bin="$tree/usr/lib/nvidia-cuda-toolkit/bin" tool
    mkdir -p "$tools_bin/crt" "$tree/usr/bin" "$tree/usr/lib/nvidia-cuda-toolkit/libdevice"
    printf '#!/bin/sh\necho "Cuda compilation tools, release %s, V%s.1"\n' "$v" "$v" >"$tools_bin/nvcc"
    chmod +x "$tools_bin/nvcc"
    for tool in cicc crt/link.stub gcc g++; do echo "$tool" >"$tools_bin/$tool"; done
    for tool in "${cuda_tools[@]}"; do echo "$tool" >"$tree/usr/bin/$tool"; done
    echo libdevice >"$tree/usr/lib/nvidia-cuda-toolkit/libdevice/libdevice.10.bc"
    # The two wheels, unpacked: each a Python package around its headers.
    mkdir -p "$headers/nvidia/cuda_runtime/include" "$headers/nvidia/cuda_nvcc/include/crt" \
        "$headers/nvidia_cuda_runtime_cu12-$v.dist-info"
    echo runtime >"$headers/nvidia/cuda_runtime/include/cuda_runtime.h"
    echo nvcc >"$headers/nvidia/cuda_nvcc/include/crt/host_config.h"
    : >"$headers/nvidia/cuda_runtime/include/__init__.py"
    : >"$headers/nvidia/cuda_nvcc/include/crt/__init__.py"
    echo licence >"$headers/nvidia_cuda_runtime_cu12-$v.dist-info/License.txt"

    assemble_cuda "$tree" "$headers" "$into"
    [ "$(cat "$into/include/cuda_runtime.h")" = runtime ]
    [ "$(cat "$into/include/crt/host_config.h")" = nvcc ]
    [ -z "$(find "$into/include" -name '__init__.py')" ]
    for tool in nvcc cicc crt/link.stub gcc g++ "${cuda_tools[@]}"; do [ -f "$into/bin/$tool" ]; done
    cmp "$src/scripts/data/nvcc.profile" "$into/bin/nvcc.profile"
    [ "$(cat "$into/nvvm/libdevice/libdevice.10.bc")" = libdevice ]
    [ "$(cat "$into/EULA.txt")" = licence ]
    # The runtime is found through a relative link, so that the prefix can be moved with its runtime beside it.
    [ "$(readlink "$into/lib64")" = ../runtime ]

    # An nvcc of another release is refused, saying which it is.
    printf '#!/bin/sh\necho "Cuda compilation tools, release 9.9, V9.9.1"\n' >"$tools_bin/nvcc"
    run assemble_cuda "$tree" "$headers" "$BATS_TEST_TMPDIR/other"
    [ "$status" -eq 1 ]
    [[ $output == "not CUDA $v: Cuda compilation tools, release 9.9"* ]]
}

@test "a TERM to scripts/test stops the build that runs, the build's own children too, and then scripts/test, with 143" {
    local copy="$BATS_TEST_TMPDIR/copy" started="$BATS_TEST_TMPDIR/started" test_pid pid status=0
    copy_source "$copy"
    printf '#!/bin/sh\nexit 0\n' >"$copy/scripts/setup"
    # cmake configures at once; its build starts a child and waits, noting both, until it is stopped.
    # shellcheck disable=SC2016  # the stand-in's own expansions
    printf '#!/bin/sh\n[ "$1" = --build ] || exit 0\nsleep 60 &\necho "$$ $!" >"%s"\nwait\n' "$started" >"$bin/cmake"
    chmod +x "$bin/cmake"
    toolkit 13.0 75
    env PATH="$bin:/usr/bin:/bin" CUDA_HOME="$BATS_TEST_TMPDIR/no-toolkit" bash "$copy/scripts/test" \
        >"$BATS_TEST_TMPDIR/out" 2>&1 &
    test_pid=$!
    for _ in $(seq 100); do [ -s "$started" ] && break; sleep 0.1; done
    [ -s "$started" ]
    kill -TERM "$test_pid"
    # It ends at once, not once the build would have ended (a minute).
    local asked=$SECONDS
    wait "$test_pid" || status=$?
    echo "status $status after $((SECONDS - asked)) s; started: $(cat "$started")"
    [ "$status" -eq 143 ]
    [ $((SECONDS - asked)) -lt 20 ]
    local left=() pids
    read -r -a pids <"$started"
    for pid in "${pids[@]}"; do
        for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        ! kill -0 "$pid" 2>/dev/null || left+=("$pid")
    done
    # What was left is the case's own stand-ins: stopped here, and the case fails.
    [ ${#left[@]} -eq 0 ] || { kill -KILL "${left[@]}"; echo "left running: ${left[*]}"; return 1; }
}

@test "set-up's CUDA for the CPU build is the compiler alone, and for the rest the compiler and its static runtime" {
    file_sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
    local root=$src calls=()
    # shellcheck source=scripts/lib/project_cuda.sh
    . "$src/scripts/lib/project_cuda.sh"
    local project_cuda_compiler="$BATS_TEST_TMPDIR/prefix/cuda" project_cuda_runtime="$BATS_TEST_TMPDIR/prefix/runtime"
    # A stand-in for the prefixes' builder: what was asked for, in order.
    build_prefix() { calls+=("$4"); }
    ensure_project_cuda compiler
    echo "compiler: ${calls[*]}"
    [ "${calls[*]}" = fill_cuda ]
    calls=()
    ensure_project_cuda
    echo "whole: ${calls[*]}"
    [ "${calls[*]}" = "fill_cuda_runtime fill_cuda" ]
}
