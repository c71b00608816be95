# shellcheck shell=bash
# A command's whole tree of processes, found and stopped, for a script that is told to stop (TERM, INT, HUP) while a
# command of its runs: bash runs a trap only once the foreground command has ended, so the scripts run a long command
# in the background and wait for it, and their trap stops the command's tree. Read from /proc, which every Linux
# has (procps, whose pkill would do it, is not on a minimal Debian). Sourced by scripts/lib/steps.sh and
# scripts/libexec/build_package.

# run_stoppable <command> [<argument>...]: runs it, a command or a function, in the background and waits for it, so that
# a signal reaches the script's trap at once, however long the command takes; the trap calls stop_running, which stops
# the command's whole tree. Standard input is the script's own, which a background command would otherwise not have.
running=
run_stoppable() {
    local status=0
    "$@" <&0 &
    running=$!
    wait "$running" || status=$?
    running=
    return "$status"
}

# stop_running: the running command's whole tree stopped, if one runs.
stop_running() {
    [ -z "$running" ] || stop_tree "$running"
    running=
}

# process_tree <pid>: the pid and those of all its descendants, one a line, parents first.
process_tree() {
    local stat rest pid ppid todo=("$1") next
    local -A children=()
    for stat in /proc/[0-9]*/stat; do
        read -r rest 2>/dev/null <"$stat" || continue
        pid=${stat#/proc/} pid=${pid%/stat}
        # After the command's name, in parentheses and of any characters: the state, then the parent's pid.
        read -r _ ppid _ <<<"${rest##*) }"
        children[$ppid]+=" $pid"
    done
    while [ ${#todo[@]} -gt 0 ]; do
        next=${todo[0]}
        todo=("${todo[@]:1}")
        echo "$next"
        # shellcheck disable=SC2206  # one pid a word
        todo+=(${children[$next]:-})
    done
}

# stop_tree <pid>: TERM to the process and all its descendants, found before any is signalled (a child whose parent
# ended first would be lost to PID 1); KILL to any still there two seconds later. Returns once all are gone. The tree
# is stopped first (STOP), and found again until it holds no process more: a stopped process starts no other, so no
# child forked while the tree was read is left out. TERM then reaches each as it is continued.
stop_tree() {
    local pids=() found=() pid _ new
    local -A stopped=()
    while :; do
        mapfile -t found < <(process_tree "$1")
        new=()
        for pid in "${found[@]}"; do [ -n "${stopped[$pid]:-}" ] || new+=("$pid"); done
        [ "${#new[@]}" -gt 0 ] || break
        kill -STOP "${new[@]}" 2>/dev/null || true
        for pid in "${new[@]}"; do stopped[$pid]=1 pids+=("$pid"); done
    done
    kill -TERM "${pids[@]}" 2>/dev/null || true
    kill -CONT "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 20); do
        for pid in "${pids[@]}"; do [ -e "/proc/$pid" ] && [ "$(process_state "$pid")" != Z ] && break; pid=""; done
        [ -n "$pid" ] || break
        sleep 0.1
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# process_state <pid>: its state letter (Z for one ended and not yet reaped), or nothing where there is no such process.
process_state() {
    local rest
    read -r rest 2>/dev/null <"/proc/$1/stat" || return 0
    rest=${rest##*) }
    echo "${rest%% *}"
}
