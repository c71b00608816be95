#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# scripts/lib/process_tree.sh, which set-up, the package build and with_xvfb stop a command with: a tree that keeps
# starting processes while it is read and signalled is stopped whole, nothing of it left running.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    # shellcheck source=scripts/lib/process_tree.sh
    . "$src/scripts/lib/process_tree.sh"
}

@test "stop_tree stops a tree that starts processes as it is stopped, and leaves nothing of it" {
    local forker left counted="$BATS_TEST_TMPDIR/started"
    # A process group of the case's own: a shell that starts a child every few milliseconds, 2000 at most, and counts
    # them. Stopped as it is found, it starts few more; read while it runs on, it would start them all.
    set -m
    bash -c 'for _ in $(seq 2000); do sleep 30 & echo >>"$1"; sleep 0.002; done; wait' - "$counted" &
    forker=$!
    set +m
    sleep 0.5
    untraced stop_tree "$forker"
    sleep 0.2
    left=$(group_alive "$forker")
    [ -z "$left" ] || {
        kill -KILL -- "-$forker" 2>/dev/null || true
        echo "left running: $left"
        return 1
    }
    echo "it started $(wc -l <"$counted") children"
    [ "$(wc -l <"$counted")" -lt 1500 ]
}

@test "stop_tree stops what the tree starts as it reacts to TERM, and returns only once that is gone too" {
    local tree late="$BATS_TEST_TMPDIR/late" left
    set -m
    # shellcheck disable=SC2016  # the inner shell's own expansions
    bash -c 'trap "sleep 30 & echo \$! >\"$1\"; wait" TERM; sleep 300 & wait' - "$late" &
    tree=$!
    set +m
    sleep 0.3
    untraced stop_tree "$tree"
    [ -s "$late" ] || { kill -KILL -- "-$tree" 2>/dev/null || true; echo "the trap started nothing"; false; }
    left=$(process_state "$(cat "$late")")
    [ -z "$left" ] || [ "$left" = Z ] || {
        kill -KILL -- "-$tree" 2>/dev/null || true
        echo "what the trap started, $(cat "$late"), still runs"
        false
    }
}

@test "process_stat reads a process's state, parent, group and start, whatever its name holds" {
    local weird="$BATS_TEST_TMPDIR/a) b (c"
    cp "$(command -v sleep)" "$weird"
    set -m
    "$weird" 30 &
    local pid=$!
    set +m
    # Its start, in clock ticks since boot, is no earlier than this shell's.
    process_stat "$$"
    local own=$stat_start
    process_stat "$pid"
    local state
    state=$(process_state "$pid")
    kill "$pid"
    wait "$pid" || true
    # Read a moment later, the state may have moved between running and sleeping.
    [[ $state =~ ^[RSD]$ ]]
    [ -z "$(process_state "$pid")" ]
    [ "$stat_ppid" = "$$" ]
    [ "$stat_group" = "$pid" ]
    [[ $stat_state =~ ^[RSD]$ ]]
    [ "$stat_start" -ge "$own" ]
    if process_stat "$pid"; then false; fi
    [ -z "$stat_state" ]
}

@test "allowed_cores takes the first cores of the process's own affinity, never others" {
    command -v taskset >/dev/null || unavailable "no taskset (util-linux)"
    local row set want
    # <the affinity given>|<n>|<what it takes>
    local rows=("0|2|0" "0,1|2|0,1" "3,5-7|2|3,5" "2-3|2|2,3" "1-2|3|1,2" "0-1,4|3|0,1,4")
    for row in "${rows[@]}"; do
        IFS='|' read -r set n want <<<"$row"
        # Only where this machine has those cores.
        taskset -c "$set" true 2>/dev/null || { echo "no cores $set here: row left out"; continue; }
        # shellcheck disable=SC2016  # expanded by the inner shell
        run taskset -c "$set" bash -c '. "$1" && allowed_cores "$2"' - "$src/scripts/lib/process_tree.sh" "$n"
        echo "$set, $n: $output"
        [ "$output" = "$want" ]
    done
}

@test "in a PID namespace whose /proc is another's, stop_tree signals the one process it is given, and no pid of /proc" {
    local namespace=(unshare --pid --fork --kill-child)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --pid --fork --kill-child)
    "${namespace[@]}" true 2>/dev/null || skip "no PID namespace can be made here"
    # In the namespace the tree's pids are small, and /proc's processes of those numbers are the host's: had stop_tree
    # read /proc, it would have stopped and signalled them, and waited on kernel threads that never end.
    # shellcheck disable=SC2016  # expanded by the inner shell
    run timeout 20 "${namespace[@]}" bash -c '. "$1" || exit 2
        sleep 30 &
        tree=$! start=$SECONDS
        stop_tree "$tree"
        ! kill -0 "$tree" 2>/dev/null || exit 3
        echo "stopped in $((SECONDS - start)) s"' - \
        "$src/scripts/lib/process_tree.sh"
    echo "status $status: $output"
    [ "$status" -eq 0 ]
    [[ $output == "stopped in "[0-2]" s" ]]
    # A process that cleans up on TERM is given the time to, before the KILL.
    # shellcheck disable=SC2016  # expanded by the inner shells
    run timeout 20 "${namespace[@]}" bash -c '. "$1" || exit 2
        bash -c "trap \"sleep 0.5; touch $2; exit 0\" TERM; sleep 30 & wait" &
        tree=$!
        sleep 0.5
        stop_tree "$tree"' - "$src/scripts/lib/process_tree.sh" "$BATS_TEST_TMPDIR/cleaned-up"
    echo "status $status: $output"
    [ "$status" -eq 0 ]
    [ -e "$BATS_TEST_TMPDIR/cleaned-up" ]
}

# handed <signal> <grace> <seconds the step's trap takes> <whether the trap stops the step's child: stops|leaves>
# <most milliseconds>: a script that runs a step with stop_on_signals and that stop_grace is sent the signal once the step runs; it
# must end with the signal's status within that time and leave nothing of its group (ends_at_once). Sets marker, the
# file the step's trap writes the name of the signal it got into as it ends.
handed() {
    local signal=$1 grace=$2 takes=$3 child=$4 most=$5 pid
    marker="$BATS_TEST_TMPDIR/marker"
    rm -f "$marker" "$marker.started"
    # The step: it starts a child; on a signal, it stops it (or not), takes its time, writes the marker, and ends.
    cat >"$BATS_TEST_TMPDIR/step" <<'STEP'
for s in TERM INT HUP; do
    # shellcheck disable=SC2064  # the signal's name, now
    trap "[ $3 = leaves ] || kill \$child; sleep $2; echo $s >$1; exit 0" "$s"
done
sleep 300 &
child=$!
: >"$1.started"
wait
STEP
    set -m
    bash -c '. "$1"; stop_grace=$2; stop_on_signals; shift 2; run_stoppable "$@"' - "$src/scripts/lib/process_tree.sh" "$grace" \
        bash "$BATS_TEST_TMPDIR/step" "$marker" "$takes" "$child" &
    pid=$!
    set +m
    appears "$marker.started"
    ends_at_once "$signal" "$pid" "$most"
}

@test "with a grace, the running command is handed the signal alone and its trap finishes, and past it its tree is stopped" {
    # Its trap takes 8 s, longer than stop_tree's TERM and KILL: given 20, it ends by it, having stopped its child.
    handed TERM 20 8 stops 14000
    [ "$(cat "$marker")" = TERM ]
    # An INT hands on a TERM: a command started in the background ignores INT.
    handed INT 20 8 stops 14000
    [ "$(cat "$marker")" = TERM ]
    # A trap that would take 60 s is cut at the grace's end; without a grace, stop_tree's TERM and KILL end it.
    handed HUP 1 60 stops 8000
    [ ! -e "$marker" ]
    handed TERM 0 60 stops 6000
    [ ! -e "$marker" ]
    # A command that ends and leaves its child running: the child, one of its tree as the signal came, is stopped too.
    handed TERM 10 0 leaves 6000
    [ "$(cat "$marker")" = TERM ]
}

@test "run_stoppable gives the command the script's own standard input, which a background command would not have" {
    run bash -c '. "$1" && printf "%s\n" line | { run_stoppable cat; }' - "$src/scripts/lib/process_tree.sh"
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$output" = line ]
}
