# shellcheck shell=bash
# The Debian archive as set-up and the fresh-machine test see it: the mirror this machine's apt sources name, and
# source versions as dpkg orders them. Sourced by scripts/setup, tests/fresh/fresh_machine and the shell tests.

# mirror_from_system <release>: the mirrors this machine's apt sources name for that Debian release, the first first.
mirror_from_system() {
    local release=$1 f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: the first URI of each one whose Suites hold the release itself.
        awk -v release="$release" 'BEGIN { RS = ""; FS = "\n" }
             {
                 uri = ""; hit = 0
                 for (i = 1; i <= NF; i++) {
                     n = split($i, w, /[ \t]+/)
                     if (w[1] == "URIs:") uri = w[2]
                     if (w[1] == "Suites:") for (j = 2; j <= n; j++) if (w[j] == release) hit = 1
                 }
                 if (hit && uri != "") print uri
             }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -E -n "s/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?([^[:space:]]+)[[:space:]]+${release}[[:space:]].*/\2/p" "$f"
    done
}

# host_codename: the codename of the Debian release this machine runs ("bookworm"); nothing where it says none or
# has no /etc/os-release, and a success either way: its callers run under set -e.
host_codename() {
    (
        # shellcheck source=/dev/null
        . /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}"
    ) || true
}

# host_mirror: the mirror this machine's apt sources name first for its own release; nothing where they name none.
host_mirror() {
    mirror_from_system "$(host_codename)" | sed -n 1p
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

# debian_build_flag <CFLAGS|CPPFLAGS|CXXFLAGS|LDFLAGS>: the flags Debian builds its own packages with (dpkg-buildflags,
# from dpkg-dev), with every hardening feature and without those that name the folder built in, so that what is built
# does not depend on where.
# The flags of a plain release build, whatever the caller's packaging environment says: dpkg-buildflags reads
# DEB_BUILD_OPTIONS (noopt would build at -O0), DEB_<FLAG>_APPEND and its kind, and the user's
# ~/.config/dpkg/buildflags.conf, none of which it is given.
debian_build_flag() {
    env -i PATH="$PATH" HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent \
        DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath" dpkg-buildflags --get "$1"
}
