#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the toolchain facts, set by load_values and toolchain_read
# The project's toolchain facts (toolchain.env): the shell's and CMake's readers give every fact the same value, the
# presets name the facts' tree and compiler (presets read no files), and the project's CUDA that scripts/setup
# assembled is the facts' version with the facts' runtime beside it.
# Values: src.

setup() {
    load lib/common
    load_values
    # shellcheck source=scripts/lib/toolchain.sh
    . "$src/scripts/lib/toolchain.sh"
    toolchain_read "$src"
}

# The presets' <key> is "${sourceDir}/<value>".
presets_name() {
    # shellcheck disable=SC2016  # ${sourceDir} is the presets' own macro
    grep -Fq "\"$1\": \"\${sourceDir}/$2\"" "$src/CMakePresets.json"
}

# The project's CUDA, which scripts/setup provides at the depth of the tests.
need_project_cuda() {
    [ -x "$project_cuda_nvcc" ] || unavailable "no $project_cuda_nvcc: scripts/setup tests has not run"
}

@test "the shell and CMake read the same facts" {
    names=$(sed -n 's/^\([a-z][a-z0-9_]*\)=.*/\1/p' "$src/toolchain.env")
    [ -n "$names" ]
    for name in $names; do printf '%s=%s\n' "$name" "${!name}"; done >"$BATS_TEST_TMPDIR/shell"
    {
        echo "include($src/cmake/toolchain.cmake)"
        for name in $names; do echo "message(\"$name=\${$name}\")"; done
    } >"$BATS_TEST_TMPDIR/dump.cmake"
    cmake -P "$BATS_TEST_TMPDIR/dump.cmake" >"$BATS_TEST_TMPDIR/cmake" 2>&1
    diff "$BATS_TEST_TMPDIR/shell" "$BATS_TEST_TMPDIR/cmake"
    [ -n "$project_cuda_version" ]
}

@test "the cuda12 presets build in the facts' tree with the facts' compiler" {
    presets_name binaryDir "$project_cuda_tree"
    presets_name CMAKE_CUDA_COMPILER "$project_cuda_compiler_dir/bin/nvcc"
}

@test "the project's CUDA is the facts' version" {
    need_project_cuda
    run "$project_cuda_nvcc" --version
    [ "$status" -eq 0 ]
    [[ $output == *"release $project_cuda_version,"* ]]
}

@test "the project's CUDA has its static runtime beside it" {
    need_project_cuda
    [ "$(realpath "$src/$project_cuda_compiler_dir/lib64")" = "$(realpath "$src/$project_cuda_runtime_dir")" ]
    [ -f "$src/$project_cuda_runtime_dir/libcudart_static.a" ]
}
