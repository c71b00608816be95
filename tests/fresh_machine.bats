#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# tests/fresh_machine against a stand-in for mmdebstrap, in a mount namespace of the case's own:
#   - ended by TERM while mmdebstrap runs with a host folder bound into the machine (as the real one binds /dev/shm),
#     it removes nothing of that folder, and leaves no process of its own behind;
#   - the machine the stand-in makes (bash, env and sleep, copied) runs a checkout whose scripts/run and scripts/test
#     only say what they see: the run phase sees the private X server alone, the test phase no display at all, and
#     ../shared, a symbolic link beside the checkout, arrives as the folder it points to.
# The stand-in mounts nothing but a scratch folder of the case's own; every mount lives in the case's namespace.
# Values: src.

setup() {
    load lib/common
    load_values
    need_mount_namespace "mount namespaces and chroot"
    scratch=$BATS_TEST_TMPDIR
    stand_ins="$scratch/stand-ins"
    mkdir -p "$stand_ins" "$scratch/tmp"
}

teardown() {
    # The stand-in, where it outlived the run (it waits to be ended), and only it.
    if [ -f "$scratch/mmdebstrap.pid" ]; then
        kill -KILL "$(cat "$scratch/mmdebstrap.pid")" 2>/dev/null || true
    fi
}

# A machine of bash, env and sleep with the libraries they load, and the folders in_machine mounts on.
copy_with_libraries() {  # <program> <root>
    local lib
    mkdir -p "$2$(dirname "$1")"
    cp -L "$1" "$2$1"
    for lib in $(ldd "$1" | grep -o '/[^ ]*'); do
        mkdir -p "$2$(dirname "$lib")"
        cp -L "$lib" "$2$lib"
    done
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
echo \$\$ >"$scratch/mmdebstrap.pid"
exec sleep 600
EOF
    chmod +x "$stand_ins/mmdebstrap"
    PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" unshare --mount --propagation private \
        "$src/tests/fresh_machine" bookworm /bin/true 2>"$scratch/fresh.log" &
    run=$!
    for _ in $(seq 100); do
        [ ! -f "$scratch/mmdebstrap.pid" ] || break
        sleep 0.1
    done
    [ -f "$scratch/mmdebstrap.pid" ]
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

@test "the run phase sees only its own X server, the test phase no display, and ../shared arrives as a folder" {
    local checkout="$scratch/parent/pixelwell" out status=0
    # A checkout of the script and what it reads, whose two commands say what they see.
    mkdir -p "$checkout/tests/lib" "$checkout/scripts/lib" "$checkout/harness/include/harness" "$scratch/real-shared"
    cp "$src/tests/fresh_machine" "$src/tests/with_xvfb" "$checkout/tests/"
    cp "$src/tests/lib/fresh.sh" "$checkout/tests/lib/"
    cp "$src/scripts/lib/debian.sh" "$checkout/scripts/lib/"
    cp "$src/harness/include/harness/pixelwell.h" "$checkout/harness/include/harness/"
    # shellcheck disable=SC2016  # the scripts' own expansions
    printf '%s\n' '#!/bin/bash' 'sockets=(/tmp/.X11-unix/*)' \
        'echo "run: display=${DISPLAY:-none} sockets=${sockets[*]}"' 'sleep 1' >"$checkout/scripts/run"
    # shellcheck disable=SC2016
    printf '%s\n' '#!/bin/bash' 'echo "test: display=${DISPLAY:-none}"' \
        '[ -L ../shared ] && echo "test: ../shared is a link"' \
        '[ -f ../shared/raylib-4.5.0/marker ] && echo "test: ../shared holds its files"' \
        'exit 0' >"$checkout/scripts/test"
    chmod +x "$checkout/scripts/run" "$checkout/scripts/test"
    git -C "$checkout" init --quiet
    git -C "$checkout" add -A
    git -C "$checkout" -c user.name=test -c user.email=test@localhost commit --quiet -m fixture
    mkdir -p "$scratch/real-shared/raylib-4.5.0"
    echo marker >"$scratch/real-shared/raylib-4.5.0/marker"
    ln -s "$scratch/real-shared" "$scratch/parent/shared"

    declare -f copy_with_libraries >"$stand_ins/lib.sh"
    cat >"$stand_ins/mmdebstrap" <<EOF
#!/bin/bash
set -e
target=\${@: -2:1}
mkdir -p "\$target"/{proc,dev,sys,tmp,etc,root}
. "$stand_ins/lib.sh"
for program in /usr/bin/bash /usr/bin/env /usr/bin/sleep; do copy_with_libraries "\$program" "\$target"; done
ln -s usr/bin "\$target/bin"
EOF
    chmod +x "$stand_ins/mmdebstrap"
    printf '#!/bin/sh\nexit 0\n' >"$stand_ins/close_window"
    chmod +x "$stand_ins/close_window"

    # A display of the caller's that the phases must not be handed.
    out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" DISPLAY=:0.0 unshare --mount --propagation private \
        "$checkout/tests/fresh_machine" bookworm "$stand_ins/close_window" 2>&1) || status=$?
    echo "$out"
    [ "$status" -eq 0 ]
    [[ $out =~ run:\ run:\ display=(:[0-9]+)\ sockets=/tmp/.X11-unix/X([0-9]+)$'\n' ]]
    [ "${BASH_REMATCH[1]}" = ":${BASH_REMATCH[2]}" ]
    [[ $out == *"test: test: display=none"$'\n'* ]]
    [[ $out == *"test: test: ../shared holds its files"* ]]
    [[ $out != *"../shared is a link"* ]]
    [ -z "$(ls -A "$scratch/tmp")" ]
}
