#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the project facts, set by load_values and project_env_read
# raylib 4.5 from its source release: the fetch and check of scripts/lib/source_release.sh against a local HTTP server
# and archives in the release's layout (one top folder holding the tag's files, and more than the build reads), made
# from the release's files beside the project; then scripts/setup and scripts/run of a copy of the source, pointed at
# that server by PIXELWELL_RAYLIB_SOURCE: raylib 4.5 fetched, built and linked, the window shown; a changed archive and
# no server each refused with one line, Debian's raylib taken instead and the run going on; and the package, which
# stops without raylib 4.5 unless asked for one of Debian's raylib, versioned apart.
# Stand-ins for the host's package tools: nothing of the host's packages is touched, and a call fails the case.
# Values: src, build, window_title (what the tests expect the window to be titled).

setup() {
    load ../helpers/common
    load_values
    # shellcheck source=scripts/lib/source_release.sh
    . "$src/scripts/lib/source_release.sh"
    # The release's files as set-up read and checked them, wherever it had them from (its own fetch, a mirror, a copy
    # given by PIXELWELL_RAYLIB_SOURCE); where it could have none, the cases have nothing to serve.
    release_files=$raylib45_checked_path
    [ -f "$release_files" ] ||
        skip "no $release_files: set-up could have no raylib 4.5 release here (its line says why)"
    command -v curl >/dev/null || unavailable "no curl"
    scratch=$BATS_TEST_TMPDIR
    sums="$src/$raylib45_sums"
    serve="$scratch/serve"
    mkdir -p "$serve"
    shared_archives
}

# shared_archives: the archives of make_archives, made once for all the cases of a run (each case is a bats run of its
# own) in the build tree, under a name of what they are made from; a case that finds another making them waits for it
# (within two minutes), and one that finds an unfinished folder makes it again. The case's serve folder holds hard
# links to them, so that what a case adds there is its own; no case changes an archive in place. Sets archives, the
# shared folder, whose tree/ holds the release's files unpacked.
shared_archives() {
    local key shared lock_fd
    key=$(cat "$release_files" "$BATS_TEST_FILENAME" | sha256sum | cut -c 1-16)
    shared="$build/tests/shell/raylib_release.archives-$key"
    exec {lock_fd}>"$build/tests/shell/raylib_release.archives.lock"
    flock -w 120 "$lock_fd" || { echo "the archives' lock was not released in 120 s"; return 1; }
    if [ ! -e "$shared/made" ]; then
        rm -rf --one-file-system "$build/tests/shell/raylib_release.archives-"*
        mkdir -p "$shared/serve"
        make_archives "$shared"
        touch "$shared/made"
    fi
    exec {lock_fd}>&-
    cp -al "$shared/serve/." "$serve/"
    archives=$shared
}

teardown() {
    local pid
    for pid in ${server:-} ${streamer:-}; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}

# make_archives <folder>: in its serve/, the release (with a file the build does not read, as the release has its
# examples) and the release spoilt each way: one listed file changed (its size kept), longer, missing, a symbolic link, a hard link,
# a FIFO, a folder (of mode 000, holding a file), there twice, or a sparse file of 100 GiB; and a file that is no
# archive at all.
make_archives() {
    local at=$1 serve="$1/serve" tree="$1/tree" top=$raylib45_top
    mkdir -p "$tree"
    tar -xzf "$release_files" -C "$tree"
    mkdir -p "$tree/$top/examples"
    echo 'int main(void) { return 0; }' >"$tree/$top/examples/core_basic_window.c"
    tar -czf "$serve/release.tar.gz" -C "$tree" "$top"
    cp -a "$tree/$top/src/rcore.c" "$at/rcore.c"
    cp -a "$tree/$top/LICENSE" "$at/LICENSE"
    sed -i '1s/^./#/' "$tree/$top/src/rcore.c"
    cmp -s "$tree/$top/src/rcore.c" "$at/rcore.c" && return 1
    tar -czf "$serve/changed.tar.gz" -C "$tree" "$top"
    echo '/* more */' >>"$tree/$top/src/rcore.c"
    tar -czf "$serve/longer.tar.gz" -C "$tree" "$top"
    rm "$tree/$top/src/rcore.c"
    tar -czf "$serve/missing.tar.gz" -C "$tree" "$top"
    ln -s "$at/rcore.c" "$tree/$top/src/rcore.c"
    tar -czf "$serve/link.tar.gz" -C "$tree" "$top"
    rm "$tree/$top/src/rcore.c"
    # A hard link to a file of the same bytes, the file first in the archive, so that the listed name is the link.
    cp -a "$at/rcore.c" "$tree/$top/examples/rcore.c"
    ln "$tree/$top/examples/rcore.c" "$tree/$top/src/rcore.c"
    tar -czf "$serve/hard-link.tar.gz" -C "$tree" "$top/examples/rcore.c" "$top"
    rm "$tree/$top/src/rcore.c" "$tree/$top/examples/rcore.c"
    mkfifo "$tree/$top/src/rcore.c"
    tar -czf "$serve/fifo.tar.gz" -C "$tree" "$top"
    rm "$tree/$top/src/rcore.c"
    cp -a "$at/rcore.c" "$tree/$top/src/rcore.c"
    # Twice: the release, then the member again, last, as a second copy in the archive.
    tar -cf "$at/twice.tar" -C "$tree" "$top"
    tar -rf "$at/twice.tar" -C "$tree" "$top/src/rcore.c"
    gzip -c "$at/twice.tar" >"$serve/twice.tar.gz"
    rm "$tree/$top/LICENSE"
    mkdir "$tree/$top/LICENSE"
    echo text >"$tree/$top/LICENSE/file"
    # Of mode 000 in the archive, so that anyone can make it.
    tar -cf "$at/folder.tar" -C "$tree" --exclude="$top/LICENSE" "$top"
    tar -rf "$at/folder.tar" -C "$tree" --mode=000 "$top/LICENSE"
    gzip -c "$at/folder.tar" >"$serve/folder.tar.gz"
    rm -r "$tree/$top/LICENSE"
    truncate -s 100G "$tree/$top/LICENSE"
    tar -cSzf "$serve/sparse.tar.gz" -C "$tree" "$top"
    rm "$tree/$top/LICENSE"
    cp -a "$at/LICENSE" "$tree/$top/LICENSE"
    echo 'not an archive' >"$serve/text.tar.gz"
    # Members outside the top folder, and one whose name holds a newline and then what reads as a listing's line of
    # a listed file (with a size of its own): one member, to be passed over as any unlisted one is.
    with_member release.tar.gz absolute.tar.gz /etc/pixelwell-test
    with_member release.tar.gz dot-dot.tar.gz "$top/../pixelwell-test"
    with_member release.tar.gz other-top.tar.gz other/pixelwell-test
    with_member release.tar.gz newline.tar.gz "$top/x"$'\n'"-rw-r--r-- 0/0 5 2023-04-18 12:00 $top/src/rcore.c"
    # A file of mode 000 among the listed ones (so in the archive, whoever makes it): its bytes are the release's all
    # the same.
    tar -cf "$at/mode-000.tar" -C "$tree" --exclude="$top/LICENSE" "$top"
    tar -rf "$at/mode-000.tar" -C "$tree" --mode=000 "$top/LICENSE"
    gzip -c "$at/mode-000.tar" >"$serve/mode-000.tar.gz"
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

# got <source> [<most bytes> [<most seconds> [<most members> [<most unpacked bytes>]]]]: source_release_get into a
# fresh work folder (work, unless one is set in into), within those bounds (the facts' by default); sets status, said
# (its output) and work.
got() {
    work=${into:-$(mktemp -d "$scratch/work.XXXXXX")}
    run source_release_get "$1" "$sums" "$raylib45_top" "$work" "${2:-$raylib45_most_bytes}" \
        "${3:-$raylib45_most_seconds}" "${4:-$raylib45_most_members}" "${5:-$raylib45_most_unpacked_bytes}"
    said=$output
    echo "$1: status $status: $said"
}

# with_member <archive in $serve> <new archive in $serve> <name> [<size>]: a copy of the archive with one more member of
# that name, any name at all (absolute, holding "..", a newline), of that many zero bytes (a sparse size costs nothing).
with_member() {
    python3 -c 'import gzip, io, sys, tarfile
source, target, name, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with tarfile.open(source) as old, gzip.open(target, "wb") as out, tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as new:
    for member in old.getmembers():
        new.addfile(member, old.extractfile(member) if member.isfile() else None)
    info = tarfile.TarInfo(name); info.size = size
    class Zeros(io.RawIOBase):
        def readinto(self, b):
            b[:] = bytes(len(b)); return len(b)
    new.addfile(info, io.BufferedReader(Zeros()) if size else None)' "$serve/$1" "$serve/$2" "$3" "${4:-0}"
}

# start_stream <bytes a second, or 0 for as fast as it goes>: a server on a free port of 127.0.0.1 that answers every
# request with an endless body of zeros, no size said; sets streamer (its pid) and stream (an address on it).
start_stream() {
    local port
    port=$(free_port)
    python3 -c 'import socket, sys, time
rate = int(sys.argv[2])
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(4)
while True:
    c, _ = s.accept()
    try:
        c.recv(4096)
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: application/gzip\r\n\r\n")
        while True:
            if rate:
                c.sendall(bytes(rate)); time.sleep(1)
            else:
                c.sendall(bytes(65536))
    except OSError:
        c.close()' "$port" "$1" &
    streamer=$!
    stream="http://127.0.0.1:$port/release.tar.gz"
    local _
    for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the streaming server did not start"
    return 1
}

# make_copy [<folder name>]: a copy of the source (in $scratch/src, or that folder) whose .deps/ borrows set-up's Debian raylib and the project's CUDA from the real
# one (the fallback finds the raylib already built), with stand-ins for the host's package tools
# (package_tools_stood_in).
make_copy() {
    local real="$src/.deps"
    for need in "$real/raylib/.recipe" "$src/$project_cuda_compiler_dir/.recipe" "$src/$project_cuda_runtime_dir/.recipe"; do
        [ -e "$need" ] || unavailable "no $need: scripts/setup has not set this machine up to its full depth"
    done
    copy="$scratch/${1:-src}"
    copy_source "$copy"
    mkdir -p "$copy/.deps"
    ln -s "$real/raylib" "$copy/$raylib_dir"
    ln -s "$src/$project_cuda_compiler_dir" "$copy/$project_cuda_compiler_dir"
    ln -s "$src/$project_cuda_runtime_dir" "$copy/$project_cuda_runtime_dir"
    stand_ins="$scratch/stand-ins" tools_log="$scratch/tools.log"
    package_tools_stood_in "$stand_ins" "$tools_log"
}

# run_to_window: the copy's scripts/run on a private X server, to its window, which is asked to close as a window
# manager does; the run must end with status 0. Sets program, what scripts/run started, and output.
run_to_window() {
    command -v Xvfb >/dev/null || unavailable "no Xvfb"
    local title=$window_title bound
    [ -n "$title" ]
    # scripts/run builds the program before its window shows: five minutes, as long again for each unit of load per
    # core beyond one.
    bound=$(($(load_scaled 300000) / 1000))
    # shellcheck disable=SC2016  # expanded by the inner shell
    in_copy "$src/scripts/libexec/with_xvfb" bash -c '"$1/scripts/run" >"$4" & run=$!
        "$2" "$3" "$5" || { kill "$run"; wait "$run"; exit 1; }
        wait "$run"' - "$copy" "$build/tests/helpers/close_window" "$title" "$scratch/run.stdout" "$bound"
    [ "$status" -eq 0 ]
    [[ $output == *"close_window: asked window"* ]]
    # Its own lines, and set-up's, go to standard error: standard output is the program's.
    if grep -E '^(run|setup): ' "$scratch/run.stdout"; then
        echo "on standard output"
        false
    fi
    program=$(sed -n 's/^run: building \([^ ]*\) in \(.*\)$/\2\/\1/p' <<<"$output")
    [ -x "$program" ]
}

# in_copy <command> [<argument>...]: runs it with the stand-ins first on PATH; sets status and output (both streams).
in_copy() {
    run env PATH="$stand_ins:$PATH" "$@"
    printf '%s: status %s\n%s\n' "$*" "$status" "$output"
    package_tools_not_called "$tools_log"
}

@test "the list is the release's: every file of raylib 4.5.0's build, each with its sum and size" {
    local tree="$scratch/listed"
    # Against the release's own files, kept beside the project on its machines: set-up's copy is made from the list.
    [ -f "$raylib45_test_archive_path" ] || skip "no $raylib45_test_archive_path: the release's build files are not beside the project"
    mkdir -p "$tree"
    tar -xzf "$raylib45_test_archive_path" -C "$tree"
    diff <(cd "$tree/$raylib45_top" && find . -type f -printf '%P\n' | LC_ALL=C sort |
        while read -r name; do echo "$(sha256sum <"$name" | cut -d ' ' -f 1) $(stat -c %s "$name") $name"; done) "$sums"
    # Not an empty list of an empty archive: the build's own files are in it.
    local file
    for file in CMakeLists.txt src/CMakeLists.txt src/raylib.h src/rcore.c; do
        grep -q " $file\$" "$sums" || { echo "the list lacks $file"; false; }
    done
}

@test "an archive of the release is unpacked, its listed files alone, each checked, and a spoilt one is refused by name" {
    local row name want size
    start_server
    size=$(grep ' src/rcore.c$' "$sums" | cut -d ' ' -f 2)
    # <archive in $serve>|<status>|<what it says, a glob; @ for the source>
    local rows=(
        "release.tar.gz|0|"
        "changed.tar.gz|1|$raylib45_top/src/rcore.c in @ differs from the release's (its sha256 is not *)"
        "longer.tar.gz|1|$raylib45_top/src/rcore.c in @ is $((size + 11)) bytes, not the release's $size"
        "missing.tar.gz|1|@ lacks $raylib45_top/src/rcore.c"
        "link.tar.gz|1|$raylib45_top/src/rcore.c in @ is not a plain file"
        "hard-link.tar.gz|1|$raylib45_top/src/rcore.c in @ is not a plain file"
        "fifo.tar.gz|1|$raylib45_top/src/rcore.c in @ is not a plain file"
        "twice.tar.gz|1|$raylib45_top/src/rcore.c is in @ more than once"
        "folder.tar.gz|1|$raylib45_top/LICENSE in @ is not a plain file"
        "sparse.tar.gz|1|$raylib45_top/LICENSE in @ is 107374182400 bytes, not the release's *"
        "text.tar.gz|1|@ is not a readable archive: *"
        "absolute.tar.gz|1|@ holds '/etc/pixelwell-test', outside its top folder $raylib45_top"
        "dot-dot.tar.gz|1|@ holds '$raylib45_top/../pixelwell-test', outside its top folder $raylib45_top"
        "other-top.tar.gz|1|@ holds 'other/pixelwell-test', outside its top folder $raylib45_top"
        "newline.tar.gz|0|"
        "mode-000.tar.gz|0|"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name want_status want <<<"$row"
        for source in "$base/$name" "$serve/$name"; do
            start=$SECONDS
            got "$source"
            [ "$status" -eq "$want_status" ]
            # shellcheck disable=SC2053  # the glob is the point
            [[ $said == ${want//@/"$source"} ]]
            [[ $said != *$'\n'* ]]
            [ $((SECONDS - start)) -le $(($(load_scaled 5000) / 1000)) ]
            if [ "$want_status" -eq 0 ]; then
                # Exactly the listed files, and the release's bytes.
                diff <(cut -d ' ' -f 3 "$sums") <(cd "$work/tree/$raylib45_top" && find . -type f -printf '%P\n' | LC_ALL=C sort)
                (cd "$work/tree/$raylib45_top" && sha256sum --quiet -c <(awk '{ print $1 "  " $3 }' "$sums"))
                [ ! -e "$work/tree/$raylib45_top/examples" ]
            elif [[ $want == *" bytes, not "* ]] || [[ $want == *" not a plain file" ]] || [[ $want == *"more than once" ]] ||
                [[ $want == *"outside its top folder"* ]]; then
                # Refused on the listing alone: nothing was unpacked.
                [ ! -e "$work/tree" ]
            fi
        done
    done
}

@test "the archive's size is bounded: the release at the bound is taken, one byte past it refused, an endless body cut" {
    local size
    start_server
    size=$(stat -c %s "$serve/release.tar.gz")
    # A relative path that begins with a dash is a path, never an option.
    cp "$serve/release.tar.gz" "$serve/-release.tar.gz"
    cd "$serve"
    # <source>|<most bytes>|<status>
    local rows=(
        "$base/release.tar.gz|$size|0"
        "$serve/release.tar.gz|$size|0"
        "-release.tar.gz|$size|0"
        "$base/release.tar.gz|$((size - 1))|1"
        "$serve/release.tar.gz|$((size - 1))|1"
        "-release.tar.gz|$((size - 1))|1"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r source most want_status <<<"$row"
        got "$source" "$most"
        [ "$status" -eq "$want_status" ]
        [ "$status" -eq 0 ] || [ "$said" = "$source is larger than the $most bytes a release of it may be" ]
        [ ! -e "$work/release.tar.gz" ] || [ "$(stat -c %s "$work/release.tar.gz")" -le $((most + 1)) ]
    done
    start_stream 0
    start=$SECONDS
    got "$stream" 10000000
    [ "$status" -eq 1 ]
    [ "$said" = "$stream is larger than the 10000000 bytes a release of it may be" ]
    [ "$(stat -c %s "$work/release.tar.gz")" -eq 10000001 ]
    [ $((SECONDS - start)) -le $(($(load_scaled 10000) / 1000)) ]
}

@test "the listing is bounded: members and unpacked bytes up to the bounds are taken, one past either refused at once" {
    local members unpacked row
    start_server
    members=$(tar -tzf "$serve/release.tar.gz" | wc -l)
    unpacked=$(tar -tvzf "$serve/release.tar.gz" | awk '{ s += $3 } END { print s }')
    # A small archive that says it unpacks to 100 GiB, in a member the build does not read.
    truncate -s 100G "$scratch/huge"
    tar -cSzf "$serve/huge.tar.gz" -C "$archives/tree" "$raylib45_top" -C "$scratch" huge \
        --transform "s|^huge\$|$raylib45_top/examples/huge|"
    # <source>|<most members>|<most unpacked bytes>|<status>|<what it says, @ for the source>
    local rows=(
        "$serve/release.tar.gz|$members|$unpacked|0|"
        "$base/release.tar.gz|$members|$unpacked|0|"
        "$serve/release.tar.gz|$((members - 1))|$unpacked|1|@ holds more than the $((members - 1)) members a release of it may"
        "$serve/release.tar.gz|$members|$((unpacked - 1))|1|@ unpacks to more than the $((unpacked - 1)) bytes a release of it may"
        "$base/huge.tar.gz|||1|@ unpacks to more than the $raylib45_most_unpacked_bytes bytes a release of it may"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r source most_members most_unpacked want_status want <<<"$row"
        start=$SECONDS
        got "$source" "" "" "$most_members" "$most_unpacked"
        [ "$status" -eq "$want_status" ]
        [ "$said" = "${want//@/"$source"}" ]
        [ "$status" -eq 0 ] || [ ! -e "$work/tree" ]
        [ $((SECONDS - start)) -le $(($(load_scaled 10000) / 1000)) ]
    done
}

@test "a work folder on a full disk is this machine's failure (status 2, the reason named), not the release's" {
    need_mount_namespace "a full disk of its own"
    start_server
    local row
    for source in "$serve/release.tar.gz" "$base/release.tar.gz"; do
        mkdir -p "$scratch/full"
        # shellcheck disable=SC2016  # expanded by the inner shell
        run "${mount_namespace[@]}" bash -c '
            mount -t tmpfs -o size=1m tmpfs "$1" && cd "$2" && . scripts/lib/source_release.sh &&
            source_release_get "$3" "$4" "$5" "$1" "$6" "$7" "$8" "$9"' - "$scratch/full" "$src" "$source" "$sums" \
            "$raylib45_top" "$raylib45_most_bytes" "$raylib45_most_seconds" "$raylib45_most_members" \
            "$raylib45_most_unpacked_bytes"
        echo "$source: status $status: $output"
        [ "$status" -eq 2 ]
        [[ $output == "could not "*"No space left on device"* ]]
        [[ $output != *$'\n'* ]]
    done
}

@test "the fetch's time is bounded: a body that flows, but too slowly to end, is given up on at the bound" {
    start_server
    got "$base/release.tar.gz" "$raylib45_most_bytes" 3
    [ "$status" -eq 0 ]
    # 2 kB a second: past the stall bound's 1 kB, never ending.
    start_stream 2048
    start=$SECONDS
    got "$stream" "$raylib45_most_bytes" 3
    [ "$status" -eq 1 ]
    [[ $said == "could not fetch $stream: (28) "* ]]
    [ $((SECONDS - start)) -ge 3 ]
    [ $((SECONDS - start)) -le $(($(load_scaled 8000) / 1000)) ]
    [ "$(stat -c %s "$work/release.tar.gz")" -ge 4096 ]
}

@test "an address's password is never printed nor put on a command line, and its scheme is read in any case" {
    local port curl_log="$scratch/curl.log"
    start_server
    port=${base##*:}
    # curl as a function, which the fetch calls in its place, logging its arguments.
    # shellcheck disable=SC2317  # called by source_release_get
    curl() {
        echo "$*" >>"$curl_log"
        command curl "$@"
    }
    # <source>|<status>|<what it says>
    local rows=(
        "http://someone:secret@127.0.0.1:$port/release.tar.gz|0|"
        "http://someone:secret@127.0.0.1:$port/no-such.tar.gz|1|could not fetch http://127.0.0.1:$port/no-such.tar.gz: (22) *404*"
        "http://someone:secret@127.0.0.1:1/release.tar.gz|1|could not fetch http://127.0.0.1:1/release.tar.gz: (7) *"
        "HTTP://127.0.0.1:$port/release.tar.gz|0|"
        "Http://127.0.0.1:$port/release.tar.gz|0|"
        "FTP://127.0.0.1/release.tar.gz|1|FTP://127.0.0.1/release.tar.gz: not an http:// or https:// address, nor the path of an archive"
        "http://someone:secret#/?x@127.0.0.1:$port/no-such.tar.gz|1|could not fetch http://127.0.0.1:$port/no-such.tar.gz: *"
        "http://127.0.0.1:$port/release.tar.gz?token=secret|0|"
        "http://127.0.0.1:$port/no-such.tar.gz?token=secret#part|1|could not fetch http://127.0.0.1:$port/no-such.tar.gz?...: (22) *404*"
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r source want_status want <<<"$row"
        got "$source"
        [ "$status" -eq "$want_status" ]
        # shellcheck disable=SC2053  # the glob is the point
        [ "$status" -eq 0 ] || [[ $said == $want ]]
        [[ $said != *secret* ]]
    done
    [ -s "$curl_log" ]
    run grep -c secret "$curl_log"
    [ "$output" = 0 ]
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
        [ $((SECONDS - start)) -le $(($(load_scaled 5000) / 1000)) ]
    done
}

# start_listener <backlog> <connections of its own> <accept one: yes|no>: a listener on a free port of 127.0.0.1 that
# sends nothing, its queue holding that many connections of its own; sets port, and server (its pid, which teardown
# ends) once it says it listens, rather than after a fixed time, which a loaded machine may not give it.
start_listener() {
    local waited=0
    port=$(free_port)
    python3 -c 'import socket, sys, time
port, backlog, own, accept, mark = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port)); s.listen(backlog)
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(own)]
open(mark, "w").close()
if accept == "yes":
    c, _ = s.accept()
time.sleep(120)' "$port" "$1" "$2" "$3" "$scratch/listening.$port" &
    server=$!
    while [ ! -e "$scratch/listening.$port" ] && [ "$waited" -lt "$(load_scaled 10000)" ]; do
        sleep 0.05
        waited=$((waited + 50))
    done
    [ -e "$scratch/listening.$port" ] || { echo "the listener did not start"; return 1; }
}

@test "a server whose queue of connections is full, so that none is made, is given up on at the connect bound" {
    local start
    # Its queue filled by a connection of its own, the kernel drops the next one's handshake, as a host that does
    # not answer does.
    start_listener 0 1 no
    start=$SECONDS
    got "http://127.0.0.1:$port/release.tar.gz"
    [ "$status" -eq 1 ]
    [[ $said == "could not fetch http://127.0.0.1:$port/release.tar.gz: (28) "* ]]
    # Not before a handshake that needs three tries (1 + 2 + 4 s) could be made, and within half a minute.
    echo "given up after $((SECONDS - start)) s (the bound: $source_release_connect_seconds s)"
    [ $((SECONDS - start)) -ge 7 ]
    [ "$source_release_connect_seconds" -le 30 ]
    [ $((SECONDS - start)) -ge "$source_release_connect_seconds" ]
    [ $((SECONDS - start)) -le $((source_release_connect_seconds + $(load_scaled 10000) / 1000)) ]
}

@test "a server that takes the connection and sends nothing is given up on at the stall bound" {
    local start
    start_listener 4 0 yes
    start=$SECONDS
    got "http://127.0.0.1:$port/release.tar.gz"
    [ "$status" -eq 1 ]
    [[ $said == "could not fetch http://127.0.0.1:$port/release.tar.gz: (28) "* ]]
    # Not before a server that pauses for a few seconds could go on, and within a minute.
    echo "given up after $((SECONDS - start)) s (the bound: $source_release_stall_seconds s)"
    [ $((SECONDS - start)) -ge 5 ]
    [ "$source_release_stall_seconds" -le 60 ]
    [ $((SECONDS - start)) -ge "$source_release_stall_seconds" ]
    [ $((SECONDS - start)) -le $((source_release_stall_seconds + $(load_scaled 10000) / 1000)) ]
}

@test "a TERM, INT or HUP to set-up or scripts/package during the fetch ends it within two seconds, curl with it, nothing staged left" {
    local signal first entry
    make_copy
    start_stream 2048
    for entry in "scripts/setup package" scripts/package; do
    for signal in TERM INT HUP; do
        # A process group of its own, so that what is left of it can be seen, and does not ignore SIGINT as a
        # background job otherwise would.
        set -m
        # shellcheck disable=SC2086  # the entry's words
        PIXELWELL_RAYLIB_SOURCE=$stream PATH="$stand_ins:$PATH" "$copy"/$entry >"$scratch/setup.log" 2>&1 &
        first=$!
        set +m
        # Until the fetch has begun: ten seconds, as long again for each unit of load per core beyond one.
        for _ in $(seq "$(load_scaled 100)"); do
            [ -s "$copy/$raylib45_dir.fetch.partial/release.tar.gz" ] && break
            sleep 0.1
        done
        echo "$entry:"
        [ -s "$copy/$raylib45_dir.fetch.partial/release.tar.gz" ] || echo "the fetch had not begun when $signal was sent"
        ends_at_once "$signal" "$first" 2000 "$scratch/setup.log"
        [ -z "$(find "$copy/.deps" -maxdepth 2 -name '*.partial')" ]
    done
    done
    package_tools_not_called "$tools_log"
}

@test "set-up, as a user, removes what an earlier run left staged, whatever its modes, then builds raylib 4.5" {
    [ "$(id -u)" -eq 0 ] || skip "needs root, to run set-up as another user"
    make_copy
    local home user_copy
    # A folder another user owns, reached through folders all may pass.
    home=$(mktemp -d /tmp/pixelwell-setup-user.XXXXXX)
    chmod 0755 "$home"
    user_copy="$home/src"
    cp -a "$copy" "$user_copy"
    cp "$serve/release.tar.gz" "$home/release.tar.gz"
    # What a run killed while unpacking a spoilt archive would leave: a folder of mode 000 holding a file.
    mkdir -p "$user_copy/$raylib45_dir.fetch.partial/$raylib45_top/LICENSE"
    echo text >"$user_copy/$raylib45_dir.fetch.partial/$raylib45_top/LICENSE/file"
    chown -R 65534:65534 "$home"
    chmod 000 "$user_copy/$raylib45_dir.fetch.partial/$raylib45_top/LICENSE"
    run setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$home" TMPDIR="$home" PATH="$stand_ins:$PATH" \
        PIXELWELL_RAYLIB_SOURCE="$home/release.tar.gz" "$user_copy/scripts/setup" package
    echo "$output"
    local built=$status
    # Cleared as root: the case's own folder, no mount under it.
    [ -z "$(findmnt -n -o TARGET -R --target "$home" | grep -F "$home" || true)" ]
    [ "$built" -eq 0 ] || { rm -rf --one-file-system "$home"; false; }
    [[ $output == *"setup: raylib 4.5 built into $user_copy/$raylib45_dir"* ]]
    [ -z "$(find "$user_copy/.deps" -maxdepth 2 -name '*.partial')" ] || { rm -rf --one-file-system "$home"; false; }
    # The files it kept, the same bytes whoever keeps them: owned by 0:0 in the archive, not by the user.
    local owners
    owners=$(tar -tvzf "$user_copy/$raylib45_checked" | awk '{ print $2 }' | sort -u)
    echo "the kept archive's owners: $owners"
    [ "$owners" = 0/0 ] || { rm -rf --one-file-system "$home"; false; }
    rm -rf --one-file-system "$home"
    package_tools_not_called "$tools_log"
}

@test "set-up builds raylib 4.5 from the release, and scripts/run shows its window linked against it" {
    make_copy
    start_server
    export PIXELWELL_RAYLIB_SOURCE="$base/release.tar.gz"
    in_copy "$copy/scripts/setup" program
    [ "$status" -eq 0 ]
    [[ $output == *"setup: raylib 4.5 built into $copy/$raylib45_dir"* ]]
    [ -e "$copy/$raylib45_dir/lib/libraylib.so.450" ]
    # The files it read and checked, kept for the tests: the listed ones alone, the same bytes as this tree's copy.
    diff <(awk -v top="$raylib45_top" '{ print top "/" $3 }' "$sums") <(tar -tzf "$copy/$raylib45_checked" | grep -v '/$')
    cmp "$copy/$raylib45_checked" "$raylib45_checked_path"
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

@test "set-up builds raylib 4.5 in a checkout whose path holds a space, quotes, a dollar and a percent, the same library" {
    local ours="$src/$raylib45_dir"
    [ -e "$ours/.recipe" ] || unavailable "no $ours: set-up has not built raylib 4.5 here, to compare with"
    # shellcheck disable=SC2016  # the $ is the point
    make_copy 'with space '"'"'q'"'"' "d$HOME" 5%'
    # A TMPDIR of its own, which no other run of set-up writes to.
    mkdir "$scratch/tmp"
    TMPDIR="$scratch/tmp" PIXELWELL_RAYLIB_SOURCE="$serve/release.tar.gz" in_copy "$copy/scripts/setup" program
    [ "$status" -eq 0 ]
    [[ $output == *"setup: raylib 4.5 built into $copy/$raylib45_dir"* ]]
    diff "$ours/.recipe" "$copy/$raylib45_dir/.recipe"
    cmp "$ours/lib/libraylib.so.4.5.0" "$copy/$raylib45_dir/lib/libraylib.so.4.5.0"
    # It was built in a scratch folder in TMPDIR, whose path is plain, and that folder is gone.
    grep -q "Entering directory '$scratch/tmp/pixelwell-raylib45\.[^/]*/" "$copy/.deps/logs/build-raylib-4.5-with-its-Makefile.log"
    [ -z "$(find "$scratch/tmp" -maxdepth 1 -name 'pixelwell-raylib45.*')" ]
    # A TMPDIR whose path is not plain is passed over for /tmp.
    mkdir "$scratch/t mp"
    rm -rf --one-file-system "${copy:?}/${raylib45_dir:?}"
    TMPDIR="$scratch/t mp" PIXELWELL_RAYLIB_SOURCE="$serve/release.tar.gz" in_copy "$copy/scripts/setup" program
    [ "$status" -eq 0 ]
    cmp "$ours/lib/libraylib.so.4.5.0" "$copy/$raylib45_dir/lib/libraylib.so.4.5.0"
    grep -q "Entering directory '/tmp/pixelwell-raylib45\.[^/]*/" "$copy/.deps/logs/build-raylib-4.5-with-its-Makefile.log"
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
        [[ $output == *"setup: raylib $raylib_built already in $copy/$raylib_dir"* ]]
        [ ! -e "$copy/$raylib45_dir" ]
        [ ! -e "$copy/$raylib45_checked" ]
        [ -z "$(find "$copy/.deps" -maxdepth 1 -name '*.partial')" ]
    done
    # scripts/run goes on to its window, against Debian's raylib.
    PIXELWELL_RAYLIB_SOURCE="http://127.0.0.1:1/release.tar.gz" run_to_window
    [[ $output == *"setup: raylib 4.5 cannot be had (could not fetch "* ]]
    [[ $(ldd "$program") == *"libraylib.so.${raylib_built%%.*}"*" => $copy/$raylib_dir/lib/"* ]]
    [[ $(ldd "$program") != *libraylib.so.450* ]]
}

@test "set-up on a full disk stops with a failure that names it, at every depth, and takes no other raylib for it" {
    need_mount_namespace "a full disk of its own"
    make_copy
    local depth links
    links=$(cd "$copy/.deps" && for link in *; do printf '%s %s\n' "$link" "$(readlink "$link")"; done)
    for depth in program package tests; do
        # .deps on a disk of 3 MB, the links into the real one made again there.
        # shellcheck disable=SC2016  # expanded by the inner shell
        run "${mount_namespace[@]}" env PATH="$stand_ins:$PATH" \
            PIXELWELL_RAYLIB_SOURCE="$serve/release.tar.gz" bash -c '
                mount -t tmpfs -o size=3m tmpfs "$1/.deps" &&
                while read -r name target; do ln -s "$target" "$1/.deps/$name"; done <<<"$2" &&
                exec "$1/scripts/setup" "$3"' - "$copy" "$links" "$depth"
        printf 'setup %s: status %s\n%s\n' "$depth" "$status" "$output"
        [ "$status" -eq 1 ]
        a_line_is "$output" "setup: step 'fetch raylib 4.5.0's source release' failed: could not unpack *No space left on device; the disk that holds $copy/.deps is full (* kB free)"
        [[ $output != *"cannot be had"* ]]
        [[ $output != *"setup: CUDA"* ]]
        ! a_line_is "$output" "*line [0-9]*: *"
    done
    package_tools_not_called "$tools_log"
}

# a_line_is <text> <glob>: a line of the text matches the glob.
a_line_is() {
    local line
    while IFS= read -r line; do
        # shellcheck disable=SC2053  # the glob is the point
        [[ $line == $2 ]] && return 0
    done <<<"$1"
    return 1
}

@test "set-up for the package stops where raylib 4.5 cannot be had, before the rest, and with --raylib6 never fetches it" {
    make_copy
    # <options>|<status>|<a line it must say, a glob>|<a line it must not say, a glob>|<a package of the build's
    # reported not installed, or ->: only once the release is had would it be installed, so that where it cannot be,
    # set-up stops having installed nothing (the stand-in apt-get would log the call)
    local rows=(
        "|1|setup: PIXELWELL_RAYLIB_SOURCE=<address or path> points set-up at a mirror*scripts/package --raylib6 makes a package of Debian's raylib*|setup: CUDA *|lintian"
        "--raylib6|0|setup: the package is to carry Debian's raylib $raylib_built, as asked (--raylib6): raylib 4.5 is not fetched|setup: fetch raylib 4.5.0*|-"
    )
    local row options want_status want not missing
    for row in "${rows[@]}"; do
        IFS='|' read -r options want_status want not missing <<<"$row"
        package_tools_stood_in "$stand_ins" "$tools_log"
        [ "$missing" = - ] ||
            printf '#!/bin/sh\ncase "$*" in *%s*) exit 1 ;; esac\nprintf "install ok installed"\n' "$missing" >"$stand_ins/dpkg-query"
        # shellcheck disable=SC2086  # the options, a word each
        PIXELWELL_RAYLIB_SOURCE="http://127.0.0.1:1/release.tar.gz" in_copy "$copy/scripts/setup" package $options
        [ "$status" -eq "$want_status" ]
        a_line_is "$output" "$want"
        ! a_line_is "$output" "$not" || { echo "it said $not"; false; }
    done
    [[ $output == *"setup: raylib $raylib_built already in $copy/$raylib_dir"* ]]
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
