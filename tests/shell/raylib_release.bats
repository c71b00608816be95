#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the toolchain facts, set by load_values and toolchain_read
# raylib 4.5 from its source release: the fetch and check of scripts/lib/source_release.sh against a local HTTP server
# and archives in the release's layout (one top folder holding the tag's files, and more than the build reads), made
# from the release's files beside the project; then scripts/setup and scripts/run of a copy of the source, pointed at
# that server by PIXELWELL_RAYLIB_SOURCE: raylib 4.5 fetched, built and linked, the window shown; a changed archive and
# no server each refused with one line, Debian's raylib taken instead and the run going on; and the package, which
# stops without raylib 4.5 unless asked for one of Debian's raylib, versioned apart.
# Stand-ins for the host's package tools: nothing of the host's packages is touched, and a call fails the case.
# Values: src, build.

setup() {
    load common
    load_values
    # shellcheck source=scripts/lib/source_release.sh
    . "$src/scripts/lib/source_release.sh"
    release_files=$raylib45_test_files
    [ -f "$release_files" ] || skip "no $release_files: raylib 4.5's files are not beside the project here"
    command -v curl >/dev/null || unavailable "no curl"
    scratch=$BATS_TEST_TMPDIR
    sums="$src/$raylib45_sums"
    serve="$scratch/serve"
    mkdir -p "$serve"
    make_archives
}

teardown() {
    [ -z "${server:-}" ] || { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
}

# make_archives: in $serve, the release (with a file the build does not read, as the release has its examples) and
# the release spoilt each way: one listed file changed, one missing, one a symbolic link; and a file that is no
# archive at all.
make_archives() {
    local tree="$scratch/tree" top=$raylib45_top
    mkdir -p "$tree"
    tar -xzf "$release_files" -C "$tree"
    mkdir -p "$tree/$top/examples"
    echo 'int main(void) { return 0; }' >"$tree/$top/examples/core_basic_window.c"
    tar -czf "$serve/release.tar.gz" -C "$tree" "$top"
    cp -a "$tree/$top/src/rcore.c" "$scratch/rcore.c"
    echo '/* changed */' >>"$tree/$top/src/rcore.c"
    tar -czf "$serve/changed.tar.gz" -C "$tree" "$top"
    rm "$tree/$top/src/rcore.c"
    tar -czf "$serve/missing.tar.gz" -C "$tree" "$top"
    ln -s "$scratch/rcore.c" "$tree/$top/src/rcore.c"
    tar -czf "$serve/link.tar.gz" -C "$tree" "$top"
    echo 'not an archive' >"$serve/text.tar.gz"
}

# start_server: python3's HTTP server on a free port of 127.0.0.1, serving $serve; sets server (its pid) and base.
start_server() {
    local port
    port=$(free_port)
    (cd "$serve" && exec python3 -m http.server --bind 127.0.0.1 "$port") >"$scratch/server.log" 2>&1 &
    server=$!
    base="http://127.0.0.1:$port"
    local _
    for _ in $(seq 50); do
        curl -fsS -o /dev/null "$base/" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the local server did not start:" && cat "$scratch/server.log"
    return 1
}

# got <source>: source_release_get into a fresh work folder; sets status, said (its output) and work.
got() {
    work=$(mktemp -d "$scratch/work.XXXXXX")
    run source_release_get "$1" "$sums" "$raylib45_top" "$work"
    said=$output
    echo "$1: status $status: $said"
}

# make_copy: a copy of the source whose .deps/ borrows set-up's Debian raylib and the project's CUDA from the real
# one (the fallback finds the raylib already built), with stand-ins for the host's package tools
# (package_tools_stood_in).
make_copy() {
    local real="$src/.deps"
    for need in "$real/raylib/.recipe" "$src/$project_cuda_compiler_dir/.recipe" "$src/$project_cuda_runtime_dir/.recipe"; do
        [ -e "$need" ] || unavailable "no $need: scripts/setup has not set this machine up to its full depth"
    done
    copy="$scratch/src"
    copy_source "$copy"
    mkdir -p "$copy/.deps"
    ln -s "$real/raylib" "$copy/.deps/raylib"
    ln -s "$src/$project_cuda_compiler_dir" "$copy/$project_cuda_compiler_dir"
    ln -s "$src/$project_cuda_runtime_dir" "$copy/$project_cuda_runtime_dir"
    stand_ins="$scratch/stand-ins" tools_log="$scratch/tools.log"
    package_tools_stood_in "$stand_ins" "$tools_log"
}

# run_to_window: the copy's scripts/run on a private X server, to its window, which is asked to close as a window
# manager does; the run must end with status 0. Sets program, what scripts/run started, and output.
run_to_window() {
    command -v Xvfb >/dev/null || unavailable "no Xvfb"
    local title
    title=$(sed -n 's/^const char \*const window_title = "\(.*\)";$/\1/p' "$src/harness/expected/include/expected/pixelwell.h")
    [ -n "$title" ]
    # shellcheck disable=SC2016  # expanded by the inner shell
    in_copy "$src/scripts/libexec/with_xvfb" bash -c '"$1/scripts/run" & run=$!
        "$2" "$3" 300 || { kill "$run"; wait "$run"; exit 1; }
        wait "$run"' - "$copy" "$build/harness/close_window" "$title"
    [ "$status" -eq 0 ]
    [[ $output == *"close_window: asked window"* ]]
    program=$(sed -n 's/^run: building \([^ ]*\) in \(.*\)$/\2\/\1/p' <<<"$output")
    [ -x "$program" ]
}

# in_copy <command> [<argument>...]: runs it with the stand-ins first on PATH; sets status and output (both streams).
in_copy() {
    run env PATH="$stand_ins:$PATH" "$@"
    printf '%s: status %s\n%s\n' "$*" "$status" "$output"
    package_tools_not_called "$tools_log"
}

@test "the list is the release's: every file of raylib 4.5.0's build, each with its sum" {
    local tree="$scratch/listed"
    mkdir -p "$tree"
    tar -xzf "$release_files" -C "$tree"
    diff <(cd "$tree/$raylib45_top" && find . -type f -printf '%P\n' | LC_ALL=C sort | xargs sha256sum) "$sums"
    [ "$(wc -l <"$sums")" -eq 161 ]
}

@test "an archive of the release is unpacked, its listed files alone, each checked, and a spoilt one is refused by name" {
    local row name want
    start_server
    # <archive in $serve>|<status>|<what it says, a glob; @ for the source>
    local rows=(
        "release.tar.gz|0|"
        "changed.tar.gz|1|$raylib45_top/src/rcore.c in @ differs from the release's (its sha256 is not *)"
        "missing.tar.gz|1|@ lacks $raylib45_top/src/rcore.c"
        "link.tar.gz|1|$raylib45_top/src/rcore.c in @ is not a plain file"
        "text.tar.gz|1|@ is not a readable archive: *"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name want_status want <<<"$row"
        for source in "$base/$name" "$serve/$name"; do
            got "$source"
            [ "$status" -eq "$want_status" ]
            # shellcheck disable=SC2053  # the glob is the point
            [[ $said == ${want//@/"$source"} ]]
            [[ $said != *$'\n'* ]]
            if [ "$want_status" -eq 0 ]; then
                # Exactly the listed files, and the release's bytes.
                diff <(cut -d ' ' -f 3 "$sums") <(cd "$work/tree/$raylib45_top" && find . -type f -printf '%P\n' | LC_ALL=C sort)
                (cd "$work/tree/$raylib45_top" && sha256sum --quiet -c "$sums")
                [ ! -e "$work/tree/$raylib45_top/examples" ]
            fi
        done
    done
}

@test "a source that cannot be had says why in one line, and within its bounds" {
    local port start
    start_server
    port=$(free_port)
    # <source>|<what it says, a glob>
    local rows=(
        "$base/no-such.tar.gz|could not fetch $base/no-such.tar.gz: (22) *404*"
        "http://127.0.0.1:$port/release.tar.gz|could not fetch http://127.0.0.1:$port/release.tar.gz: (7) *"
        "$scratch/no-such.tar.gz|no archive at $scratch/no-such.tar.gz"
        "ftp://127.0.0.1/release.tar.gz|ftp://127.0.0.1/release.tar.gz: not an http:// or https:// address, nor the path of an archive"
        "file://$serve/release.tar.gz|file://$serve/release.tar.gz: not an http:// or https:// address, nor the path of an archive"
    )
    for row in "${rows[@]}"; do
        start=$SECONDS
        got "${row%%|*}"
        [ "$status" -eq 1 ]
        # shellcheck disable=SC2053  # the glob is the point
        [[ $said == ${row#*|} ]]
        [ $((SECONDS - start)) -le 5 ]
    done
}

@test "a server that takes the connection and sends nothing is given up on at the stall bound" {
    local port start listener
    port=$(free_port)
    python3 -c 'import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(4); c, _ = s.accept(); time.sleep(120)' "$port" &
    listener=$!
    sleep 0.5
    start=$SECONDS
    got "http://127.0.0.1:$port/release.tar.gz"
    kill "$listener" 2>/dev/null || true
    wait "$listener" 2>/dev/null || true
    [ "$status" -eq 1 ]
    [[ $said == "could not fetch http://127.0.0.1:$port/release.tar.gz: (28) "* ]]
    [ $((SECONDS - start)) -ge "$source_release_stall_seconds" ]
    [ $((SECONDS - start)) -le $((source_release_stall_seconds + 10)) ]
}

@test "set-up builds raylib 4.5 from the release, and scripts/run shows its window linked against it" {
    make_copy
    start_server
    export PIXELWELL_RAYLIB_SOURCE="$base/release.tar.gz"
    in_copy "$copy/scripts/setup" program
    [ "$status" -eq 0 ]
    [[ $output == *"setup: raylib 4.5 built into $copy/$raylib45_dir"* ]]
    [ -e "$copy/$raylib45_dir/lib/libraylib.so.450" ]
    run_to_window
    ldd "$program" | grep -q "libraylib.so.450 => $copy/$raylib45_dir/lib/libraylib.so.450"
    # Built in another folder, by set-up's recipe there, the library is the one set-up built in this tree, byte for
    # byte: no folder is in it.
    local ours="$src/$raylib45_dir"
    if [ -e "$ours/.recipe" ]; then
        diff "$ours/.recipe" "$copy/$raylib45_dir/.recipe"
        cmp "$ours/lib/libraylib.so.4.5.0" "$copy/$raylib45_dir/lib/libraylib.so.4.5.0"
    else
        echo "not compared: set-up has not built raylib 4.5 in $ours"
    fi
}

@test "where raylib 4.5 cannot be had, set-up says why in one line, takes Debian's raylib, and scripts/run goes on to build" {
    make_copy
    start_server
    local row source want line reason
    # <source>|<the reason set-up gives, a glob>
    local rows=(
        "$base/changed.tar.gz|$raylib45_top/src/rcore.c in $base/changed.tar.gz differs from the release's*"
        "http://127.0.0.1:1/release.tar.gz|could not fetch http://127.0.0.1:1/release.tar.gz: (7) *"
    )
    for row in "${rows[@]}"; do
        source=${row%%|*} want=${row#*|}
        PIXELWELL_RAYLIB_SOURCE=$source in_copy "$copy/scripts/setup" program
        [ "$status" -eq 0 ]
        line=$(grep '^setup: raylib 4.5 cannot be had' <<<"$output")
        [ "$(wc -l <<<"$line")" -eq 1 ]
        [[ $line == "setup: raylib 4.5 cannot be had ("*"): building Debian's raylib $raylib_built in its place" ]]
        reason=${line#"setup: raylib 4.5 cannot be had ("}
        # shellcheck disable=SC2053  # the glob is the point
        [[ ${reason%"): building Debian's raylib $raylib_built in its place"} == $want ]]
        [[ $output == *"setup: raylib $raylib_built already in $copy/.deps/raylib"* ]]
        [ ! -e "$copy/$raylib45_dir" ]
        [ -z "$(find "$copy/.deps" -maxdepth 1 -name '*.partial')" ]
    done
    # scripts/run goes on to its window, against Debian's raylib.
    PIXELWELL_RAYLIB_SOURCE="http://127.0.0.1:1/release.tar.gz" run_to_window
    [[ $output == *"setup: raylib 4.5 cannot be had (could not fetch "* ]]
    [[ $(ldd "$program") == *"libraylib.so.${raylib_built%%.*}"*" => $copy/.deps/raylib/lib/"* ]]
    [[ $(ldd "$program") != *libraylib.so.450* ]]
}

@test "the package stops without raylib 4.5, and with --raylib6 carries Debian's raylib under a version of its own" {
    command -v dpkg-deb >/dev/null || unavailable "no dpkg-deb"
    make_copy
    in_copy "$copy/scripts/libexec/build_package" "$scratch/package"
    [ "$status" -eq 1 ]
    [[ $output == *"package: stopping: the package carries raylib 4.5, and set-up could not build it into $copy/$raylib45_dir"* ]]
    [[ $output == *"scripts/package --raylib6 makes a package of the Debian raylib instead"* ]]
    [ -z "$(find "$scratch" -name 'pixelwell_*.deb')" ]
    in_copy "$copy/scripts/libexec/build_package" --raylib6 "$scratch/package"
    [ "$status" -eq 0 ]
    local deb
    deb=$(tail -n 1 <<<"$output")
    [ "$(basename "$deb")" = "pixelwell_$(dpkg-deb -f "$deb" Version)_amd64.deb" ]
    [[ $(dpkg-deb -f "$deb" Version) == *-1+raylib${raylib_built%%.*} ]]
    dpkg-deb -c "$deb" | grep -q "/usr/lib/x86_64-linux-gnu/pixelwell/libraylib.so.${raylib_built%%.*}"
    [[ $(dpkg-deb -c "$deb") != *libraylib.so.450* ]]
    zcat <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/pixelwell/changelog.Debian.gz) | head -n 1 |
        grep -q "^pixelwell ($(dpkg-deb -f "$deb" Version)) "
}
