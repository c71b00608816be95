#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the project facts, set by load_values and project_env_read
# The project's facts (project.env): the shell's and CMake's readers give every fact the same value, the
# presets name the facts' tree and compiler (presets read no files), and the project's CUDA that scripts/setup
# assembled is the facts' version with the facts' runtime beside it.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    # shellcheck source=scripts/lib/project_env.sh
    . "$src/scripts/lib/project_env.sh"
    # shellcheck source=scripts/lib/debian.sh
    . "$src/scripts/lib/debian.sh"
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
    names=$(sed -n 's/^\([a-z][a-z0-9_]*\)=.*/\1/p' "$src/project.env")
    [ -n "$names" ]
    for name in $names; do printf '%s=%s\n' "$name" "${!name}"; done >"$BATS_TEST_TMPDIR/shell"
    {
        echo "include($src/cmake/read_project_env.cmake)"
        for name in $names; do echo "message(\"$name=\${$name}\")"; done
    } >"$BATS_TEST_TMPDIR/dump.cmake"
    cmake -P "$BATS_TEST_TMPDIR/dump.cmake" >"$BATS_TEST_TMPDIR/cmake" 2>&1
    diff "$BATS_TEST_TMPDIR/shell" "$BATS_TEST_TMPDIR/cmake"
    [ -n "$project_cuda_version" ]
}

@test "the presets build in the facts' trees with the facts' compiler and raylibs" {
    presets_name binaryDir "$project_cuda_tree"
    presets_name CMAKE_CUDA_COMPILER "$project_cuda_compiler_dir/bin/nvcc"
    presets_name CMAKE_PREFIX_PATH "$raylib45_dir"
    presets_name CMAKE_PREFIX_PATH "$raylib_dir"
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

@test "the pinned raylib source is taken where the archive offers it, its newest revision" {
    [ "$(pick_source_version 6.0 4.5 5.5-1 6.0-1 6.0+dfsg-2 6.1-1)" = "6.0+dfsg-2" ]
    [ "$(pick_source_version 6.0 4.5 6.0~rc1-1)" = "6.0~rc1-1" ]
    # A version with an epoch is its upstream version still, and the epoch makes it the newest.
    [ "$(pick_source_version 6.0 4.5 6.0-3 1:6.0-1)" = "1:6.0-1" ]
}

@test "where the pinned raylib is gone, the newest of its major release is taken" {
    [ "$(pick_source_version 6.0 4.5 5.5-1 6.0.1-1 6.1-1 6.1-3 7.0-1)" = "6.1-3" ]
    [ "$(pick_source_version 6.0 4.5 6.0.1+dfsg-1)" = "6.0.1+dfsg-1" ]
    # The oldest taken is taken: at it, as above it.
    [ "$(pick_source_version 4.6 4.5 4.5-1)" = "4.5-1" ]
    [ "$(pick_source_version 4.6 4.5 4.4-1 4.5-2)" = "4.5-2" ]
}

@test "a raylib of another major release, or none, is not taken" {
    [ -z "$(pick_source_version 6.0 4.5 7.0-1 7.1-2)" ]
    [ -z "$(pick_source_version 6.0 4.5 5.5-1)" ]
    [ -z "$(pick_source_version 6.0 4.5)" ]
    [ -z "$(pick_source_version 4.5 4.5 4.2-1)" ] # of the major release, but older than the oldest taken
}

@test "the build flags are a plain release build's, whatever the caller's packaging environment" {
    command -v dpkg-buildflags >/dev/null || unavailable "no dpkg-buildflags (dpkg-dev)"
    local flag plain config="$BATS_TEST_TMPDIR/config"
    mkdir -p "$config/dpkg"
    printf 'APPEND CFLAGS -DFROM_THE_USERS_CONFIG\nAPPEND LDFLAGS -Wl,--from-config\n' >"$config/dpkg/buildflags.conf"
    mkdir -p "$BATS_TEST_TMPDIR/home/.config"
    cp -r "$config/dpkg" "$BATS_TEST_TMPDIR/home/.config/"
    for flag in CFLAGS CPPFLAGS CXXFLAGS LDFLAGS; do
        plain=$(debian_build_flag "$flag")
        [[ $plain != *-O0* ]]
        [ "$flag" = LDFLAGS ] || [ "$flag" = CPPFLAGS ] || [[ $plain == *-O2* ]]
        [ "$(DEB_BUILD_OPTIONS=noopt debian_build_flag "$flag")" = "$plain" ]
        [ "$(eval "DEB_${flag}_APPEND=-DAPPENDED debian_build_flag $flag")" = "$plain" ]
        [ "$(XDG_CONFIG_HOME=$config debian_build_flag "$flag")" = "$plain" ]
        [ "$(HOME=$BATS_TEST_TMPDIR/home XDG_CONFIG_HOME="" debian_build_flag "$flag")" = "$plain" ]
    done
}

@test "both readers refuse a line that is no NAME=value, naming it, take a quoted value without its quotes, and leave nothing else set" {
    local row dir="$BATS_TEST_TMPDIR/project" status_shell
    mkdir -p "$dir/cmake" "$dir/scripts/lib"
    cp "$src/cmake/read_project_env.cmake" "$dir/cmake/"
    # shellcheck disable=SC2016  # the ${variables} are CMake's
    printf '%s\n' "include($dir/cmake/read_project_env.cmake)" 'message("fact=[${fact}] other=[${other}]")' \
        'get_cmake_property(names VARIABLES)' 'list(FILTER names INCLUDE REGEX "^pixelwell_")' \
        'message("left: ${names}")' >"$dir/read.cmake"
    # The lines, "|" for a newline; every one of these is refused.
    local rows=("no equals sign" "Fact=1" "9fact=1" "a fact=1" "=1" "fact=1|  indented=2")
    for row in "${rows[@]}"; do
        printf '# a comment\n\n%s\n' "${row//|/$'\n'}" >"$dir/project.env"
        status_shell=0
        ( project_env_read "$dir" ) 2>"$dir/shell.err" || status_shell=$?
        run cmake -P "$dir/read.cmake"
        echo "[$row]: shell $status_shell, $(cat "$dir/shell.err"); cmake $status: $output"
        [ "$status_shell" -eq 1 ]
        [ "$status" -ne 0 ]
        grep -q "project.env: not a NAME=value line: " "$dir/shell.err"
        [[ $output == *"project.env: not a NAME=value line: "* ]]
    done
    printf '# a comment\n\nfact="a value with spaces"\nother=plain\n' >"$dir/project.env"
    ( project_env_read "$dir" && [ "$fact" = "a value with spaces" ] && [ "$other" = plain ] )
    run cmake -P "$dir/read.cmake"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"fact=[a value with spaces] other=[plain]"* ]]
    [[ $output == *"left: "$'\n'* || $output == *"left: " ]]
}
