# shellcheck shell=bash
# shellcheck disable=SC2154  # logs, set by scripts/setup
# How set-up runs its steps, sourced by scripts/setup: each step a command or function with its output in a log
# (logs, the folder, set by the caller), a failure that stops the script and names the step, and a ticker on a
# terminal. Root through sudo is in scripts/lib/as_root.sh, the prefixes of .deps/ in scripts/lib/prefixes.sh.

say() { printf 'setup: %s\n' "$*" >&2; }

# shellcheck source=scripts/lib/process_tree.sh
. "$(dirname "${BASH_SOURCE[0]}")/process_tree.sh"

# stop_setup <status> <signal>: what set-up's trap runs on TERM, INT and HUP: the running step's tree stopped
# (run_stoppable, scripts/lib/process_tree.sh), a line that says it was stopped (a step cut short by Ctrl-C would
# otherwise read as its own failure: "Method http has died unexpectedly"), then the exit, which clears what was
# staged.
# The trap runs where the signal found set-up, inside a step's redirection to its log too: its line goes to set-up's
# own standard error, kept here.
current_step=""
exec {setup_stderr}>&2
stop_setup() {
    local during=""
    stop_ticker
    stop_running
    [ -z "$current_step" ] || during=" during the step '$current_step'"
    say "stopped by SIG$2$during; what it staged is removed" 2>&"$setup_stderr"
    exit "$1"
}

# remove_tree <path>...: removes them whatever the modes inside (a folder of mode 000 that an archive held, say), as
# long as they are set-up's own.
remove_tree() {
    chmod -R -f u+rwX -- "$@" 2>/dev/null || true
    rm -rf -- "$@"
}

# Runs one step, a command or a function, with its output in a log; a failure stops the script and names the step.
# The step runs in a subshell of its own with -e in force: in an if or after ||, bash would ignore -e inside a
# function, and a failed command in the middle of a step would go unnoticed. On a terminal, a line shows that a long
# step is moving (its time so far, and with --watch <folder>, what the folder holds so far, a download's bytes); in a
# log or CI each step stays one line.
step_ticker=
step() {
    local watch=""
    if [ "$1" = --watch ]; then
        watch=$2
        shift 2
    fi
    local name=$1 status
    shift
    local log="$logs/${name// /-}.log"
    say "$name"
    if [ -t 2 ]; then
        tick "$name" "$watch" &
        step_ticker=$!
    fi
    # Not after || or in an if: there bash would ignore the -e of the step's own subshell.
    current_step=$name
    set +e
    run_stoppable step_body "$@" >"$log" 2>&1
    status=$?
    set -e
    current_step=""
    stop_ticker
    if [ "$status" -ne 0 ]; then
        say "step '$name' failed; its output is in $log:"
        tail -n 25 "$log" >&2
        exit 1
    fi
}

# The step itself, in a subshell of its own with -e in force.
step_body() {
    (
        set -e
        "$@"
    )
}

tick() {
    local name=$1 watch=$2 start=$SECONDS held printed=""
    trap '[ -z "$printed" ] || printf "\n" >&2; exit 0' TERM
    while :; do
        sleep 1 &
        wait $!
        held=""
        [ -z "$watch" ] || held=", $(($(du -sb "$watch" 2>/dev/null | cut -f 1) / 1000000)) MB so far"
        printf '\r%s' "$(progress_line "$(terminal_width)" "$name" ": $((SECONDS - start)) s$held ")" >&2
        printed=1
    done
}

# The terminal's width in columns (standard error's, read each tick: the window may be resized), 80 where it cannot
# be told.
terminal_width() {
    local size
    size=$(stty size <&2 2>/dev/null) || size=""
    size=${size#* }
    [[ $size =~ ^[1-9][0-9]*$ ]] || size=80
    echo "$size"
}

# progress_line <width> <name> <tail>: "setup: <name><tail>" in fewer columns than the width, the name cut short
# (ending "...") where it must be: a line that wrapped could no longer be rewritten by a carriage return.
progress_line() {
    local width=$1 name=$2 tail=$3 head="setup: "
    local room=$((width - 1 - ${#head} - ${#tail}))
    if [ "${#name}" -gt "$room" ]; then
        if [ "$room" -gt 3 ]; then
            name="${name:0:room-3}..."
        else
            name=""
        fi
    fi
    local line="$head$name$tail"
    printf '%s' "${line:0:width-1}"
}

stop_ticker() {
    [ -n "$step_ticker" ] || return 0
    kill "$step_ticker" 2>/dev/null || true
    wait "$step_ticker" 2>/dev/null || true
    step_ticker=
}

fail() {
    say "step '$1' failed: $2"
    exit 1
}

# plain_scratch <what>: sets plain_scratch_folder to a new folder of its own whose path holds only letters, digits and
# "/._-" (in TMPDIR where its path is such, which set-up has checked it can write to, else /tmp; mktemp's, which follows
# no link planted there), for a build that cannot take any other path; set-up removes it as it ends, however it ends
# (cleanup).
plain_scratch_folders=()
plain_scratch() {
    local base=${TMPDIR:-/tmp}
    [[ $base =~ ^/[A-Za-z0-9/._-]*$ ]] || base=/tmp
    plain_scratch_folder=$(mktemp -d "$base/pixelwell-$1.XXXXXX") || fail "$1" "no scratch folder could be made in $base"
    plain_scratch_folders+=("$plain_scratch_folder")
}

# space_left <folder>: where the disk holding it is all but full (less than 64 MB free), a phrase that says so, to
# follow a failure's reason; else nothing.
space_left() {
    local free
    free=$(df -P -k -- "$1" 2>/dev/null | awk 'NR == 2 { print $4 }') || free=""
    [[ $free =~ ^[0-9]+$ ]] && [ "$free" -lt 65536 ] || return 0
    printf '; the disk that holds %s is full (%s kB free)' "$1" "$free"
}
