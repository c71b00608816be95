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

# copy_with_libraries <program> <root>: the program and the libraries it loads, into the machine.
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

# make_checkout <checkout> <scripts/run's lines> <scripts/test's lines>: a checkout of the script and what it reads, a
# git repository of its own, whose two commands are those lines.
make_checkout() {
    local checkout=$1
    mkdir -p "$checkout/tests/lib" "$checkout/scripts/lib" "$checkout/harness/include/harness"
    cp "$src/tests/fresh_machine" "$src/tests/with_xvfb" "$checkout/tests/"
    cp "$src/tests/lib/fresh.sh" "$checkout/tests/lib/"
    cp "$src/scripts/lib/debian.sh" "$src/scripts/lib/toolchain.sh" "$checkout/scripts/lib/"
    cp "$src/toolchain.env" "$checkout/"
    cp "$src/harness/include/harness/pixelwell.h" "$checkout/harness/include/harness/"
    printf '#!/bin/bash\n%s\n' "$2" >"$checkout/scripts/run"
    printf '#!/bin/bash\n%s\n' "$3" >"$checkout/scripts/test"
    chmod +x "$checkout/scripts/run" "$checkout/scripts/test"
    git -C "$checkout" init --quiet
    git -C "$checkout" add -A
    git -C "$checkout" -c user.name=test -c user.email=test@localhost commit --quiet -m fixture
}

# A stand-in mmdebstrap whose machine holds bash, env, sleep, setpriv and a few of coreutils, with the libraries they load, the folders
# in_machine mounts on, and root-touch, a touch that runs as root whoever starts it (as sudo touch would); and a
# close_window that finds its window at once.
make_stand_ins() {
    declare -f copy_with_libraries >"$stand_ins/lib.sh"
    cat >"$stand_ins/mmdebstrap" <<EOF
#!/bin/bash
set -e
target=\${@: -2:1}
mkdir -p "\$target"/{proc,dev,sys,tmp,etc,root,home}
. "$stand_ins/lib.sh"
for program in /usr/bin/{bash,env,sleep,setpriv,touch,mkdir,rm,mktemp,id}; do
    copy_with_libraries "\$program" "\$target"
done
ln -s usr/bin "\$target/bin"
mkdir -p "\$target/usr/local/bin"
cp /usr/bin/touch "\$target/usr/local/bin/root-touch"
chmod 4755 "\$target/usr/local/bin/root-touch"
chmod 1777 "\$target/tmp"
EOF
    chmod +x "$stand_ins/mmdebstrap"
    printf '#!/bin/sh\nexit 0\n' >"$stand_ins/close_window"
    chmod +x "$stand_ins/close_window"
}

@test "the run phase sees only its own X server, the test phase no display, and ../shared arrives as a folder" {
    local checkout="$scratch/parent/pixelwell" out status=0
    # Two commands that say what they see.
    # shellcheck disable=SC2016  # the scripts' own expansions
    make_checkout "$checkout" \
        "$(printf '%s\n' 'sockets=(/tmp/.X11-unix/*)' 'echo "run: display=${DISPLAY:-none} sockets=${sockets[*]}"' \
            'sleep 1')" \
        "$(printf '%s\n' 'echo "test: display=${DISPLAY:-none}"' '[ -L ../shared ] && echo "test: ../shared is a link"' \
            '[ -f ../shared/raylib-4.5.0/marker ] && echo "test: ../shared holds its files"' 'exit 0')"
    mkdir -p "$scratch/real-shared/raylib-4.5.0"
    echo marker >"$scratch/real-shared/raylib-4.5.0/marker"
    ln -s "$scratch/real-shared" "$scratch/parent/shared"
    make_stand_ins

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

@test "as a user, the commands run as that user, and a file not theirs in the home, or one written elsewhere, fails" {
    local case name run_lines expected checkout out status
    # name | what scripts/run does besides (in the checkout, as the user) | what the run must say, or ok
    # shellcheck disable=SC2016  # the scripts' own expansions
    local cases=(
        'clean|mkdir -p .deps/logs build-run && echo log >.deps/logs/a.log && t=$(mktemp) && rm "$t"|ok'
        "Mesa's shader cache|mkdir -p ~/.cache/mesa_shader_cache_db/part0 && echo x >~/.cache/mesa_shader_cache_db/part0/a|ok"
        'cache in the home|mkdir -p ~/.cache/pip && echo x >~/.cache/pip/x|scripts/run wrote outside the checkout:'
        'left in /tmp|echo x >/tmp/left-behind|/tmp/left-behind'
        'into ../shared|echo x >../shared/raylib-4.5.0/new|/home/newcomer/shared/raylib-4.5.0/new'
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
        mkdir -p "$scratch/parent/shared/raylib-4.5.0"
        # shellcheck disable=SC2016  # the scripts' own expansions
        make_checkout "$checkout" "$(printf '%s\n' 'echo "run: uid=$(id -u 2>/dev/null || echo "$UID") home=$HOME"' \
            "$run_lines")" 'echo "test: uid=$UID home=$HOME pwd=$PWD"'
        status=0
        out=$(PATH="$stand_ins:$PATH" TMPDIR="$scratch/tmp" unshare --mount --propagation private \
            "$checkout/tests/fresh_machine" --user bookworm "$stand_ins/close_window" 2>&1) || status=$?
        echo "$out"
        [[ $out == *"run: run: uid=1000 home=/home/newcomer"* ]]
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
