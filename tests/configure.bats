#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The project configured afresh, and the CUDA architectures it takes: CMake's default, the compiler's own, which must
# be the architecture the kernel is required to have (tests/CMakeLists.txt: the facts' architecture, or the oldest
# one of a toolkit that cannot build for it), with one line that says so where it is not the facts'; and a list
# given by hand, as it was given.
# Values: src, nvcc, required_architecture.

setup() {
    load lib/common
    load_values
    # shellcheck source=scripts/lib/toolchain.sh
    . "$src/scripts/lib/toolchain.sh"
    toolchain_read "$src"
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
    # shellcheck disable=SC2154  # set by toolchain_read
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
