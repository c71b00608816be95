# shellcheck shell=bash
# shellcheck disable=SC2154  # logs, set by scripts/setup
# How set-up runs its steps, sourced by scripts/setup: each step a command or function with its output in a log
# (logs, the folder, set by the caller), a failure that stops the script and names the step, a ticker on a terminal,
# root through sudo, and the prefixes of .deps/ built by recipe.

say() { printf 'setup: %s\n' "$*" >&2; }

# shellcheck source=scripts/lib/process_tree.sh
. "$(dirname "${BASH_SOURCE[0]}")/process_tree.sh"

# stop_setup <status>: what set-up's trap runs on TERM, INT and HUP: the running step's tree stopped (run_stoppable,
# scripts/lib/process_tree.sh), then the exit, which clears what was staged.
stop_setup() {
    stop_ticker
    stop_running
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
    set +e
    run_stoppable step_body "$@" >"$log" 2>&1
    status=$?
    set -e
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

# Not as root, sudo is asked once, up front (root_ready), before any step line: a step's ticker would write over its
# password prompt. Every later sudo is -n and never prompts, while the credential lasts (sudo -n -v says so). Where
# sudo keeps none (timestamp_timeout=0, or a timestamp of each terminal process, common hardening), the step's ticker
# stops and sudo asks again, its prompt alone on its line; the step's own output still goes to its log.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif sudo -n -v 2>/dev/null; then
        sudo -n "$@"
    else
        stop_ticker
        sudo "$@"
    fi
}

root_ready() {
    [ "$(id -u)" -ne 0 ] || return 0
    command -v sudo >/dev/null || fail "$1" "it needs root: run scripts/setup as root, or install sudo"
    sudo -v || fail "$1" "it needs root, and sudo did not allow it"
}

# What a thing in .deps/ was built by: versions and options, kept in <prefix>/.recipe.
recipe_is() { [ -f "$1/.recipe" ] && [ "$(cat "$1/.recipe")" = "$2" ]; }

# build_prefix <what> <prefix> <recipe> <function>: every prefix in .deps/ is made this way. Unless the prefix was
# built by this very recipe, the function fills <prefix>.partial, given that and a scratch folder
# (<prefix>.work.partial); then the staged prefix is moved into place with its recipe, and the rename is what marks
# it done. Anything staged goes at exit, however the script ends.
build_prefix() {
    local what=$1 prefix=$2 recipe=$3 fill=$4
    if [ -e "$prefix" ] && recipe_is "$prefix" "$recipe"; then
        say "$what already in $prefix"
        return 0
    fi
    [ ! -e "$prefix" ] || say "$prefix was built by another recipe; building it again"
    local partial="$prefix.partial" work="$prefix.work.partial"
    remove_tree "$partial" "$work"
    mkdir -p "$partial" "$work"
    "$fill" "$partial" "$work"
    printf '%s\n' "$recipe" >"$partial/.recipe"
    remove_tree "$prefix"
    mv "$partial" "$prefix"
    remove_tree "$work"
    say "$what built into $prefix"
}

file_sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
