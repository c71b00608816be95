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
    local forker left
    # A process group of the case's own: a shell that starts a child every few milliseconds, 300 at most.
    set -m
    bash -c 'for _ in $(seq 300); do sleep 30 & sleep 0.005; done; wait' &
    forker=$!
    set +m
    sleep 0.5
    stop_tree "$forker"
    sleep 0.2
    left=$(group_alive "$forker")
    [ -z "$left" ] || {
        kill -KILL -- "-$forker" 2>/dev/null || true
        echo "left running: $left"
        return 1
    }
}
