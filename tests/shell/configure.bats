#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The project configured afresh, and the CUDA architectures it takes: CMake's default, the compiler's own, which must
# be the architecture the kernel is required to have (tests/CMakeLists.txt: the facts' architecture, or the oldest
# one of a toolkit that cannot build for it), with one line that says so where it is not the facts'; and a list
# given by hand, as it was given.
# Also: a checkout whose path has spaces, the flags CMake documents for the compile and link lines, and the
# registration of the bats cases as ctest tests.
# Also the static CUDA runtime pixelwell links, against toolkits of the project's CUDA with runtimes of their own
# version and of another, and one with none at all.
# Values: src, nvcc, required_architecture, raylib_prefix.

setup() {
    load ../helpers/common
    load_values
}

# configured_as <extra cmake arguments>: configures a tree of the case's own; sets archs, what the cache holds, and
# fallback_lines, how many lines said that the compiler cannot build for the facts' architecture.
configured_as() {
    local build="$BATS_TEST_TMPDIR/build"
    # shellcheck disable=SC2086  # the words of the arguments
    run cmake -S "$src" -B "$build" -DCMAKE_CUDA_COMPILER="$nvcc" -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=OFF $1
    [ "$status" -eq 0 ] || {
        echo "$output"
        return 1
    }
    archs=$(sed -n 's/^CMAKE_CUDA_ARCHITECTURES:[A-Z]*=//p' "$build/CMakeCache.txt")
    fallback_lines=$(grep -c 'cannot build for compute capability' <<<"$output" || true)
    echo "architectures '$archs', $fallback_lines fallback line(s)"
}

@test "the default architectures are the one required, with a line where it is not the facts'" {
    configured_as ""
    [ "$archs" = "$required_architecture" ]
    # shellcheck disable=SC2154  # set by project_env_read
    if [ "$required_architecture" = "$project_cuda_architecture" ]; then
        [ "$fallback_lines" = 0 ]
    else
        [ "$fallback_lines" = 1 ]
    fi
}

@test "architectures given by hand are taken as given" {
    configured_as "-DCMAKE_CUDA_ARCHITECTURES=75;86"
    [ "$archs" = "75;86" ]
    [ "$fallback_lines" = 0 ]
}

# configure_copy <source> <build> <extra cmake arguments...>: the copy configured against this tree's raylib.
# Sets configured, what the configure printed.
configure_copy() {
    local source=$1 build=$2 status=0
    shift 2
    configured=$(cmake -S "$source" -B "$build" -DCMAKE_CUDA_COMPILER="$nvcc" -DBUILD_TESTING=OFF \
        -Draylib_ROOT="$raylib_prefix" "$@" 2>&1) || status=$?
    echo "$configured"
    [ "$status" -eq 0 ]
}

# compile_lines <build> <CUDA|CXX>: the compile commands of the tree's sources in that language, one a line.
compile_lines() {
    python3 - "$1/compile_commands.json" "$2" <<'PY'
import json, sys
for entry in json.load(open(sys.argv[1])):
    cuda = entry["file"].endswith(".cu")
    if cuda == (sys.argv[2] == "CUDA"):
        print(entry["command"])
PY
}

# reads_glibc_header_first <build>: every CUDA compile of the tree, and CMake's probe of the compiler, preprocess
# cuda_compat/glibc_c23_math.h before the CUDA runtime header nvcc includes itself: nvcc's own commands for one
# compile (--dryrun) say so, and the probe's, which CMake logs.
reads_glibc_header_first() {
    local build=$1 entry gcc_line logs
    every_line_has "$(compile_lines "$build" CUDA)" "-Xcompiler=-include,glibc_c23_math.h"
    # The kernel's compile: its folder, then its command.
    mapfile -t entry < <(python3 - "$build/compile_commands.json" <<'PY'
import json, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/kernel.cu"))
print(entry["directory"])
print(entry["command"])
PY
)
    gcc_line=$(cd "${entry[0]}" && eval "${entry[1]} --dryrun" 2>&1 | grep -m 1 -E '^#\$ gcc .* -E ')
    echo "$gcc_line"
    [[ $gcc_line =~ -include\ glibc_c23_math.h.*-include\ \"cuda_runtime.h\" ]]
    logs=$(cat "$build"/CMakeFiles/CMakeOutput.log "$build"/CMakeFiles/CMakeConfigureLog.yaml 2>/dev/null || true)
    [[ $logs =~ -include\ glibc_c23_math.h[^$'\n']*-include\ \"cuda_runtime.h\" ]]
}

# every_line_has <lines> <text>: each of the lines holds the text, and there is at least one line.
every_line_has() {
    local line count=0
    while IFS= read -r line; do
        count=$((count + 1))
        [[ $line == *"$2"* ]] || {
            echo "no '$2' in: $line"
            return 1
        }
    done <<<"$1"
    [ "$count" -gt 0 ]
}

@test "a checkout whose path has spaces configures, builds and runs" {
    local where="$BATS_TEST_TMPDIR/with space"
    copy_source "$where/pixel well"
    configure_copy "$where/pixel well" "$where/build tree" -DPIXELWELL_CUDA_PROGRAM=OFF
    run cmake --build "$where/build tree" -j "$(nproc)" --target pixelwell-cpu
    [ "$status" -eq 0 ] || {
        echo "$output"
        return 1
    }
    reads_glibc_header_first "$where/build tree"
    run env CPU_RUNTIME_NO_DEVICE=1 "$where/build tree/pixelwell-cpu"
    echo "$output"
    [ "$status" -eq 1 ]
    [ "${lines[0]}" = "failed to get device!" ]
}

@test "the CPU build's kernel table is optimised in every build type" {
    local type line
    copy_source "$BATS_TEST_TMPDIR/src"
    for type in Debug RelWithDebInfo; do
        configure_copy "$BATS_TEST_TMPDIR/src" "$BATS_TEST_TMPDIR/$type" -DCMAKE_BUILD_TYPE="$type" \
            -DPIXELWELL_CUDA_PROGRAM=OFF
        line=$(compile_lines "$BATS_TEST_TMPDIR/$type" CXX | grep -F -- '/kernel_list/cpu_kernel_table.cpp')
        echo "$type: $line"
        # The last -O is the one the compiler takes.
        [ "$(grep -o -E -- ' -O[0-9s]' <<<"$line" | tail -n 1)" = " -O3" ]
    done
}

@test "a sanitizer's tree instruments every C++ and CUDA compile and its links, each sanitizer nvcc's own word" {
    local build="$BATS_TEST_TMPDIR/asan"
    copy_source "$BATS_TEST_TMPDIR/src"
    configure_copy "$BATS_TEST_TMPDIR/src" "$build" -DPIXELWELL_SANITIZE=address,undefined -DPIXELWELL_CUDA_PROGRAM=OFF
    every_line_has "$(compile_lines "$build" CXX)" " -fsanitize=address,undefined "
    every_line_has "$(compile_lines "$build" CUDA)" "-Xcompiler=-fsanitize=address "
    every_line_has "$(compile_lines "$build" CUDA)" "-Xcompiler=-fsanitize=undefined "
    every_line_has "$(compile_lines "$build" CUDA)" "-Xcompiler=-fno-omit-frame-pointer"
    grep -q -e "-fsanitize=address,undefined" "$build/CMakeFiles/pixelwell-cpu.dir/link.txt"
}

@test "a change of the facts configures the tree again at its next build: the menu entry, manual page and copyright follow" {
    local copy="$BATS_TEST_TMPDIR/src" build="$BATS_TEST_TMPDIR/build"
    copy_source "$copy"
    configure_copy "$copy" "$build" -DPIXELWELL_CUDA_PROGRAM=OFF
    grep -q -x "StartupWMClass=$window_title" "$build/org.pixelwell.pixelwell.desktop"
    # The raylib's copyright paragraph, whichever raylib the tree took; then the title.
    echo " A line of this case's." | tee -a "$copy"/packaging/copyright-raylib-* >/dev/null
    cmake --build "$build" --target cpu_runtime >/dev/null
    grep -q -x " A line of this case's." "$build/copyright"
    sed -i 's/^window_title=.*/window_title="another title"/' "$copy/project.env"
    run cmake --build "$build" --target cpu_runtime
    [ "$status" -eq 0 ] || {
        echo "$output"
        return 1
    }
    grep -q -x "StartupWMClass=another title" "$build/org.pixelwell.pixelwell.desktop"
    grep -q 'titled "another title"' "$build/man/pixelwell.1"
}

# The flags CMake documents, from the environment on a tree's first configure and as cache variables on the first
# and later ones, all reach the compile and link lines, with the glibc header still read by every CUDA compile.
@test "the environment's CUDAFLAGS, CXXFLAGS and LDFLAGS reach a new tree's compile and link lines" {
    local build="$BATS_TEST_TMPDIR/build"
    CUDAFLAGS=-DCUDA_FROM_ENV CXXFLAGS=-DCXX_FROM_ENV LDFLAGS=-Wl,-z,nodlopen \
        configure_copy "$src" "$build" -DPIXELWELL_CUDA_PROGRAM=OFF
    every_line_has "$(compile_lines "$build" CUDA)" -DCUDA_FROM_ENV
    reads_glibc_header_first "$build"
    every_line_has "$(compile_lines "$build" CXX)" -DCXX_FROM_ENV
    every_line_has "$(cat "$build/CMakeFiles/pixelwell-cpu.dir/link.txt")" -Wl,-z,nodlopen
}

@test "CMAKE_CUDA_FLAGS and CMAKE_CXX_FLAGS reach the compile lines on a tree's first configure and later ones" {
    local build="$BATS_TEST_TMPDIR/build"
    configure_copy "$src" "$build" -DPIXELWELL_CUDA_PROGRAM=OFF -DCMAKE_CUDA_FLAGS=-DCUDA_FIRST \
        -DCMAKE_CXX_FLAGS=-DCXX_FIRST
    every_line_has "$(compile_lines "$build" CUDA)" -DCUDA_FIRST
    every_line_has "$(compile_lines "$build" CXX)" -DCXX_FIRST
    configure_copy "$src" "$build" -DCMAKE_CUDA_FLAGS=-DCUDA_LATER -DCMAKE_CXX_FLAGS=-DCXX_LATER
    every_line_has "$(compile_lines "$build" CUDA)" -DCUDA_LATER
    reads_glibc_header_first "$build"
    every_line_has "$(compile_lines "$build" CXX)" -DCXX_LATER
    run grep -c -e -DCUDA_FIRST -e -DCXX_FIRST "$build/compile_commands.json"
    [ "$output" = 0 ]
}

# registered <bats file text>: a project of one bats file, cases.bats, registered by tests/helpers/bats.cmake; sets
# configure_status and configured, the configure's status and output, and listed, the tests ctest lists, one a line.
registered() {
    local project="$BATS_TEST_TMPDIR/registration"
    mkdir -p "$project"
    printf '%b' "$1" >"$project/cases.bats"
    cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(registration NONE)
enable_testing()
set(skip_status 77)
include("$src/tests/helpers/bats.cmake")
pixelwell_add_bats(cases LABELS fixture)
CMAKE
    configure_status=0
    configured=$(cmake -S "$project" -B "$project/build" 2>&1) || configure_status=$?
    listed=""
    [ "$configure_status" -ne 0 ] || listed=$(ctest --test-dir "$project/build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
    printf 'configure: status %s\n%s\nlisted:\n%s\n' "$configure_status" "$configured" "$listed"
}

@test "every case bats runs is a ctest test, however its line ends or is indented, and whatever letters it is named in" {
    registered '@test "plain" {\n  true\n}\n@test "a space after the brace" { \n  true\n}\n  @test "indented" {\n  true\n}\n@test "a 640 × 640 frame, in UTF-8" {\n  true\n}\n'
    [ "$configure_status" -eq 0 ]
    [ "$listed" = "$(printf '%s\n' "cases: plain" "cases: a space after the brace" "cases: indented" \
        "cases: a 640 × 640 frame, in UTF-8")" ]
}

@test "a case whose line cannot be registered stops the configure" {
    local line
    # shellcheck disable=SC2016  # a $ that bats would expand, as written
    for line in "@test 'single quotes' {" '@test "on one line" { true; }' '@test "a $name" {' '@test unquoted {' \
        '@test "a name; with a semicolon" {'; do
        registered "@test \"fine\" {\n  true\n}\n$line\n  true\n}\n"
        [ "$configure_status" -ne 0 ]
        [[ $configured == *"a case that cannot be registered"* ]]
    done
}

# toolkit_with_runtime <static runtime, or ""> <name> <lib64|lib/x86_64-linux-gnu>: a toolkit of the project's CUDA
# whose profile hands the linker one folder more, lib/x86_64-linux-gnu (as Debian's toolkit in /usr does), with the
# runtime given in one of the two folders and none in the other, or none at all; sets toolkit.
toolkit_with_runtime() {
    local real="$src/$project_cuda_compiler_dir"
    toolkit="$BATS_TEST_TMPDIR/toolkit-$2"
    mkdir -p "$toolkit/lib64" "$toolkit/lib/x86_64-linux-gnu"
    cp -al "$real/bin" "$toolkit/bin" 2>/dev/null || cp -a "$real/bin" "$toolkit/bin"
    ln -s "$real/include" "$real/nvvm" "$toolkit/"
    rm "$toolkit/bin/nvcc.profile"
    # shellcheck disable=SC2016  # $(TOP) is the profile's own
    sed 's|^LIBRARIES .*|& "-L$(TOP)/lib/x86_64-linux-gnu"|' "$real/bin/nvcc.profile" >"$toolkit/bin/nvcc.profile"
    [ -z "$1" ] || cp "$1" "$toolkit/$3/libcudart_static.a"
}

@test "a toolkit with no static runtime at all passes CMake's compiler checks and builds pixelwell-cpu" {
    local project_nvcc="$src/$project_cuda_compiler_dir/bin/nvcc" build="$BATS_TEST_TMPDIR/build-none"
    [ -x "$project_nvcc" ] || unavailable "no $project_nvcc: scripts/setup has not provided the project's CUDA"
    # The project's CUDA as set-up leaves it without an NVIDIA driver: the compiler, its runtime never fetched.
    toolkit_with_runtime "" none lib64
    # As scripts/run configures it there: CMake's checks of the compiler link no runtime.
    configure_copy "$src" "$build" -DCMAKE_CUDA_COMPILER="$toolkit/bin/nvcc" -DPIXELWELL_NO_CUDA_RUNTIME=ON
    [[ $configured == *"has no static CUDA runtime of its own CUDA $project_cuda_version"*": building pixelwell-cpu only"* ]]
    grep -q -x 'PIXELWELL_CUDA_PROGRAM:BOOL=OFF' "$build/CMakeCache.txt"
    run cmake --build "$build" -j "$(nproc)" --target pixelwell-cpu
    echo "$output"
    [ "$status" -eq 0 ]
    [ -x "$build/pixelwell-cpu" ]
    # Nothing of a CUDA runtime on its link line: a library path of the machine's might hold another toolkit's.
    run grep -c -e cudart -e cudadevrt "$build/CMakeFiles/pixelwell-cpu.dir/linkLibs.rsp" \
        "$build/CMakeFiles/pixelwell-cpu.dir/link.txt"
    [[ $output != *:[1-9]* ]]
    # How the checks went without a runtime is theirs alone: nothing of it reaches the build's compiles and links.
    run grep -r -l -e unresolved-symbols -e cudart=none "$build/compile_commands.json" "$build/CMakeFiles" \
        --include=link.txt --include=flags.make --include=compile_commands.json
    [ -z "$output" ]
    # And the program asked for all the same stops the configure, saying why.
    run cmake "$build" -DPIXELWELL_CUDA_PROGRAM=ON
    echo "$output"
    [ "$status" -ne 0 ]
    # CMake folds an error's lines.
    [[ $(tr -s '[:space:]' ' ' <<<"$output") == *"has no static CUDA runtime of its own CUDA $project_cuda_version"*", to link pixelwell with"* ]]
}

@test "a runtime archive that links but cannot say its version is left out as such, not as another CUDA's" {
    local project_nvcc="$src/$project_cuda_compiler_dir/bin/nvcc" build="$BATS_TEST_TMPDIR/build-mute"
    [ -x "$project_nvcc" ] || unavailable "no $project_nvcc: scripts/setup has not provided the project's CUDA"
    # An archive whose cudaRuntimeGetVersion fails, as a runtime that cannot run here would.
    printf 'int cudaRuntimeGetVersion(int *version) { *version = 12040; return 35; }\n' >"$BATS_TEST_TMPDIR/mute.c"
    cc -c -o "$BATS_TEST_TMPDIR/mute.o" "$BATS_TEST_TMPDIR/mute.c"
    ar rcs "$BATS_TEST_TMPDIR/libcudart_static.a" "$BATS_TEST_TMPDIR/mute.o"
    toolkit_with_runtime "$BATS_TEST_TMPDIR/libcudart_static.a" mute lib64
    configure_copy "$src" "$build" -DCMAKE_CUDA_COMPILER="$toolkit/bin/nvcc" -DPIXELWELL_NO_CUDA_RUNTIME=ON
    [[ $configured == *"left out: $toolkit/lib64/libcudart_static.a could not be linked and asked its version"* ]]
    [[ $configured != *"is the runtime of CUDA"* ]]
    grep -q -x 'PIXELWELL_CUDA_PROGRAM:BOOL=OFF' "$build/CMakeCache.txt"
}

@test "a tree configured with no CUDA compiler named takes the one on PATH, else the project's CUDA set-up put in place" {
    local project_nvcc="$src/$project_cuda_compiler_dir/bin/nvcc" copy="$BATS_TEST_TMPDIR/copy" on_path row
    local setting cuda_path cudacxx expected no_runtime build n=0
    [ -x "$project_nvcc" ] || unavailable "no $project_nvcc: scripts/setup has not provided the project's CUDA"
    copy_source "$copy"
    # The project's CUDA where set-up puts it, without its static runtime, as it is left without an NVIDIA driver.
    toolkit_with_runtime "" none lib64
    mkdir -p "$(dirname "$copy/$project_cuda_compiler_dir")"
    ln -s "$toolkit" "$copy/$project_cuda_compiler_dir"
    # This tree's compiler, where CMake looks: on PATH, or in CUDA_PATH's bin.
    on_path=$(dirname "$(readlink -f "$nvcc")")
    # <PATH>|<CUDA_PATH>|<CUDACXX>|<the compiler the cache holds>|<PIXELWELL_NO_CUDA_RUNTIME>. A CUDACXX given is
    # taken, even with no compiler on PATH.
    for row in "$on_path:/usr/bin:/bin|||$on_path/nvcc|OFF" \
        "/usr/bin:/bin|$(dirname "$on_path")||$on_path/nvcc|OFF" \
        "/usr/bin:/bin||$on_path/nvcc|$on_path/nvcc|OFF" \
        "/usr/bin:/bin|||$copy/$project_cuda_compiler_dir/bin/nvcc|ON"; do
        IFS='|' read -r setting cuda_path cudacxx expected no_runtime <<<"$row"
        build="$BATS_TEST_TMPDIR/build-$((n += 1))"
        echo "PATH=$setting CUDA_PATH=$cuda_path CUDACXX=$cudacxx: $expected"
        run env -u CUDACXX ${cudacxx:+CUDACXX="$cudacxx"} PATH="$setting" CUDA_PATH="$cuda_path" cmake -S "$copy" \
            -B "$build" -DBUILD_TESTING=OFF -Draylib_ROOT="$raylib_prefix"
        echo "$output"
        [ "$status" -eq 0 ]
        grep -q -x "CMAKE_CUDA_COMPILER:[A-Z]*=$expected" "$build/CMakeCache.txt"
        grep -q -x "PIXELWELL_NO_CUDA_RUNTIME:BOOL=$no_runtime" "$build/CMakeCache.txt"
    done
    # The project's CUDA, taken, builds pixelwell-cpu.
    run env -u CUDACXX PATH=/usr/bin:/bin cmake --build "$build" -j "$(nproc)" --target pixelwell-cpu
    echo "$output"
    [ "$status" -eq 0 ]
    [ -x "$build/pixelwell-cpu" ]
}

@test "pixelwell links the static runtime of its compiler's version, by the file found, and no other" {
    local project_nvcc="$src/$project_cuda_compiler_dir/bin/nvcc" other="" build
    [ -x "$project_nvcc" ] || unavailable "no $project_nvcc: scripts/setup has not provided the project's CUDA"
    # Another CUDA's runtime: the one of this tree's compiler, where that is not the project's.
    if [ "$(readlink -f "$nvcc")" != "$(readlink -f "$project_nvcc")" ]; then
        other=$(find "$(dirname "$(dirname "$(readlink -f "$nvcc")")")"/ -name libcudart_static.a -print -quit)
    fi
    [ -n "$other" ] || skip "no static runtime of a CUDA other than $project_cuda_version on this machine"

    # Only another version's runtime where the compiler links from: pixelwell-cpu only, and why.
    toolkit_with_runtime "$other" other lib64
    build="$BATS_TEST_TMPDIR/build-other"
    configure_copy "$src" "$build" -DCMAKE_CUDA_COMPILER="$toolkit/bin/nvcc"
    [[ $configured == *"has no static CUDA runtime of its own CUDA $project_cuda_version"*": building pixelwell-cpu only"* ]]
    [[ $configured == *"left out: $toolkit/lib64/libcudart_static.a is the runtime of CUDA "* ]]
    grep -q -x 'PIXELWELL_CUDA_PROGRAM:BOOL=OFF' "$build/CMakeCache.txt"

    # Its own version's runtime there, as Debian's toolkit in /usr has it: taken, and linked by that path.
    toolkit_with_runtime "$src/$project_cuda_runtime_dir/libcudart_static.a" own lib/x86_64-linux-gnu
    build="$BATS_TEST_TMPDIR/build-own"
    configure_copy "$src" "$build" -DCMAKE_CUDA_COMPILER="$toolkit/bin/nvcc"
    grep -q -x "PIXELWELL_CUDART_STATIC:FILEPATH=$toolkit/lib/x86_64-linux-gnu/libcudart_static.a" "$build/CMakeCache.txt"
    grep -q -x 'PIXELWELL_CUDA_PROGRAM:BOOL=ON' "$build/CMakeCache.txt"
    grep -q -F "\"$toolkit/lib/x86_64-linux-gnu/libcudart_static.a\"" "$build/CMakeFiles/pixelwell.dir/linkLibs.rsp"
    run grep -c -e -lcudart_static "$build/CMakeFiles/pixelwell.dir/linkLibs.rsp" "$build/CMakeFiles/pixelwell.dir/link.txt"
    [[ $output != *:[1-9]* ]]
    # The runtime's probe keeps nothing of its own in the cache of either tree.
    run grep -E '^(ran|compiled|pixelwell_cudart_probe_[a-z]+)[:=]' "$BATS_TEST_TMPDIR/build-other/CMakeCache.txt" \
        "$build/CMakeCache.txt"
    [ "$status" -eq 1 ]
}
