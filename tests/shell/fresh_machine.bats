#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# tests/fresh/fresh_machine against a stand-in for mmdebstrap, in a mount namespace of the case's own:
#   - ended by TERM while mmdebstrap runs with a host folder bound into the machine (as the real one binds /dev/shm),
#     it removes nothing of that folder, and leaves no process of its own behind;
#   - the machine the stand-in makes (bash, env and sleep, copied) runs a checkout whose scripts/run and scripts/test
#     only say what they see: the run phase sees the private X server alone, the test phase no display at all, nothing
#     lies beside the checkout, and neither is handed a release of raylib, as a developer's clone anywhere has none;
#   - as a user, what the commands may write, and with --package, the package scripts/package leaves, raylib's release
#     served to it from the files beside the host's checkout at the address it is handed.
# The stand-in mounts nothing but a scratch folder of the case's own; every mount lives in the case's namespace.
# Values: src.

setup() {
    load ../helpers/common
    load ../fixtures/fresh_machine
    load_values
    # fresh_machine mounts /proc and /sys in the machine it makes, which a user namespace is not let do.
    [ "$(id -u)" -eq 0 ] || skip "needs root: fresh_machine mounts /proc and /sys, which no user namespace may"
    need_mount_namespace "mount namespaces and chroot"
    scratch=$BATS_TEST_TMPDIR
    stand_ins="$scratch/stand-ins"
    mkdir -p "$stand_ins" "$scratch/tmp"
}

teardown() {
    # The stand-in, where it outlived the run (it waits to be ended), and only it; a run this case started and left
    # running where it failed, ended as a user would end it.
    if [ -f "$scratch/mmdebstrap.pid" ]; then
        kill -KILL "$(cat "$scratch/mmdebstrap.pid")" 2>/dev/null || true
    fi
    if [ -f "$scratch/fresh.pid" ]; then
        kill -TERM "$(cat "$scratch/fresh.pid")" 2>/dev/null || true
        wait "$(cat "$scratch/fresh.pid")" 2>/dev/null || true
    fi
}

@test "a TERM while mmdebstrap runs removes nothing outside what it made and leaves nothing running" {
    local host="$scratch/host-shm" run status=0
    mkdir -p "$host"
    echo kept >"$host/a-host-file"
    # mmdebstrap's way: the host's folder bound into the machine it is making; then it works on, until ended.
    cat >"$stand_ins/mmdebstrap" <<EOF
#!/bin/bash
target=\${@: -2:1}
mkdir -p "\$target/dev/shm"
mount --bind "$host" "\$target/dev/shm"
# Its pid as this host sees it (the first of NSpid, read by the shell itself through the host's /proc): \$\$ is the
# one its PID namespace gives, which may be any host process's.
while read -r key pid _; do [ "\$key" != NSpid: ] || echo "\$pid" >"$scratch/mmdebstrap.pid"; done </proc/self/status
exec sleep 600
EOF
    chmod +x "$stand_ins/mmdebstrap"
    PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" "${mount_namespace[@]}" \
        "$src/tests/fresh/fresh_machine" bookworm /bin/true 2>"$scratch/fresh.log" &
    run=$!
    appears "$scratch/mmdebstrap.pid"
    sleep 0.5
    kill -TERM "$run"
    wait "$run" || status=$?
    cat "$scratch/fresh.log"
    echo "status $status"
    [ "$status" -ne 0 ]
    [ "$(cat "$host/a-host-file")" = kept ]
    run kill -0 "$(cat "$scratch/mmdebstrap.pid")"
    [ "$status" -ne 0 ]
    # Its own folder is gone.
    [ -z "$(ls -A "$scratch/tmp")" ]
}

@test "the run phase sees only its own X server, the test phase no display, and neither a release nor anything beside" {
    local checkout="$scratch/parent/pixelwell" out status=0 archive
    # Two commands that say what they see: the display and its sockets, what lies beside them, the release's address.
    # shellcheck disable=SC2016  # the scripts' own expansions
    make_checkout "$checkout" \
        "$(printf '%s\n' 'sockets=(/tmp/.X11-unix/*)' 'echo "run: display=${DISPLAY:-none} sockets=${sockets[*]}"' \
            'echo "run: source=${PIXELWELL_RAYLIB_SOURCE:-none}"' 'sleep 3')" \
        "$(printf '%s\n' 'echo "test: display=${DISPLAY:-none}"' '[ -e ../shared ] || echo "test: nothing beside"' \
            'echo "test: source=${PIXELWELL_RAYLIB_SOURCE:-none}"' 'exit 0')"
    # The release's files beside the host's checkout, through a symbolic link, as a machine of the project's has them.
    archive="$scratch/real-shared/${raylib45_test_archive#../shared/}"
    mkdir -p "$(dirname "$archive")"
    echo "the release's bytes" >"$archive"
    ln -s "$scratch/real-shared" "$scratch/parent/shared"
    make_stand_ins
    # A close_window that finds the window on its third look, a second after the first, when the machine has long
    # started: the phase must still reach it, whatever the machine did to its own root.
    cat >"$stand_ins/close_window" <<EOF
#!/bin/sh
sleep 0.5
looks=\$((\$(cat "$scratch/looks" 2>/dev/null || echo 0) + 1))
echo "\$looks" >"$scratch/looks"
[ "\$looks" -ge 3 ]
EOF

    # A display of the caller's that the phases must not be handed.
    out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" DISPLAY=:0.0 PIXELWELL_RAYLIB_SOURCE="$archive" \
        "${mount_namespace[@]}" \
        "$checkout/tests/fresh/fresh_machine" bookworm "$stand_ins/close_window" 2>&1) || status=$?
    echo "$out"
    [ "$status" -eq 0 ]
    [[ $out =~ run:\ run:\ display=(:[0-9]+)\ sockets=/tmp/.X11-unix/X([0-9]+)$'\n' ]]
    [ "${BASH_REMATCH[1]}" = ":${BASH_REMATCH[2]}" ]
    [[ $out == *"test: test: display=none"$'\n'* ]]
    [ "$(cat "$scratch/looks")" -eq 3 ]
    [[ $out == *"test: test: nothing beside"* ]]
    # Not even where the caller names a release of its own, as CI does for its suite.
    [[ $out == *"run: run: source=none"$'\n'* ]]
    [[ $out == *"test: test: source=none"$'\n'* ]]
    [ -z "$(ls -A "$scratch/tmp")" ]
}

@test "as a user, the commands run as that user, and a file not theirs in the home, or one written elsewhere, fails" {
    local case name run_lines expected checkout out status
    # name | what scripts/run does besides (in the checkout, as the user) | what the run must say, or ok
    # shellcheck disable=SC2016  # the scripts' own expansions
    local cases=(
        'clean|mkdir -p .deps/logs build-run && echo log >.deps/logs/a.log && t=$(mktemp) && rm "$t"|ok'
        "Mesa's shader cache|mkdir -p ~/.cache/mesa_shader_cache_db/part0 && echo x >~/.cache/mesa_shader_cache_db/part0/a|ok"
        'cache in the home|mkdir -p ~/.cache/pip && echo x >~/.cache/pip/x|scripts/run wrote outside the checkout:'
        'left in /tmp|echo x >/tmp/left-behind|/tmp/left-behind'
        'left in /tmp, its time set back|echo x >/tmp/old && touch -d 2000-01-01 /tmp/old|/tmp/old'
        'left in /dev/shm|echo x >/dev/shm/left-behind|/dev/shm/left-behind'
        'beside the checkout|echo x >../new|/home/newcomer/new'
        "root's in the checkout|/usr/local/bin/root-touch build-run-owned-by-root|scripts/run left files in the user's home that are not the user's:"
        'the static runtime without a driver|mkdir -p .deps/cuda12-runtime|scripts/run fetched the CUDA static runtime'
    )
    [ ! -e /proc/driver/nvidia/version ] || skip "this machine has an NVIDIA driver, with which the runtime is fetched"
    make_stand_ins
    for case in "${cases[@]}"; do
        IFS='|' read -r name run_lines expected <<<"$case"
        echo "== $name"
        rm -rf "$scratch/parent"
        checkout="$scratch/parent/pixelwell"
        # shellcheck disable=SC2016  # the scripts' own expansions
        make_checkout "$checkout" "$(printf '%s\n' 'echo "run: uid=$(id -u 2>/dev/null || echo "$UID") home=$HOME"' \
            "$run_lines")" 'echo "test: uid=$UID home=$HOME pwd=$PWD"'
        status=0
        # /dev/shm, which the machine binds, a tmpfs of this namespace's own, where a file of the user's was before.
        # shellcheck disable=SC2016  # expanded by the inner shell
        out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" "${mount_namespace[@]}" bash -c \
            'mount -t tmpfs shm /dev/shm && touch /dev/shm/pulse-shm-1 && chown 1000 /dev/shm/pulse-shm-1 &&
             exec "$@"' - "$checkout/tests/fresh/fresh_machine" --user bookworm "$stand_ins/close_window" 2>&1) || status=$?
        echo "$out"
        [[ $out == *"run: run: uid=1000 home=/home/newcomer"* ]]
        [[ $out != *pulse-shm-1* ]]
        if [ "$expected" = ok ]; then
            [ "$status" -eq 0 ]
            [[ $out == *"test: test: uid=1000 home=/home/newcomer pwd=/home/newcomer/pixelwell"* ]]
            [ "$name" != clean ] || [[ $out == *"after scripts/test: the checkout holds"*".deps/logs "*"build-run "* ]]
        else
            [ "$status" -ne 0 ]
            [[ $out == *"$expected"* ]]
            [[ $out != *"scripts/test as newcomer"* ]]
        fi
        [ -z "$(ls -A "$scratch/tmp")" ]
    done
}

@test "with --package, scripts/package alone runs, as the user, and its package must carry raylib 4.5" {
    local case name package_lines expected checkout out status fixture="$scratch/debs"
    command -v dpkg-deb >/dev/null || unavailable "no dpkg-deb"
    # Two packages of the right name: one carrying raylib 4.5, one raylib 6.0.
    local soname
    for soname in libraylib.so.450 libraylib.so.600; do
        mkdir -p "$fixture/$soname/DEBIAN" "$fixture/$soname/usr/lib/x86_64-linux-gnu/pixelwell"
        printf 'Package: pixelwell\nVersion: 1.0.0-1\nArchitecture: amd64\nMaintainer: t <t@t.invalid>\nDescription: t\n' \
            >"$fixture/$soname/DEBIAN/control"
        : >"$fixture/$soname/usr/lib/x86_64-linux-gnu/pixelwell/$soname"
        dpkg-deb --build --root-owner-group "$fixture/$soname" "$fixture/$soname.deb" >/dev/null
    done
    # name | scripts/package's lines (in the checkout, as the user) | what the run must say | options of the run's
    # shellcheck disable=SC2016  # the scripts' own expansions
    local made='mkdir -p build-package && cp debs/libraylib.so.450.deb build-package/pixelwell_1.0.0-1_amd64.deb && echo "$PWD/build-package/pixelwell_1.0.0-1_amd64.deb"'
    local host
    host=$(. "$src/scripts/lib/debian.sh" && host_codename)
    [ -n "$host" ] || skip "this host names no Debian release, for --same-as"
    # shellcheck disable=SC2016  # the scripts' own expansions
    local cases=(
        "raylib 4.5|echo \"package: source=\${PIXELWELL_RAYLIB_SOURCE:-none}\" >&2 && $made|pixelwell_1.0.0-1_amd64.deb: * bytes, Installed-Size *, raylib libraylib.so.450|"
        'raylib 6.0|mkdir -p build-package && cp debs/libraylib.so.600.deb build-package/pixelwell_1.0.0-1_amd64.deb && echo "$PWD/build-package/pixelwell_1.0.0-1_amd64.deb"|pixelwell_1.0.0-1_amd64.deb carries no raylib 4.5 (libraylib.so.450)|'
        'no package|echo "package: stopping"; exit 1|scripts/package failed (status 1)|'
        'a path of no package|echo /nowhere.deb|scripts/package named no package it made: /nowhere.deb|'
        "built in place|echo 'package: no mount namespace can be made here: building in place' >&2 && $made|scripts/package as newcomer could make no mount namespace, and built in place|"
        "the host's package|unshare --user --map-root-user --mount bash -c : && echo 'package: a user namespace was made' >&2 && $made|the package's sha256 here: *; the host's ($fixture/libraylib.so.450.deb): *|--same-as $fixture/libraylib.so.450.deb"
        "another package|$made|the package differs from the host's, built from the same commit|--same-as $fixture/libraylib.so.600.deb"
    )
    make_stand_ins
    # The row whose scripts/package makes a user namespace needs one: in a chroot (a Debian builder's, say) none can
    # be made, and the row is left out, with the reason.
    local no_user_namespace=""
    no_user_namespace=$(unshare --user --map-root-user --mount true 2>&1) && no_user_namespace=""
    for case in "${cases[@]}"; do
        IFS='|' read -r name package_lines expected options <<<"$case"
        if [ "$name" = "the host's package" ] && [ -n "$no_user_namespace" ]; then
            echo "== $name: left out, as no user namespace can be made here: $no_user_namespace"
            continue
        fi
        echo "== $name"
        rm -rf "$scratch/parent"
        checkout="$scratch/parent/pixelwell"
        make_checkout "$checkout" 'echo "run: ran"' 'echo "test: ran"' "$package_lines"
        # The release's files beside the host's checkout, which the package's set-up is served as from a mirror.
        mkdir -p "$scratch/parent/shared/$(dirname "${raylib45_test_archive#../shared/}")"
        echo "the release's bytes" >"$scratch/parent/shared/${raylib45_test_archive#../shared/}"
        cp -r "$fixture" "$checkout/debs"
        git -C "$checkout" add -A
        git -C "$checkout" -c user.name=test -c user.email=test@localhost commit --quiet -m debs
        status=0
        # shellcheck disable=SC2086  # the options, a word each
        out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" "${mount_namespace[@]}" \
            "$checkout/tests/fresh/fresh_machine" --user --package $options "$host" "$stand_ins/close_window" 2>&1) ||
            status=$?
        echo "$out"
        [[ $out != *"run: ran"* && $out != *"test: ran"* ]]
        # shellcheck disable=SC2053  # the glob is the point
        [[ $out == *$expected* ]]
        if [ "$name" = "the host's package" ]; then
            # As a booted machine lets them, and a chroot does not, the user made a user namespace.
            [[ $out == *"package: a user namespace was made"* ]]
            [ "$status" -eq 0 ]
        elif [ "$name" = "raylib 4.5" ]; then
            [ "$status" -eq 0 ]
            [[ $out =~ package:\ source=http://127\.0\.0\.1:[0-9]+/${raylib45_url##*/}$'\n' ]]
        else
            [ "$status" -ne 0 ]
        fi
        [ -z "$(ls -A "$scratch/tmp")" ]
    done
}

@test "a FRESH_LIMIT too small for a phase is refused before anything is made, and a phase left too little is not started" {
    local checkout="$scratch/parent/pixelwell" limit out status
    make_checkout "$checkout" 'echo "run: ran"' 'echo "test: ran"'
    make_stand_ins
    # The stand-in marks that it ran.
    sed -i "2i touch '$scratch/mmdebstrap-ran'" "$stand_ins/mmdebstrap"
    for limit in 30 60 119; do
        rm -f "$scratch/mmdebstrap-ran"
        status=0
        out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" FRESH_LIMIT=$limit "${mount_namespace[@]}" \
            "$checkout/tests/fresh/fresh_machine" bookworm "$stand_ins/close_window" 2>&1) || status=$?
        echo "$limit: $out"
        [ "$status" -eq 1 ]
        [[ $out == "fresh_machine: FRESH_LIMIT=$limit leaves no time for a phase:"*"so it is 120 s or more" ]]
        [ ! -e "$scratch/mmdebstrap-ran" ]
        [ -z "$(ls -A "$scratch/tmp")" ]
    done
    # At the least it takes, the run starts; with a few seconds more than the least for each of its three phases (the
    # machine, scripts/run, scripts/test), a machine made in no time leaves it all of them.
    rm -f "$scratch/mmdebstrap-ran"
    out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" FRESH_LIMIT=120 "${mount_namespace[@]}" \
        "$checkout/tests/fresh/fresh_machine" bookworm "$stand_ins/close_window" 2>&1) || true
    echo "120: $out"
    [ -e "$scratch/mmdebstrap-ran" ]
    [[ $out != *"leaves no time"* ]]
    status=0
    out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" FRESH_LIMIT=135 "${mount_namespace[@]}" \
        "$checkout/tests/fresh/fresh_machine" bookworm "$stand_ins/close_window" 2>&1) || status=$?
    echo "135: $out"
    [ "$status" -eq 0 ]
    [[ $out == *"run: run: ran"* && $out == *"test: test: ran"* ]]
    # A machine that takes 20 of the 75 s the phases have leaves the next phase less than its least: not started.
    sed -i "2i sleep 20" "$stand_ins/mmdebstrap"
    status=0
    out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" FRESH_LIMIT=135 "${mount_namespace[@]}" \
        "$checkout/tests/fresh/fresh_machine" bookworm "$stand_ins/close_window" 2>&1) || status=$?
    echo "135, a slow machine: $out"
    [ "$status" -eq 1 ]
    [[ $out == *"fresh_machine: only "*" s of FRESH_LIMIT left, less than the 60 s a phase is given at the least"* ]]
    [[ $out != *"run: ran"* ]]
    [ -z "$(ls -A "$scratch/tmp")" ]
}

@test "without its close_window program it says which is missing and how to build it, before anything is made" {
    local checkout="$scratch/parent/pixelwell" given out status
    make_checkout "$checkout" 'echo "run: ran"' 'echo "test: ran"'
    make_stand_ins
    sed -i "2i touch '$scratch/mmdebstrap-ran'" "$stand_ins/mmdebstrap"
    # The default, in a checkout with no build tree, and one given in a folder that is not there.
    for given in "" "$scratch/no-tree/tests/helpers/close_window"; do
        status=0
        out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" "${mount_namespace[@]}" \
            "$checkout/tests/fresh/fresh_machine" bookworm ${given:+"$given"} 2>&1) || status=$?
        echo "${given:-default}: $out"
        [ "$status" -eq 1 ]
        [[ $out == "fresh_machine: no close_window program at ${given:-$checkout/build/tests/helpers/close_window}: build it with 'cmake --build build --target close_window'"* ]]
        [ ! -e "$scratch/mmdebstrap-ran" ]
    done
}

@test "a case that needs a mount namespace skips, with the reason, where one cannot be made, and runs where it can" {
    local file="$scratch/tests/helpers/cases.bats" row unshare_lines want
    # The helpers as the tree has them, with the library they read.
    mkdir -p "$scratch/tests/helpers" "$scratch/scripts/lib"
    cp "$src/tests/helpers/common.bash" "$scratch/tests/helpers/"
    cp "$src/scripts/lib/process_tree.sh" "$scratch/scripts/lib/"
    # shellcheck disable=SC2016  # the generated case's own expansions
    printf '%s\n' '#!/usr/bin/env bats' '@test "needs one" {' '    load common' \
        '    need_mount_namespace "the case"' '    echo ran >"$BATS_TEST_DIRNAME/ran"' '}' >"$file"
    # <unshare's lines, or "-": the real one>|<what bats says of the case, a glob>
    local rows=(
        'echo "unshare: cannot change root filesystem propagation: Invalid argument" >&2; exit 1|ok 1 needs one # skip a mount namespace cannot be made here, for the case: unshare: cannot change root filesystem propagation: Invalid argument'
        '-|ok 1 needs one'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r unshare_lines want <<<"$row"
        rm -rf "$stand_ins" "$scratch/tests/helpers/ran"
        mkdir -p "$stand_ins"
        [ "$unshare_lines" = - ] || printf '#!/bin/sh\n%s\n' "$unshare_lines" >"$stand_ins/unshare"
        chmod +x "$stand_ins"/* 2>/dev/null || true
        run env PATH="$stand_ins:$PATH" bats "$file"
        echo "$output"
        [ "$status" -eq 0 ]
        [ "$(sed -n 2p <<<"$output")" = "$want" ]
        if [ "$unshare_lines" = - ]; then [ -e "$scratch/tests/helpers/ran" ]; else [ ! -e "$scratch/tests/helpers/ran" ]; fi
    done
}

@test "a TERM while the window phase runs leaves no X server files and no scratch folder behind" {
    local checkout="$scratch/parent/pixelwell" run status=0 number
    make_checkout "$checkout" 'exec sleep 600' 'exit 0'
    make_stand_ins
    # A close_window that never finds the window, and says on which display it looked.
    # shellcheck disable=SC2016  # the stand-in's own expansion
    printf '#!/bin/sh\necho "$DISPLAY" >"%s"\nsleep 1\nexit 1\n' "$scratch/display" >"$stand_ins/close_window"
    PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" "${mount_namespace[@]}" \
        "$checkout/tests/fresh/fresh_machine" bookworm "$stand_ins/close_window" 2>"$scratch/fresh.log" &
    # shellcheck disable=SC2031  # this case's own background job
    run=$!
    echo "$run" >"$scratch/fresh.pid"
    for _ in $(seq 200); do
        [ ! -s "$scratch/display" ] || break
        sleep 0.1
    done
    [ -s "$scratch/display" ]
    number=$(sed 's/^://' "$scratch/display")
    [[ $number =~ ^[0-9]+$ ]]
    # Its socket is in the phase's own /tmp/.X11-unix, which no other program sees or clears; its number is still
    # taken on this network, by the abstract socket every X server listens on too.
    [ ! -e "/tmp/.X11-unix/X$number" ]
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect("\0" + sys.argv[1])' "/tmp/.X11-unix/X$number"
    kill -TERM "$run"
    wait "$run" || status=$?
    cat "$scratch/fresh.log"
    [ "$status" -ne 0 ]
    rm "$scratch/fresh.pid"
    # Its server is gone with its namespace: a socket or lock of that number now is another server's (the tests run
    # side by side, and a new X server takes the lowest free number), which answers once it has started; files left
    # behind never do.
    local gone=""
    for _ in $(seq 50); do
        if { [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; } ||
            python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect("\0" + sys.argv[1])' \
                "/tmp/.X11-unix/X$number" 2>/dev/null; then
            gone=yes
            break
        fi
        sleep 0.1
    done
    [ -n "$gone" ] || { ls -l "/tmp/.X11-unix/X$number" "/tmp/.X$number-lock"; return 1; }
    [ -z "$(ls -A "$scratch/tmp")" ]
}
