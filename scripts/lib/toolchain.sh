# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # the facts are set here by name and read by the scripts that source this
# Reads the project's toolchain facts (toolchain.env) into shell variables of the same names, without running
# anything from the file; sourced by the scripts and the shell tests.
#
# toolchain_read <project root> also sets, from the facts:
#   project_cuda_nvcc     the project's CUDA compiler, an absolute path
#   project_cuda_build    the build tree of the tests with it, an absolute path
toolchain_read() {
    local root=$1 line name value
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in '' | '#'*) continue ;; esac
        name=${line%%=*} value=${line#*=}
        if ! [[ $name =~ ^[a-z][a-z0-9_]*$ ]] || [ "$name" = "$line" ]; then
            echo "toolchain.env: not a NAME=value line: $line" >&2
            return 1
        fi
        if [[ $value == \"*\" ]]; then
            value=${value#\"} value=${value%\"}
        fi
        printf -v "$name" '%s' "$value"
    done <"$root/toolchain.env"
    project_cuda_nvcc=$root/$project_cuda_compiler_dir/bin/nvcc
    project_cuda_build=$root/$project_cuda_tree
}

# upstream_of <Debian version>: the upstream version, less the epoch, the revision and any +/~ suffix: "1:6.0.1+dfsg-2"
# -> "6.0.1".
upstream_of() {
    local v=${1#*:}
    echo "${v%%[-+~]*}"
}

# pick_source_version <pinned upstream version> <oldest upstream version taken> [<Debian version offered>...]: the
# Debian version to build, the newest offered of the pinned upstream version; where there is none (the archive has
# moved on), the newest offered of the same major release at or above the oldest taken. Prints nothing where none
# fits: a newer major needs the pin changed by hand. Versions compare as dpkg compares them.
pick_source_version() {
    local pinned=$1 minimum=$2 v upstream exact="" fallback=""
    shift 2
    for v in "$@"; do
        upstream=$(upstream_of "$v")
        if [ "$upstream" = "$pinned" ]; then
            if [ -z "$exact" ] || dpkg --compare-versions "$v" gt "$exact"; then exact=$v; fi
        elif [ "${upstream%%.*}" = "${pinned%%.*}" ] && dpkg --compare-versions "$upstream" ge "$minimum"; then
            if [ -z "$fallback" ] || dpkg --compare-versions "$v" gt "$fallback"; then fallback=$v; fi
        fi
    done
    echo "${exact:-$fallback}"
}
