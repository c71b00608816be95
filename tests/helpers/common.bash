# shellcheck shell=bash
# shellcheck disable=SC2154  # the values, set by load_values
# What the bats tests share: the values CMake gives them, a skip where something they need is missing, and the
# device-code helpers of the two checks of what the CUDA compiler made.

# The values of this build tree that the test file needs, as CMake wrote them: one NAME='value' a line
# (pixelwell_add_bats, tests/helpers/bats.cmake). Read, not sourced, so that nothing in it runs.
load_values() {
    local line name value
    [ -n "${PIXELWELL_TEST_VALUES:-}" ] || {
        echo "PIXELWELL_TEST_VALUES is not set: run through ctest" >&2
        return 1
    }
    while IFS= read -r line || [ -n "$line" ]; do
        name=${line%%=*} value=${line#*=}
        value=${value#\'} value=${value%\'}
        printf -v "$name" '%s' "$value"
    done <"$PIXELWELL_TEST_VALUES"
    # And the project's facts (project.env) of the tree this file is in, which every case may read.
    local project
    project=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    # shellcheck source=scripts/lib/project_env.sh
    . "$project/scripts/lib/project_env.sh"
    project_env_read "$project"
}

# unavailable <what is missing>: skips the case. scripts/test sets PIXELWELL_REQUIRE_TOOLS=1, since its set-up
# installs and builds everything the tests need: there a missing piece is a failure, not a skip.
unavailable() {
    if [ "${PIXELWELL_REQUIRE_TOOLS:-0}" = 1 ]; then
        echo "FAILED: $1 (scripts/setup provides it; PIXELWELL_REQUIRE_TOOLS=1)" >&2
        return 1
    fi
    skip "$1"
}

# copy_source <folder>: the source (the value src) as a checkout holds it, without .deps/, the build trees or .git.
copy_source() {
    mkdir -p "$1"
    tar -C "$src" --exclude=./.deps --exclude='./build*' --exclude=./.git -cf - . | tar -C "$1" -xf -
}

# need_mount_namespace <what for>: unshare and mount, for a case that mounts in a namespace of its own; sets
# mount_namespace, the command that makes one: as root, a mount namespace; as an ordinary user, inside a user namespace
# of its own, as root there (unshare -r), where the machine allows those; a skip where neither can be made.
need_mount_namespace() {
    command -v unshare >/dev/null || unavailable "no unshare (util-linux)"
    command -v mount >/dev/null || unavailable "no mount (the mount package)"
    mount_namespace=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || mount_namespace=(unshare --user --map-root-user --mount --propagation private)
    # Tried, not assumed: in a chroot whose root is no mount point, the propagation cannot be set, and a chroot or a
    # machine that forbids them makes no user namespace.
    local why
    why=$("${mount_namespace[@]}" true 2>&1) || skip "a mount namespace cannot be made here, for $1: $why"
}

# package_tools_stood_in <folder> <log>: stand-ins in that folder, to put first on PATH, for the host's package tools,
# so that a run of set-up can neither install, remove nor configure anything of the host's: a dpkg-query that reports
# every package installed, and an apt-get, apt and sudo that log their call and fail. package_tools_not_called <log>
# then fails, naming each call, where any of them was called.
package_tools_stood_in() {
    local tool
    mkdir -p "$1"
    : >"$2"
    printf '#!/bin/sh\nprintf "install ok installed"\n' >"$1/dpkg-query"
    for tool in apt-get apt sudo; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$tool" "$2" >"$1/$tool"
    done
    chmod +x "$1"/dpkg-query "$1"/apt-get "$1"/apt "$1"/sudo
}

package_tools_not_called() {
    [ ! -s "$1" ] || {
        echo "a package tool of the host was called:" && cat "$1"
        return 1
    }
}

# free_port: a TCP port of 127.0.0.1 that nothing listens on.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# need_tool <name> <path>: the tool as configured, or a skip where it was not found.
need_tool() {
    if [ -z "$2" ] || ! command -v "$2" >/dev/null; then
        unavailable "$1 was not found when the build was configured"
    fi
}

# device_forms <architecture required> <CMAKE_CUDA_ARCHITECTURES as configured>: sets real_archs and virtual_archs,
# the architectures whose machine code and PTX the device code must hold. A tree left to its defaults must hold
# machine code and PTX for the architecture required, whatever the build made of its list; a tree configured by hand
# with another list is checked against that list, and says so. Under scripts/test (PIXELWELL_REQUIRE_DEVICE_FORMS=1),
# whose trees are all left to their defaults, the required forms are checked always.
device_forms() {
    local required=$1 configured=$2
    if [ "${PIXELWELL_REQUIRE_DEVICE_FORMS:-0}" = 1 ] || [ "$configured" = "$required" ]; then
        architectures "$required"
    else
        echo "NOTE: this tree was configured by hand for the architectures '$configured': its device code is" \
            "checked against them, not against the default forms (machine code and PTX for $required)"
        architectures "$configured"
    fi
}

# architectures <CMake architecture list>: sets real_archs and virtual_archs, the numbers whose machine code and PTX
# the device code is to hold. Skips the case where the list names no architecture in numbers (all, native).
architectures() {
    local entry entries
    real_archs=() virtual_archs=()
    IFS=';' read -r -a entries <<<"$1"
    for entry in "${entries[@]}"; do
        if [[ $entry =~ ^([0-9]+[a-z]?)(-real|-virtual)?$ ]]; then
            [ "${BASH_REMATCH[2]}" = -virtual ] || real_archs+=("${BASH_REMATCH[1]}")
            [ "${BASH_REMATCH[2]}" = -real ] || virtual_archs+=("${BASH_REMATCH[1]}")
        else
            skip "the architectures '$1' do not say which device code to expect"
        fi
    done
}

# extract_device_code <cuobjdump, a full path> <object or program> <folder>: every ELF and PTX of its fatbin, as
# files in the folder. Fails where cuobjdump does.
extract_device_code() {
    local cuobjdump=$1 file
    file=$(readlink -f "$2")
    (cd "$3" && "$cuobjdump" -xelf all "$file" >/dev/null && "$cuobjdump" -xptx all "$file" >/dev/null)
}

# device_code_of <object or program> <folder>: every ELF and PTX of its fatbin in the folder, with cuobjdump (the
# value cuobjdump, a skip where it was not found; resolved to a full path here), and real_archs and virtual_archs,
# the architectures they must be for (the values required_architecture and configured_architectures, commas).
device_code_of() {
    need_tool cuobjdump "$cuobjdump"
    cuobjdump=$(readlink -f "$(command -v "$cuobjdump")")
    device_forms "$required_architecture" "${configured_architectures//,/;}"
    extract_device_code "$cuobjdump" "$1" "$2"
}

# ptx_header_is <PTX file> <architecture> [<PTX ISA version>]: the PTX targets that architecture, with debug
# information, and is of that ISA version where one is given.
ptx_header_is() {
    local ptx=$1 arch=$2 version=${3:-}
    grep -E '^\.(version|target)' "$ptx"
    grep -q -x "\.target sm_$arch, debug" "$ptx" || {
        echo "sm_$arch: the PTX does not target sm_$arch with debug information"
        return 1
    }
    if [ -n "$version" ] && ! grep -q -x "\.version $version" "$ptx"; then
        echo "sm_$arch: the PTX is not of ISA version $version"
        return 1
    fi
}

# ptx_body <PTX file> <symbol>: a kernel's body, from its .entry line to the closing brace at the start of a line, less
# comments and line information.
ptx_body() {
    sed -n "/^\\.visible \\.entry $2(/,/^}\$/p" "$1" | grep -v -E '^[[:space:]]*(//|\.loc)' || true
}

# ptx_stores: the stores of a test_image body (standard input), as "<offset from the pixel's first byte>:<byte value>"
# in program order. The offsets are followed through the adds from the one widened 32-bit index to the addresses, the
# values through the 16-bit moves of immediates; anything it cannot follow shows as "?".
ptx_stores() {
    awk '
        function imm(t) { return t ~ /^-?[0-9]+$/ ? t + 0 : "" }
        { gsub(/[,;]/, " "); $0 = $0 }
        $1 == "ld.param.u64" && $3 ~ /_param_0\]$/ { base[$2] = 1 }
        $1 ~ /^cvta\.to\.global/ && ($3 in base) { base[$2] = 1 }
        $1 == "cvt.s64.s32" { off[$2] = 0; ++widened }
        $1 ~ /^(mov|cvt\.u16)\.[bsu]16$/ && imm($3) != "" { val[$2] = (imm($3) % 256 + 256) % 256 }
        $1 ~ /^add\.[su]64$/ {
            if (($3 in off) && imm($4) != "") off[$2] = off[$3] + imm($4)
            else if (($3 in base) && ($4 in off)) at[$2] = off[$4]
            else if (($4 in base) && ($3 in off)) at[$2] = off[$3]
        }
        $1 ~ /^st(\.global)?\.u8$/ {
            addr = $2; gsub(/[][]/, "", addr); k = 0
            if (split(addr, part, "+") == 2) { addr = part[1]; k = part[2] + 0 }
            where = (addr in at) ? at[addr] + k : "?"
            what = imm($3) != "" ? (imm($3) % 256 + 256) % 256 : (($3 in val) ? val[$3] : "?")
            printf "%s%s:%s", (n++ ? " " : ""), where, what
        }
        END { if (widened != 1) printf " (%d widened indices)", widened; print "" }
    '
}

# metainfo_passes <metainfo file>: appstreamcli validate finds no error and no warning in it, but one: AppStream 1.0
# (Debian 13) warns of a desktop application without a homepage, and pixelwell has no web home to name yet.
metainfo_passes() {
    local report findings
    report=$(appstreamcli validate --no-net "$1" 2>&1) || true
    echo "$report"
    findings=$(grep -E '^[EW]: ' <<<"$report" | grep -v -E '^W: [^ ]+ url-homepage-missing$' || true)
    [ -z "$findings" ]
}

# group_alive <pgid>, process_state <pid> and process_stat <pid>: the processes' own readers
# (scripts/lib/process_tree.sh).
# shellcheck source=scripts/lib/process_tree.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/process_tree.sh"
process_tree_lib="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib" && pwd)/process_tree.sh"

# untraced <command>...: runs it without bats's DEBUG trap, which runs before every command of the case's shell and
# makes a walk over all of /proc several times slower there.
untraced() {
    local debug status=0
    debug=$(trap -p DEBUG)
    trap - DEBUG
    "$@" || status=$?
    eval "${debug:-:}"
    return "$status"
}

# group_alive, the walk over /proc the cases take most, in a shell of its own, where no DEBUG trap runs.
group_alive() {
    bash -c '. "$1" && group_alive "$2"' - "$process_tree_lib" "$1"
}

# load_scaled <milliseconds>: a bound of time as the machine gives it: stretched by its load average per core, rounded
# up, where that is above 1 (a load of 40 on two cores makes 2 s 40 s, still short of what an unbounded wait takes).
load_scaled() {
    local load factor
    read -r load _ </proc/loadavg
    factor=$(awk -v load="$load" -v cores="$(nproc)" 'BEGIN { f = load / cores; print (f > 1) ? int(f + 0.999) : 1 }')
    echo $(($1 * factor))
}

# appears <file> [<seconds>]: waits until the file is there, 10 s at most (stretched by the machine's load,
# load_scaled); fails, saying so, where it never came.
appears() {
    for _ in $(seq "$(load_scaled $((${2:-10} * 10)))"); do
        [ ! -e "$1" ] || return 0
        sleep 0.1
    done
    echo "$1 never appeared"
    return 1
}

# ends_at_once <signal> <pid> <most milliseconds> [<log>]: sends the signal to that process alone, the leader of a
# process group of its own this case started (set -m), and waits for it, printing the log: it must end by then, with
# the status a shell gives for that signal, and leave nothing of its group running (what is left is killed).
ends_at_once() {
    local signal=$1 pid=$2 most=$3 log=${4:-} sent ended status=0 left
    sent=$(date +%s%N)
    kill "-$signal" "$pid"
    wait "$pid" || status=$?
    ended=$(date +%s%N)
    [ -z "$log" ] || cat "$log"
    echo "$signal: status $status, $(((ended - sent) / 1000000)) ms"
    left=$(group_alive "$pid")
    [ -z "$left" ] || {
        kill -KILL -- "-$pid" 2>/dev/null || true
        echo "left running: $left"
        return 1
    }
    [ "$status" -eq $((128 + $(kill -l "$signal"))) ]
    most=$(load_scaled "$most")
    [ $((ended - sent)) -le $((most * 1000000)) ] || { echo "not within $most ms"; false; }
}
