# shellcheck shell=bash
# shellcheck disable=SC2154  # root, set by the sourcing script
# What the fresh-machine tests share (tests/fresh/fresh_machine, tests/fresh/fresh_package): a minimal Debian made by mmdebstrap,
# a command run in it, and the outer run that keeps every mount and process of theirs in a namespace of its own.
# The sourcing script sets root (the project) and defines say.

# shellcheck source=scripts/lib/project_env.sh
. "$root/scripts/lib/project_env.sh"

# The title the tests look for, the project's fact (project.env); empty where it cannot be read.
fresh_window_title() {
    (project_env_read "$root" && printf '%s\n' "$window_title")
}

# fresh_make_machine <release> <machine> <mirror> <bound in seconds> [<mmdebstrap option>...]: a minimal root file
# system (mmdebstrap's apt variant), with this network's apt settings and CA certificates carried in.
fresh_make_machine() {
    local release=$1 machine=$2 mirror=$3 bound=$4 start=$SECONDS status=0
    shift 4
    say "making a minimal Debian $release in $machine, from $mirror"
    # shellcheck disable=SC2016  # the hooks are shell of mmdebstrap's, given the root file system as $1
    timeout --kill-after=30 "$bound" mmdebstrap --quiet --variant=apt "$@" \
        --customize-hook='for f in /etc/apt/apt.conf.d/99*; do [ ! -e "$f" ] || cp "$f" "$1/etc/apt/apt.conf.d/"; done' \
        --customize-hook='mkdir -p "$1/usr/local/share/ca-certificates"' \
        --customize-hook='for f in /usr/local/share/ca-certificates/*.crt; do [ ! -e "$f" ] || cp "$f" "$1/usr/local/share/ca-certificates/"; done' \
        --customize-hook='[ ! -x "$1/usr/sbin/update-ca-certificates" ] || chroot "$1" update-ca-certificates >/dev/null' \
        "$release" "$machine" "$mirror" || status=$?
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        say "mmdebstrap did not finish within $bound s; stopped"
        return 1
    fi
    [ "$status" -eq 0 ] || { say "mmdebstrap failed (status $status)"; return 1; }
    say "made in $((SECONDS - start)) s"
}

# fresh_add_user <machine> <name>: an ordinary user of the machine, uid and gid fresh_uid (1000), with a home in
# /home. Through sudo, without a password, it may run only what set-up runs as root, apt-get update and its
# noninteractive install: anything else set-up asked sudo for would fail, so that all it writes outside the user's
# own files is apt's.
fresh_uid=1000
fresh_add_user() {
    local machine=$1 name=$2
    printf '%s:x:%s:%s:%s:/home/%s:/bin/bash\n' "$name" "$fresh_uid" "$fresh_uid" "$name" "$name" >>"$machine/etc/passwd"
    printf '%s:x:%s:\n' "$name" "$fresh_uid" >>"$machine/etc/group"
    # No password, as for root in a minimal machine ("!" would lock the account, which sudo refuses).
    [ ! -f "$machine/etc/shadow" ] || printf '%s:*:20000:0:99999:7:::\n' "$name" >>"$machine/etc/shadow"
    mkdir -p "$machine/home/$name"
    chown "$fresh_uid:$fresh_uid" "$machine/home/$name"
    if [ -d "$machine/etc/sudoers.d" ]; then
        # sudo looks its host's name up, as an installed Debian's /etc/hosts has it.
        [ -e "$machine/etc/hosts" ] ||
            printf '127.0.0.1 localhost\n127.0.1.1 %s\n' "$(cat "$machine/etc/hostname" 2>/dev/null || hostname)" \
                >"$machine/etc/hosts"
        printf '%s ALL=(root) NOPASSWD: %s, %s\n' "$name" /usr/bin/apt-get\ update \
            '/usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends *' \
            >"$machine/etc/sudoers.d/$name"
        chmod 0440 "$machine/etc/sudoers.d/$name"
    fi
}

# fresh_write_in_machine <file> [<user>]: writes the program that runs a command in the machine,
#   <file> <machine> <display, or ""> <folder> <command>...
# as root, or as the user fresh_add_user made, in that folder, with no standard input, in a mount namespace of its
# own inside the caller's, whose root is the machine. Of the host's display it gets only the socket of the display given (":<number>"), and
# DISPLAY only then.
fresh_write_in_machine() {
    {
        echo '#!/usr/bin/env bash'
        printf 'user=%q\n' "${2:-}"
        cat <<'EOF'
set -euo pipefail
# A mount namespace of its own first: what it mounts, and the machine made its root, are for it alone, never for the
# caller (pivot_root changes the root of every process of the namespace it is made in).
if [ "${1:-}" != --own-namespace ]; then
    exec unshare --mount --propagation private "$0" --own-namespace "$@"
fi
machine=$2 display=$3 folder=$4
shift 4
# The machine's root a mount point of its own, as a root file system is: otherwise a mount namespace made inside it
# cannot set its propagation ("unshare: cannot change root filesystem propagation").
mount --bind "$machine" "$machine"
mount -t proc proc "$machine/proc"
mount --rbind /dev "$machine/dev"
mount -t sysfs sys "$machine/sys"
if [ -n "$display" ]; then
    [[ $display =~ ^:[0-9]+$ ]] || { echo "in_machine: a display is :<number>, not '$display'" >&2; exit 2; }
    socket=/tmp/.X11-unix/X${display#:}
    # The folder as a system has it, open to every user's X server; the socket's stand-in on a tmpfs of this
    # namespace, so that it goes with it.
    mkdir -p "$machine/tmp/.X11-unix"
    chmod 1777 "$machine/tmp/.X11-unix"
    mount -t tmpfs -o mode=1777 x11 "$machine/tmp/.X11-unix"
    touch "$machine$socket"
    mount --bind "$socket" "$machine$socket"
fi
cp /etc/resolv.conf "$machine/etc/resolv.conf" 2>/dev/null || true
home=/root as_user=()
if [ -n "$user" ]; then
    home=/home/$user
    uid=$(awk -F: -v name="$user" '$1 == name { print $3 }' "$machine/etc/passwd")
    as_user=(/usr/bin/setpriv --reuid="$uid" --regid="$uid" --clear-groups)
fi
# Of the caller's environment only the raylib release's address, where the caller names one (fresh_serve_release).
command=("${as_user[@]}" /usr/bin/env -i HOME="$home" ${user:+USER=$user LOGNAME=$user} TERM=dumb
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${display:+DISPLAY=$display}
    ${PIXELWELL_RAYLIB_SOURCE:+PIXELWELL_RAYLIB_SOURCE=$PIXELWELL_RAYLIB_SOURCE}
    /bin/bash -c 'cd "$1" && shift && exec "$@"' - "$folder" "$@")
# The machine made this namespace's root with pivot_root, the host's root detached, as a booted machine's is: in a
# chroot the kernel lets no ordinary user make a user namespace, which the package build takes. Done from the host's
# python, which needs nothing of the machine's; the command is then the machine's own.
exec python3 -c 'import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
os.chdir(sys.argv[1])
if libc.syscall(155, b".", b".") != 0 or libc.umount2(b".", 2) != 0:
    sys.exit("in_machine: cannot make the machine the root: " + os.strerror(ctypes.get_errno()))
os.chdir("/")
os.execv(sys.argv[2], sys.argv[2:])' "$machine" "${command[@]}" </dev/null
EOF
    } >"$1"
    chmod +x "$1"
}

# Of FRESH_LIMIT, the seconds kept back for the ending (the namespace killed, the folder removed), and the least a phase
# is given: a bound that leaves less is refused, never handed to timeout as zero or less.
fresh_kept_back=60
fresh_phase_minimum=60

# Each phase in a mount and PID namespace of its own, so that what it mounted and started goes with it.
fresh_isolated=(unshare --mount --propagation private --pid --fork --kill-child)

# fresh_outside <name> <limit in seconds> <program> <argument>...: the outer run. Makes the work folder, and runs
# "<program> --inside <work folder> <seconds left> <argument>..." in a mount and PID namespace of its own, which ends
# when the limit is up. However this ends (TERM from CI's limit, Ctrl-C, a bound, a failure), the namespace is killed
# and waited for first; its mounts were never seen here, and the folder goes only where nothing is mounted under it,
# without crossing into another file system. Returns the program's status; a limit that is no number of seconds (from
# FRESH_LIMIT) is refused before anything is made.
fresh_outside() {
    local name=$1 limit=$2 program=$3 status=0
    shift 3
    [[ $limit =~ ^[1-9][0-9]*$ ]] || { say "FRESH_LIMIT is a number of seconds, not '$limit'"; return 1; }
    if [ "$limit" -lt $((fresh_kept_back + fresh_phase_minimum)) ]; then
        say "FRESH_LIMIT=$limit leaves no time for a phase: it keeps $fresh_kept_back s for the ending and gives a" \
            "phase $fresh_phase_minimum s at the least, so it is $((fresh_kept_back + fresh_phase_minimum)) s or more"
        return 1
    fi
    fresh_work=$(mktemp -d "${TMPDIR:-/var/tmp}/pixelwell-$name-XXXXXX")
    fresh_namespace=""
    trap fresh_finish EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    timeout --signal=KILL "$limit" unshare --mount --propagation private --pid --fork --kill-child \
        "$program" --inside "$fresh_work" "$((limit - fresh_kept_back))" "$@" &
    fresh_namespace=$!
    wait "$fresh_namespace" || status=$?
    fresh_namespace=""
    if [ "$status" -eq 137 ] && [ "$SECONDS" -ge "$limit" ]; then
        say "stopped after $limit s (FRESH_LIMIT)"
    fi
    return "$status"
}

# shellcheck disable=SC2317  # run by the EXIT trap
fresh_finish() {
    if [ -n "$fresh_namespace" ]; then
        # The unshare that timeout started: killed, it takes the namespace with it (--kill-child).
        pkill -KILL -P "$fresh_namespace" -x unshare 2>/dev/null || true
        wait "$fresh_namespace" 2>/dev/null || true
    fi
    # An X server of a window phase that was killed may leave a lock behind (its socket went with the phase's own
    # /tmp/.X11-unix): cleared where no server answers on the number any more, on a socket here or on the abstract
    # one every X server of this network listens on too, so that one that has taken the number since keeps its own.
    local number
    while read -r number; do
        [[ $number =~ ^[0-9]+$ ]] || continue
        [ -e "/tmp/.X$number-lock" ] || [ -S "/tmp/.X11-unix/X$number" ] || continue
        if ! python3 -c 'import socket, sys
for address in (sys.argv[1], "\0" + sys.argv[1]):
    try:
        socket.socket(socket.AF_UNIX).connect(address)
        sys.exit(0)
    except OSError:
        pass
sys.exit(1)' "/tmp/.X11-unix/X$number" 2>/dev/null; then
            rm -f "/tmp/.X11-unix/X$number" "/tmp/.X$number-lock"
        fi
    done < <(cat "$fresh_work/x-servers" 2>/dev/null)
    if findmnt -rn -o TARGET | awk -v work="$fresh_work" 'index($0, work) == 1 { found = 1 } END { exit !found }'; then
        say "something is still mounted under $fresh_work; it is left in place"
        return
    fi
    rm -rf --one-file-system "$fresh_work"
}

# fresh_received: the bytes this network namespace has received so far, over every interface but loopback; what a
# phase fetched is the difference (the host's own traffic meanwhile included, which is small beside it).
fresh_received() {
    awk -F'[: ]+' 'NR > 2 && $2 != "lo" { sum += $3 } END { printf "%.0f\n", sum }' /proc/net/dev
}

# fresh_megabytes_since <bytes, as fresh_received gave them>: the megabytes received since.
fresh_megabytes_since() { echo $((($(fresh_received) - $1) / 1000000)); }

# fresh_indent [<label>]: standard input to standard error, each line indented, and labelled where a label is given.
fresh_indent() { sed "s/^/  ${1:+$1: }/" >&2; }

# fresh_deadline <seconds left>: starts the clock of the run inside; fresh_bounded <most seconds> then gives that, or
# what is left of the run, whichever is less.
fresh_deadline() { fresh_ends=$((SECONDS + $1)); }
fresh_bounded() {
    local most=$1 rest=$((fresh_ends - SECONDS))
    if [ "$rest" -lt "$fresh_phase_minimum" ]; then
        say "only $rest s of FRESH_LIMIT left, less than the $fresh_phase_minimum s a phase is given at the least"
        return 1
    fi
    echo $((rest < most ? rest : most))
}

# fresh_serve_release <work>: where this host has raylib 4.5's release files (the facts' raylib45_test_archive, beside
# the project), serves them on 127.0.0.1 under the release's own file name, standing in for the release's address on
# a network with no route to it, and exports PIXELWELL_RAYLIB_SOURCE, which in_machine hands on. Where it has none,
# the machine fetches from the release's address itself. The server is a process of the caller's PID namespace, and
# goes with it.
fresh_serve_release() {
    local work=$1 archive port _
    archive=$raylib45_test_archive_path
    [ -f "$archive" ] || return 0
    mkdir -p "$work/release"
    cp "$archive" "$work/release/${raylib45_url##*/}"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    (cd "$work/release" && exec python3 -m http.server --bind 127.0.0.1 "$port") >"$work/release.log" 2>&1 &
    export PIXELWELL_RAYLIB_SOURCE="http://127.0.0.1:$port/${raylib45_url##*/}"
    for _ in $(seq 100); do
        curl -fsS -o /dev/null -I "$PIXELWELL_RAYLIB_SOURCE" 2>/dev/null && return 0
        sleep 0.1
    done
    say "the local server of raylib 4.5's release did not start:"
    fresh_indent server <"$work/release.log"
    return 1
}

# fresh_checks <close_window program>: what the outer run needs before it starts.
fresh_checks() {
    [ "$(id -u)" -eq 0 ] || { say "needs root (mmdebstrap, chroot, mounts)"; return 1; }
    command -v mmdebstrap >/dev/null || { say "needs mmdebstrap (apt-get install mmdebstrap)"; return 1; }
    [ -x "$1" ] || {
        say "no close_window program at $1: build it with 'cmake --build build --target close_window'" \
            "(or give the one of another tree)"
        return 1
    }
}

# fresh_mirror: the mirror this machine's own sources name for its release, as set-up takes it; it serves every
# release.
fresh_mirror() {
    local mirror
    # shellcheck source=scripts/lib/debian.sh
    . "$root/scripts/lib/debian.sh"
    mirror=$(host_mirror)
    [ -n "$mirror" ] || { say "no Debian mirror in /etc/apt's sources"; return 1; }
    echo "$mirror"
}

# fresh_window_phase <work> <machine> <bound> <title> <close_window> <log> <folder> <command>...: the command run in
# the machine against a private X server until its window of that title comes and is asked to close; it must then end
# with status 0. Returns its status, 1 where no window came.
fresh_window_phase() {
    local work=$1 machine=$2 bound=$3 title=$4 close_window=$5 log=$6 folder=$7 status=0
    shift 7
    local quoted
    printf -v quoted '%q ' "$@"
    cat >"$work/window_phase" <<EOF
#!/usr/bin/env bash
set -uo pipefail
start=\$SECONDS
# The X server's number, for fresh_finish to clear what it leaves where it is killed.
echo "\${DISPLAY#:}" >>"$work/x-servers"
"$work/in_machine" "$machine" "\$DISPLAY" "$folder" $quoted >"$log" 2>&1 &
run=\$!
# Until the window comes and is asked to close, or the command ends without one, or the time is up.
closed=0
while [ "\$closed" = 0 ] && kill -0 "\$run" 2>/dev/null && [ \$((SECONDS - start)) -lt "$bound" ]; do
    "$close_window" "$title" 2 >/dev/null 2>&1 && closed=1
done
if [ "\$closed" = 0 ]; then
    if kill -0 "\$run" 2>/dev/null; then
        echo "fresh: no window within $bound s; stopped"
    else
        echo "fresh: the command ended after \$((SECONDS - start)) s without a window"
    fi
    kill -KILL "\$run" 2>/dev/null
    wait "\$run"
    exit 1
fi
echo "fresh: the first window came after \$((SECONDS - start)) s, and was asked to close"
status=0
wait "\$run" || status=\$?
echo "fresh: the command ended with status \$status"
exit "\$status"
EOF
    chmod +x "$work/window_phase"
    # A window that was asked to close ends in moments; the bound beyond the phase's own is for that. with_xvfb's
    # scratch folder is one of the work folder's, which goes however the run ends. Its X server's socket is in a
    # /tmp/.X11-unix of the phase's own, which no other program on the machine sees or clears; the display's number is
    # still taken by the lock in the machine's /tmp, so that it is no other server's.
    mkdir -p "$work/xvfb" /tmp/.X11-unix
    # shellcheck disable=SC2016  # expanded by the inner shell
    timeout --signal=KILL $((bound + 60)) unshare --mount --propagation private bash -c \
        'mount -t tmpfs -o mode=1777 fresh-x11 /tmp/.X11-unix && exec "$@"' - \
        env -u DISPLAY -u XAUTHORITY TMPDIR="$work/xvfb" "$root/scripts/libexec/with_xvfb" \
        "${fresh_isolated[@]}" "$work/window_phase" || status=$?
    if [ "$status" -eq 137 ]; then
        say "the window phase did not end within $((bound + 60)) s; stopped"
    fi
    return "$status"
}
