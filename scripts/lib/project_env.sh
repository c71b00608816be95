# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # the facts are set here by name and read by the scripts that source this
# Reads the project's facts (project.env) into shell variables of the same names, without running
# anything from the file; sourced by the scripts and the shell tests.
#
# project_env_read <project root> also sets, from the facts:
#   project_cuda_nvcc     the project's CUDA compiler, an absolute path
#   raylib45_test_archive_path  where CI finds raylib 4.5's release files (raylib45_test_archive), an absolute path
#   raylib45_checked_path  where set-up keeps the release's files it checked (raylib45_checked), an absolute path
project_env_read() {
    local root=$1 line name value
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in '' | '#'*) continue ;; esac
        name=${line%%=*} value=${line#*=}
        if ! [[ $name =~ ^[a-z][a-z0-9_]*$ ]] || [ "$name" = "$line" ]; then
            echo "project.env: not a NAME=value line: $line" >&2
            return 1
        fi
        if [[ $value == \"*\" ]]; then
            value=${value#\"} value=${value%\"}
        fi
        printf -v "$name" '%s' "$value"
    done <"$root/project.env"
    project_cuda_nvcc=$root/$project_cuda_compiler_dir/bin/nvcc
    raylib45_test_archive_path=$root/$raylib45_test_archive
    raylib45_checked_path=$root/$raylib45_checked
}


# raylib45_root_args <project root>, after project_env_read: sets raylib45_cmake_args, what a tree of the program
# (scripts/run's, scripts/bench's) is configured with for its raylib: set-up's raylib 4.5 where it built one, named,
# so that a tree that took another raylib before searches afresh; else nothing, and the search's own order decides.
raylib45_root_args() {
    raylib45_cmake_args=()
    if [ -e "$1/$raylib45_dir/lib/libraylib.so.450" ]; then
        raylib45_cmake_args=("-Draylib_ROOT=$1/$raylib45_dir")
    fi
}
