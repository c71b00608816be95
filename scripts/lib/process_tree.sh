# shellcheck shell=bash
# A command's whole tree of processes, found and stopped, for a script that is told to stop (TERM, INT, HUP) while a
# command of its runs: bash runs a trap only once the foreground command has ended, so the scripts run a long command
# in the background and wait for it, and their trap stops the command's tree. Read from /proc, which every Linux
# has (procps, whose pkill would do it, is not on a minimal Debian). Sourced by scripts/lib/steps.sh and
# scripts/libexec/build_package. Its readers of /proc (process_stat, process_state, group_alive, allowed_cores, the cores
# a process may use) serve the scripts and the tests alike.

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

# stop_on_signals: a TERM, INT or HUP to the script stops the running command's whole tree (stop_running) and ends the
# script with the status a shell gives for that signal (143, 130, 129); its EXIT trap, if it has one, runs then. With
# stop_grace set to some seconds, the command is handed a TERM alone first and has that long to end by its own traps (a
# fresh machine removes its folder, which takes longer than stop_tree's two seconds); what is left of its tree is
# stopped then. A TERM for an INT too: a command started in the background ignores INT.
stop_grace=0
stop_on_signals() {
    trap 'stop_running; exit 130' INT
    trap 'stop_running; exit 143' TERM
    trap 'stop_running; exit 129' HUP
}

# stop_running: the running command's whole tree stopped, if one runs; with a grace (stop_on_signals), a TERM handed to
# the command alone first, and then each process its tree held then, any still there.
stop_running() {
    local watched=() pid
    local -A started=()
    if [ -n "$running" ] && [ "$stop_grace" -gt 0 ]; then
        mapfile -t watched < <(process_tree "$running")
        for pid in "${watched[@]}"; do
            ! process_stat "$pid" || started[$pid]=$stat_start
        done
        kill -TERM "$running" 2>/dev/null || true
        for _ in $(seq $((stop_grace * 10))); do
            if ! process_stat "$running" || [ "$stat_state" = Z ]; then break; fi
            sleep 0.1
        done
        for pid in "${watched[@]}"; do
            if [ "$pid" = "$running" ] || ! process_stat "$pid" || [ "$stat_start" != "${started[$pid]:-}" ]; then
                continue
            fi
            stop_tree "$pid"
        done
    fi
    [ -z "$running" ] || stop_tree "$running"
    running=
}

# process_stat <pid>: reads /proc/<pid>/stat, the one reader of it here; sets stat_state (its state letter, Z for one
# ended and not yet reaped), stat_ppid, stat_group (its process group) and stat_start (when it started, in clock
# ticks since boot: with the pid, which the kernel may give to another process later, it names one process). Returns 1,
# all of them empty, where there is no such process.
process_stat() {
    local rest fields
    stat_state="" stat_ppid="" stat_group="" stat_start=""
    read -r rest 2>/dev/null <"/proc/$1/stat" || return 1
    # After the command's name, in parentheses and of any characters: the state, the parent, the group, ... and the
    # start time, the 22nd field of the line (the 20th after the name).
    read -r -a fields <<<"${rest##*) }"
    stat_state=${fields[0]} stat_ppid=${fields[1]} stat_group=${fields[2]} stat_start=${fields[19]}
}

# process_tree <pid>...: each pid and those of all its descendants, one a line, parents first; /proc read once.
process_tree() {
    local stat pid todo=("$@") next
    local -A children=()
    for stat in /proc/[0-9]*/stat; do
        pid=${stat#/proc/} pid=${pid%/stat}
        process_stat "$pid" || continue
        children[$stat_ppid]+=" $pid"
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
# child forked while the tree was read is left out. TERM then reaches each as it is continued. While they end, what
# they start as they end (a trap that runs a command) is found too, and waited for or killed with them. Each process
# is named by its pid and start time, so that no signal goes to a pid another process has taken since.
stop_tree() {
    local pids=() found=() pid _ new live
    local -A started=()
    # /proc names the processes of the PID namespace it was mounted in: where that is not this one's (a namespace
    # made without a /proc of its own), its pids are other processes, and only the one process is signalled.
    if ! [ /proc/self -ef "/proc/$BASHPID" ]; then
        kill -TERM "$1" 2>/dev/null || true
        for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
        return 0
    fi
    # Found, stopped, and found again until nothing is new.
    while :; do
        mapfile -t found < <(process_tree "$1")
        new=()
        for pid in "${found[@]}"; do
            if [ -n "${started[$pid]:-}" ] || ! process_stat "$pid" || [ "$stat_state" = Z ]; then continue; fi
            started[$pid]=$stat_start
            new+=("$pid")
        done
        [ "${#new[@]}" -gt 0 ] || break
        kill -STOP "${new[@]}" 2>/dev/null || true
        pids+=("${new[@]}")
    done
    kill -TERM "${pids[@]}" 2>/dev/null || true
    kill -CONT "${pids[@]}" 2>/dev/null || true
    for _ in $(seq 20); do
        stop_tree_live "$1"
        [ ${#live[@]} -gt 0 ] || break
        sleep 0.1
    done
    stop_tree_live "$1"
    [ ${#live[@]} -eq 0 ] || kill -KILL "${live[@]}" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# stop_tree_live <pid>, within stop_tree: sets live, the processes of started (pid and start time) still running, and
# adds to started what they have started since.
stop_tree_live() {
    local pid child
    live=()
    for pid in "${!started[@]}"; do
        if ! process_stat "$pid" || [ "$stat_start" != "${started[$pid]}" ] || [ "$stat_state" = Z ]; then continue; fi
        live+=("$pid")
    done
    [ ${#live[@]} -gt 0 ] || return 0
    for child in $(process_tree "${live[@]}"); do
        if [ -n "${started[$child]:-}" ] || ! process_stat "$child" || [ "$stat_state" = Z ]; then continue; fi
        started[$child]=$stat_start
        live+=("$child")
    done
}

# process_state <pid>: its state letter (Z for one ended and not yet reaped), or nothing where there is no such process.
process_state() {
    process_stat "$1" || return 0
    echo "$stat_state"
}

# group_alive <pgid>: the processes of that group still running (not ended and waiting to be reaped), one a line.
group_alive() {
    local stat pid
    for stat in /proc/[0-9]*/stat; do
        pid=${stat#/proc/} pid=${pid%/stat}
        process_stat "$pid" || continue
        [ "$stat_group" != "$1" ] || [ "$stat_state" = Z ] || echo "$pid"
    done
}

# allowed_cores <n>: the first n of the cores this process may run on (its affinity, as taskset and nproc see it),
# as a list taskset -c takes: "2,3" in a cpuset of cores 2-14.
allowed_cores() {
    local line ranges range core picked=()
    while read -r line; do
        [[ $line == Cpus_allowed_list:* ]] || continue
        IFS=, read -r -a ranges <<<"${line#*:}"
    done </proc/self/status
    for range in "${ranges[@]}"; do
        range=${range// /}
        for ((core = ${range%-*}; core <= ${range#*-} && ${#picked[@]} < $1; core++)); do picked+=("$core"); done
    done
    (IFS=, && echo "${picked[*]}")
}
