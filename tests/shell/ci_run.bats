#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# .ci/run stopped part way: a TERM or INT reaches the step that runs, which ends by its own trap (a fresh machine's
# removes its folder), nothing of it is left, and CI ends with the signal's status. The step is a stand-in for set-up,
# in a copy of CI and the libraries it reads.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    tree="$BATS_TEST_TMPDIR/tree"
    mkdir -p "$tree/.ci" "$tree/scripts/lib"
    cp "$src/.ci/run" "$tree/.ci/"
    cp "$src/scripts/lib/process_tree.sh" "$src/scripts/lib/project_env.sh" "$src/scripts/lib/debian.sh" \
        "$tree/scripts/lib/"
    cp "$src/project.env" "$tree/"
    # Set-up's stand-in: it starts a child and waits; on a TERM it takes 6 s to tidy up, longer than stop_tree's TERM
    # and KILL take, and leaves the child for CI to stop.
    cat >"$tree/scripts/setup" <<'STEP'
#!/usr/bin/env bash
trap 'sleep 6; echo tidied >"$CI_MARKER"; exit 143' TERM
sleep 300 &
: >"$CI_MARKER.started"
wait
STEP
    chmod +x "$tree/scripts/setup"
}

@test "a TERM or INT to CI reaches the running step, whose trap finishes, and CI ends with the signal's status" {
    local signal pid
    export CI_MARKER="$BATS_TEST_TMPDIR/marker"
    for signal in TERM INT; do
        rm -f "$CI_MARKER" "$CI_MARKER.started"
        set -m
        "$tree/.ci/run" >"$BATS_TEST_TMPDIR/log" 2>&1 &
        pid=$!
        set +m
        appears "$CI_MARKER.started" 30
        ends_at_once "$signal" "$pid" 20000 "$BATS_TEST_TMPDIR/log"
        [ "$(cat "$CI_MARKER")" = tidied ]
    done
}
