# shellcheck shell=bash
# shellcheck disable=SC2154  # the facts and set-up's settings (root, deps, logs, ...), set by scripts/setup
# Set-up's private apt configuration (sourced by scripts/setup).
# Source packages and the project's CUDA come through an apt configuration of our own (sources list, state and
# cache under .deps/apt), so the system's sources stay as they are. Its mirror is the one the system already uses
# for its own release (mirror_from_system, scripts/lib/debian.sh).
release_supported() {
    local r
    for r in "${supported[@]}"; do [ "$r" = "$host_release" ] && return 0; done
    return 1
}

private_apt_ready=
private_apt() {
    [ -z "$private_apt_ready" ] || return 0
    if ! release_supported; then
        fail "$1" "this is Debian '${host_release:-unknown}'; fetching from $raylib_suite and $project_cuda_suite was made for ${supported[*]}"
    fi
    local mirror apt_dir keyring
    mirror=$(host_mirror)
    [ -n "$mirror" ] || fail "$1" "no $host_release entry in /etc/apt's sources to take the mirror from"
    apt_dir="$deps/apt"
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    touch "$apt_dir/state/status"
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror $raylib_suite main
deb-src [signed-by=$keyring] $mirror $glfw_suite main
deb [arch=amd64 signed-by=$keyring] $mirror $project_cuda_suite non-free
EOF
    # As root, apt fetches as the user _apt, who may not write into this checkout's .deps/apt and then falls back to
    # root with a warning; fetch as root from the start. What is fetched is checked against the signed index either
    # way.
    cat >"$apt_dir/apt.conf" <<EOF
Dir::State "$apt_dir/state";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
APT::Sandbox::User "root";
EOF
    export APT_CONFIG="$apt_dir/apt.conf"
    step "update the private package lists" apt-get update
    private_apt_ready=1
}

# apt-get source and download write into the current folder.
fetch_source() { (cd "$1" && apt-get source "$2"); }
download_package() { (cd "$1" && apt-get download "$2"); }

source_versions_offered() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -uV | tr '\n' ' '; }
binary_versions_offered() { apt-cache madison "$1" | awk '{ print $3 }' | tr '\n' ' '; }

# Stops by name when the archive no longer offers a pinned version, saying what it offers instead.
require_offered() {
    local package=$1 version=$2 offered=$3
    [[ " $offered " == *" $version "* ]] ||
        fail "find $package $version" "the archive offers ${offered:-nothing }instead"
}
