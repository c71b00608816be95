#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the project facts, set by load_values and project_env_read
# The Debian package as scripts/package makes it (its build, scripts/libexec/build_package, into a folder of this tree's
# own, built by the first case and read by the others: ctest runs that one first, tests/shell/CMakeLists.txt): its
# control fields and contents, table by table; the programs stripped, hardened, finding raylib through their own
# folder, pixelwell's device code in the project's forms; Debian's checkers. The one lintian warning left is named
# here, with its reason.
# Values: src, package_tree, version.

other=""
teardown() {
    # The second copy of the reproducible build, where another user reached it; nothing is mounted there (the build's
    # mounts are its namespace's).
    [ -n "$other" ] || return 0
    ! findmnt -rn -o TARGET | grep -qF "$other" || { echo "something is mounted under $other: left in place"; return 1; }
    rm -rf --one-file-system "$other"
}

setup() {
    load ../helpers/common
    load_values
    [ -x "$project_cuda_nvcc" ] || unavailable "no $project_cuda_nvcc: scripts/setup has not provided the project's CUDA"
    command -v dpkg-deb >/dev/null || unavailable "no dpkg-deb"
    # The raylib it carries: 4.5 where set-up could build it; else, as scripts/package --raylib6 makes it, the one
    # set-up builds from Debian's sources, which its version names. Asked for a source of raylib 4.5 of its own
    # (PIXELWELL_RAYLIB_SOURCE), the suite has it.
    # raylib_prefix: where set-up built the raylib it carries.
    raylib_prefix="$src/$raylib45_dir" raylib_soname=libraylib.so.450 revision=1 options=()
    if [ ! -e "$raylib_prefix/lib/libraylib.so.450" ]; then
        [ -z "${PIXELWELL_RAYLIB_SOURCE:-}" ] || unavailable "no raylib 4.5 from $PIXELWELL_RAYLIB_SOURCE"
        raylib_prefix="$src/$raylib_dir"
        raylib_soname=$(objdump -p "$raylib_prefix/lib/libraylib.so" | sed -n 's/^ *SONAME *//p')
        revision="1+raylib${raylib_built%%.*}" options=(--raylib6)
    fi
    mkdir -p "$package_tree"
    # The package the first case built in this ctest run (its path in built_for_cases); a case run outside ctest builds
    # it itself.
    built_for_cases="$package_tree/built-for-cases"
    [ "$BATS_TEST_DESCRIPTION" != "the package builds, once for the cases that read it" ] || return 0
    if [ "${PIXELWELL_BATS_FIRST_RAN:-}" = 1 ]; then
        deb=$(cat "$built_for_cases")
        [ -f "$deb" ] || { echo "no package built for the cases: $deb"; return 1; }
    else
        build_for_cases
    fi
    echo "package: $deb"
}

# build_for_cases: the package built into the package tree, as scripts/package builds it; sets deb, its path.
build_for_cases() {
    deb=$(flock "$package_tree.lock" "$src/scripts/libexec/build_package" "${options[@]}" "$package_tree" \
        2>"$BATS_TEST_TMPDIR/build.log") || {
        cat "$BATS_TEST_TMPDIR/build.log"
        return 1
    }
}

@test "the package builds, once for the cases that read it" {
    rm -f "$built_for_cases" "$package_tree"/pixelwell_*_amd64.deb
    build_for_cases
    cat "$BATS_TEST_TMPDIR/build.log"
    [ "$deb" = "$package_tree/pixelwell_${version}-${revision}_amd64.deb" ]
    [ -f "$deb" ]
    echo "$deb" >"$built_for_cases"
}

@test "the control fields" {
    local row field pattern value
    local rows=(
        "Package|^pixelwell$"
        "Version|^$version-${revision//+/\\+}$"
        "Architecture|^amd64$"
        "Section|^non-free/graphics$"
        "Priority|^optional$"
        "Maintainer|^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$"
        'Depends|^libc6 \(>= 2\.[0-9]+\), libgcc-s1 \(>= [0-9.]+\), libgl1, libstdc\+\+6 \(>= [0-9.]+\), libx11-6$'
        "Recommends|^[a-z0-9.+-]+(, [a-z0-9.+-]+)*$"
        "Suggests|^nvidia-driver \\(>= $project_cuda_driver_series\\)$"
        "Installed-Size|^[0-9]+$"
        "Description|^window painted by a CUDA kernel every frame"
    )
    for row in "${rows[@]}"; do
        field=${row%%|*} pattern=${row#*|}
        value=$(dpkg-deb -f "$deb" "$field")
        echo "$field: $value"
        [[ $value =~ $pattern ]]
    done
    # What the package carries itself is depended on by nothing.
    run dpkg-deb -f "$deb" Depends Recommends Suggests
    [[ $output != *raylib* && $output != *cudart* && $output != *glfw* ]]
}

@test "each package recommended holds a library the raylib carried loads at run time, or the launcher's notify-send" {
    # The libraries GLFW opens itself, by name, are strings in the raylib carried, which holds GLFW. Each recommended
    # package must install one of them, or the notify-send the launcher it carries calls (read from the host's package
    # database: set-up installed them, or their development packages, here). None is depended on.
    local sonames recommended package depends launcher="$BATS_TEST_TMPDIR/pixelwell-launch"
    mapfile -t sonames < <(strings "$raylib_prefix/lib/$raylib_soname" | grep -E '^lib[A-Za-z0-9_-]+\.so\.[0-9]+$')
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/pixelwell-launch >"$launcher"
    recommended=$(dpkg-deb -f "$deb" Recommends)
    depends=$(dpkg-deb -f "$deb" Depends)
    [ -n "$recommended" ]
    for package in ${recommended//,/ }; do
        echo "recommended: $package"
        [[ ", $depends," != *", $package"[\ ,]* ]]
        dpkg-query -L "$package" >"$BATS_TEST_TMPDIR/files" 2>/dev/null || unavailable "$package is not installed here"
        if grep -q -x /usr/bin/notify-send "$BATS_TEST_TMPDIR/files"; then
            grep -q 'notify-send --app-name=pixelwell' "$launcher"
        else
            grep -q -F -x -f <(printf '/usr/lib/x86_64-linux-gnu/%s\n' "${sonames[@]}") "$BATS_TEST_TMPDIR/files"
        fi
    done
    [[ ", $recommended," == *", libnotify-bin,"* ]]
}

@test "the contents, owned by root, each with its mode, and nothing else" {
    local want got
    want=$(sort <<EOF
-rwxr-xr-x ./usr/bin/pixelwell
-rwxr-xr-x ./usr/bin/pixelwell-cpu
-rwxr-xr-x ./usr/bin/pixelwell-launch
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/pixelwell/$raylib_soname
-rw-r--r-- ./usr/share/applications/org.pixelwell.pixelwell.desktop
-rw-r--r-- ./usr/share/doc/pixelwell/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/pixelwell/copyright
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/pixelwell.svg
lrwxrwxrwx ./usr/share/man/man1/pixelwell-cpu.1.gz -> pixelwell.1.gz
lrwxrwxrwx ./usr/share/man/man1/pixelwell-launch.1.gz -> pixelwell.1.gz
-rw-r--r-- ./usr/share/man/man1/pixelwell.1.gz
-rw-r--r-- ./usr/share/metainfo/org.pixelwell.pixelwell.metainfo.xml
EOF
)
    got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | sed -E 's/ +/ /g' | sort)
    diff <(echo "$want" | sed -E 's/^([^ ]+) /\1 root\/root /') <(echo "$got") || {
        echo "the package holds:"
        dpkg-deb -c "$deb"
        return 1
    }
    # Every folder too is root's and 0755.
    run bash -c "dpkg-deb -c '$deb' | awk '\$1 ~ /^d/ && (\$1 != \"drwxr-xr-x\" || \$2 != \"root/root\")'"
    [ -z "$output" ]
}

@test "the programs are stripped and find raylib in the package's folder, and pixelwell's device code is sm_52 and PTX" {
    local root="$BATS_TEST_TMPDIR/root" program cuobjdump
    dpkg-deb -x "$deb" "$root"
    for program in pixelwell pixelwell-cpu; do
        file "$root/usr/bin/$program"
        [[ $(file -b "$root/usr/bin/$program") == *", stripped"* ]]
        # shellcheck disable=SC2016  # $ORIGIN is the loader's own
        [ "$(readelf -d "$root/usr/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')" = \
            '$ORIGIN/../lib/x86_64-linux-gnu/pixelwell' ]
        readelf -d "$root/usr/bin/$program" | grep -q 'FLAGS.*BIND_NOW'
    done
    [[ $(file -b "$root/usr/lib/x86_64-linux-gnu/pixelwell/$raylib_soname") == *", stripped"* ]]
    cuobjdump="$src/$project_cuda_compiler_dir/bin/cuobjdump"
    [ -x "$cuobjdump" ] || unavailable "no cuobjdump in the project's CUDA"
    "$cuobjdump" -lelf "$root/usr/bin/pixelwell" | grep -q "sm_$project_cuda_architecture"
    "$cuobjdump" -lptx "$root/usr/bin/pixelwell" | grep -q "sm_$project_cuda_architecture"
}

@test "lintian finds no error and no warning but the one named, and the desktop entry and metainfo pass their checkers" {
    need_tool lintian "$(command -v lintian || true)"
    need_tool desktop-file-validate "$(command -v desktop-file-validate || true)"
    need_tool appstreamcli "$(command -v appstreamcli || true)"
    local root="$BATS_TEST_TMPDIR/root" findings
    dpkg-deb -x "$deb" "$root"
    desktop-file-validate "$root/usr/share/applications/org.pixelwell.pixelwell.desktop"
    metainfo_passes "$root/usr/share/metainfo/org.pixelwell.pixelwell.metainfo.xml"
    # initial-upload-closes-no-bugs: a first Debian upload is expected to close the bug that asked for the package;
    # this package is built outside Debian's archive, and no such bug exists. appstream-metadata-validation-failed
    # (lintian on Debian 13): appstreamcli's one warning there, no homepage, which metainfo_passes names.
    run lintian "$deb"
    echo "$output"
    findings=$(grep -E '^[EW]: ' <<<"$output" | grep -v -E '^W: pixelwell: appstream-metadata-validation-failed ' || true)
    # lintian takes only a Debian revision of 1 for a first upload; a package of raylib 6 (1+raylib6) draws no warning.
    if [ "$revision" = 1 ]; then
        [ "$findings" = "W: pixelwell: initial-upload-closes-no-bugs [usr/share/doc/pixelwell/changelog.Debian.gz:1]" ]
    else
        [ -z "$findings" ]
    fi
}

# copy_with_deps <folder>: the source in that folder, with copies of what set-up provided for the package, not links
# to this tree's.
copy_with_deps() {
    local need
    copy_source "$1"
    for need in "$project_cuda_compiler_dir" "$project_cuda_runtime_dir" "${raylib_prefix#"$src/"}"; do
        [ -e "$src/$need/.recipe" ] || unavailable "no $src/$need: scripts/setup package has not run"
        mkdir -p "$(dirname "$1/$need")"
        cp -a "$src/$need" "$1/$need"
    done
}

# reproducible_copy <folder>: a checkout of its own in that folder, one commit of this tree as it stands (made at
# commit_time), with copies of what set-up provided for the package, not links to this tree's.
commit_time=1767225600
reproducible_copy() {
    copy_with_deps "$1"
    git -C "$1" init -q
    git -C "$1" add -A
    GIT_AUTHOR_DATE="@$commit_time +0000" GIT_COMMITTER_DATE="@$commit_time +0000" \
        git -C "$1" -c user.name=pixelwell -c user.email=pixelwell@users.noreply.invalid commit -q -m "one commit"
}

@test "two builds of one commit, in two folders at two times, make the same package byte for byte, naming neither" {
    local one="$BATS_TEST_TMPDIR/a" two deb_one deb_two as_user=() when
    local root="$BATS_TEST_TMPDIR/unpacked"
    # The second where another user can reach it, under a name of another length.
    other=$(mktemp -d /tmp/pixelwell-other-build.XXXXXX)
    chmod 0711 "$other"
    two="$other/a/much/longer/folder/of/its/own"
    # The point is the build's mount namespace; where none can be made (a chroot's user), the next case holds.
    local why
    why=$(unshare --mount --propagation private true 2>&1) ||
        why=$(unshare --user --map-root-user --mount --propagation private true 2>&1) ||
        skip "no mount namespace can be made here ($why): the package is built in place, as the next case checks"
    reproducible_copy "$one"
    reproducible_copy "$two"
    # The second copy's files dated otherwise, and its build in another zone, locale, umask and temporary folder; as
    # root, built by another user, in a user namespace of its own.
    find "$two" -exec touch -h -d "2001-02-03 04:05:06" {} +
    mkdir -p "$two/tmp"
    if [ "$(id -u)" -eq 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups \
        unshare --user --map-root-user --mount true 2>/dev/null; then
        chown -R 65534:65534 "$two"
        as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    run env -u SOURCE_DATE_EPOCH "$one/scripts/libexec/build_package" "${options[@]}" "$one/build-package"
    echo "$output"
    [ "$status" -eq 0 ]
    deb_one=$(tail -n 1 <<<"$output")
    [[ $output == *"package: building at fixed paths, in a namespace of its own: "*", the package then put in $one/build-package"* ]]
    sleep 1
    run "${as_user[@]}" env -u SOURCE_DATE_EPOCH HOME="$two" TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 TMPDIR="$two/tmp" \
        bash -c 'umask 027 && exec "$@"' - "$two/scripts/libexec/build_package" "${options[@]}" "$two/out"
    echo "${as_user[*]:-as $(id -un)}: $output"
    [ "$status" -eq 0 ]
    deb_two=$(tail -n 1 <<<"$output")
    [ "$(basename "$deb_one")" = "$(basename "$deb_two")" ]
    sha256sum "$deb_one" "$deb_two"
    cmp "$deb_one" "$deb_two"
    # Neither copy's folder, nor this tree's, in any file; every date the commit's.
    dpkg-deb -R "$deb_one" "$root"
    run grep -rlF -e "$one" -e "$src" "$root"
    [ -z "$output" ]
    when=$(TZ=UTC date -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')
    run bash -c "{ dpkg-deb --fsys-tarfile '$deb_one'; } | TZ=UTC tar -tv --full-time | awk '\$4 \" \" \$5 != \"$when\"'"
    [ -z "$output" ]
    run bash -c "{ dpkg-deb --ctrl-tarfile '$deb_one'; } | TZ=UTC tar -tv --full-time | awk '\$4 \" \" \$5 != \"$when\"'"
    [ -z "$output" ]
}

@test "where no mount namespace can be made, the package is built at the folders themselves, and says so" {
    local copy="$BATS_TEST_TMPDIR/copy" stand_ins="$BATS_TEST_TMPDIR/stand-ins"
    reproducible_copy "$copy"
    mkdir -p "$stand_ins"
    printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$stand_ins/unshare"
    chmod +x "$stand_ins/unshare"
    run env PATH="$stand_ins:$PATH" "$copy/scripts/libexec/build_package" "${options[@]}" "$copy/out"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"package: no mount namespace can be made here: building in $copy and $copy/out themselves,"* ]]
    # Each form tried and refused is a question, not a failure: its words are not shown.
    [[ $output != *"unshare failed"* ]]
    [ -f "$(tail -n 1 <<<"$output")" ]
    [[ $(tail -n 1 <<<"$output") == "$copy/out/pixelwell_"*"_amd64.deb" ]]
}

@test "two builds into one folder others may write to: the second waits, both make the package, no planted link followed" {
    local victim="$BATS_TEST_TMPDIR/victim" name one two status_one=0 status_two=0
    other=$(mktemp -d /tmp/pixelwell-shared-out.XXXXXX)
    chmod 0777 "$other"
    name="pixelwell_$version-${revision}_amd64.deb"
    echo "a file of root's own" >"$victim"
    mkdir "$victim.folder"
    # Links another user could plant: at the name the package was once staged under, to a file of root's, and at its
    # own name, to a folder of root's.
    ln -s "$victim" "$other/.$name.partial"
    ln -s "$victim.folder" "$other/$name"
    "$src/scripts/libexec/build_package" "${options[@]}" "$other" >"$BATS_TEST_TMPDIR/one.out" 2>"$BATS_TEST_TMPDIR/one.err" &
    one=$!
    sleep 2
    "$src/scripts/libexec/build_package" "${options[@]}" "$other" >"$BATS_TEST_TMPDIR/two.out" 2>"$BATS_TEST_TMPDIR/two.err" &
    two=$!
    wait "$one" || status_one=$?
    wait "$two" || status_two=$?
    cat "$BATS_TEST_TMPDIR/one.err" "$BATS_TEST_TMPDIR/two.err"
    [ "$status_one" -eq 0 ]
    [ "$status_two" -eq 0 ]
    grep -q -x "package: another build into $other is running: waiting for it to end" "$BATS_TEST_TMPDIR/two.err"
    [ "$(tail -n 1 "$BATS_TEST_TMPDIR/one.out")" = "$other/$name" ]
    [ "$(tail -n 1 "$BATS_TEST_TMPDIR/two.out")" = "$other/$name" ]
    [ "$(cat "$victim")" = "a file of root's own" ]
    [ -z "$(ls -A "$victim.folder")" ]
    [ ! -L "$other/$name" ]
    [ "$(dpkg-deb -f "$other/$name" Package)" = pixelwell ]
    [ "$(stat -c %a "$other/$name")" = 644 ]
    # Nothing staged is left, and the planted link is as it was.
    [ "$(find "$other" -mindepth 1 -maxdepth 1 -name '.*' ! -name ".$name.partial" -printf '%P\n')" = "" ]
    [ "$(readlink "$other/.$name.partial")" = "$victim" ]
}

@test "a TERM, INT or HUP ends the build at once, in a namespace or in place, and no package appears after" {
    local row signal where out stand_ins="$BATS_TEST_TMPDIR/stand-ins" first path pid
    mkdir -p "$stand_ins"
    printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$stand_ins/unshare"
    chmod +x "$stand_ins/unshare"
    # <signal>|<where it builds>
    local rows=("TERM|namespace" "INT|namespace" "HUP|namespace" "KILL|namespace" "TERM|in place")
    for row in "${rows[@]}"; do
        IFS='|' read -r signal where <<<"$row"
        out=$(mktemp -d "$BATS_TEST_TMPDIR/out.XXXXXX")
        path=$PATH
        [ "$where" = namespace ] || path="$stand_ins:$PATH"
        # A process group of its own, so that what is left of it can be seen; job control, so that SIGINT is not
        # ignored as in a background job.
        set -m
        env PATH="$path" "$src/scripts/libexec/build_package" "${options[@]}" "$out" 2>"$out.err" &
        first=$!
        set +m
        # Well into the build: its compiler at work.
        for _ in $(seq 300); do
            for pid in $(group_alive "$first"); do
                tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -E 'nvcc|cicc|cc1plus' && break 2
            done
            sleep 0.1
        done
        echo "$where:"
        if [ "$signal" = KILL ]; then
            # No trap runs: the build in the namespace must die with it all the same, its whole group gone.
            kill -KILL "$first"
            wait "$first" || true
            sleep 3
            cat "$out.err"
            [ -z "$(group_alive "$first")" ] || { kill -KILL -- "-$first"; echo "left running after a KILL"; false; }
        else
            ends_at_once "$signal" "$first" 3000 "$out.err"
            sleep 3
        fi
        [ -z "$(find "$out" -maxdepth 1 \( -name '*.deb' -o -name '.pixelwell_*' -o -name '.made.*' \))" ]
    done
}

@test "a tree inside another, unrelated repository is dated by the release, not that repository's commit, and says so" {
    local outer="$BATS_TEST_TMPDIR/outer" copy when made
    mkdir -p "$outer"
    git -C "$outer" init -q
    GIT_AUTHOR_DATE="2001-02-03T04:05:06Z" GIT_COMMITTER_DATE="2001-02-03T04:05:06Z" \
        git -C "$outer" -c user.name=other -c user.email=other@users.noreply.invalid commit -q --allow-empty -m other
    copy="$outer/unpacked/pixelwell"
    copy_with_deps "$copy"
    [ -n "$release_date" ]
    run env -u SOURCE_DATE_EPOCH "$copy/scripts/libexec/build_package" "${options[@]}" "$copy/out"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"package: $copy is no git checkout of its own: the package's dates are the release's, $release_date"* ]]
    made=$(tail -n 1 <<<"$output")
    when="$release_date 00:00:00"
    run bash -c "{ dpkg-deb --fsys-tarfile '$made'; } | TZ=UTC tar -tv --full-time | awk '\$4 \" \" \$5 != \"$when\"'"
    [ -z "$output" ]
    # A date the caller gives holds over both.
    run env SOURCE_DATE_EPOCH=1234567890 "$copy/scripts/libexec/build_package" "${options[@]}" "$copy/out"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output != *"no git checkout"* ]]
    run bash -c "{ dpkg-deb --fsys-tarfile '$made'; } | TZ=UTC tar -tv --full-time | awk '\$4 \" \" \$5 != \"2009-02-13 23:31:30\"'"
    [ -z "$output" ]
}

@test "cpack refuses a tree configured for a prefix other than /usr, and makes no package" {
    local tree="$BATS_TEST_TMPDIR/other-prefix" prefix
    for prefix in /usr/local /opt/pixelwell; do
        cmake -S "$src" -B "$tree" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_TESTING=OFF \
            -DCMAKE_CUDA_COMPILER="$project_cuda_nvcc" >/dev/null
        run cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$BATS_TEST_TMPDIR/packages"
        echo "$prefix: $output"
        [ "$status" -ne 0 ]
        # CMake folds the message's lines.
        [[ $(tr -s ' \n' '  ' <<<"$output") == *"pixelwell's package installs into /usr, and this tree is configured for $prefix:"* ]]
        [ -z "$(find "$BATS_TEST_TMPDIR/packages" -name '*.deb' 2>/dev/null)" ]
    done
}

@test "the copyright file carries the full text of NVIDIA's licence for the runtime, as the toolkit has it" {
    local root="$BATS_TEST_TMPDIR/root" eula="$src/$project_cuda_compiler_dir/EULA.txt"
    [ -f "$eula" ] || unavailable "no $eula: scripts/setup has not provided the project's CUDA"
    dpkg-deb -x "$deb" "$root"
    # The paragraph's text, less DEP-5's indent (" " a line, " ." an empty one), against the toolkit's, less the
    # spaces at the ends of its lines and the empty lines at its end.
    diff <(awk '/^License: NVIDIA-CUDA-EULA$/ { p = 1; next } p && /^$/ { exit } p' \
            "$root/usr/share/doc/pixelwell/copyright" | sed -e 's/^ //' -e 's/^\.$//') \
        <(sed -e 's/[ \t]*$//' "$eula" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
    [ "$(grep -c 'libcudart_static.a' "$root/usr/share/doc/pixelwell/copyright")" -ge 1 ]
}

@test "the copyright file is machine-readable: its header names the package, and every licence named has its text once" {
    local root="$BATS_TEST_TMPDIR/root" carried=4.5 other=6
    dpkg-deb -x "$deb" "$root"
    [ "${options[*]}" != --raylib6 ] || carried=6 other=4.5
    # The file as the package has it, and as it would be with the other raylib's part in place of the one carried.
    run python3 - "$root/usr/share/doc/pixelwell/copyright" "$(dpkg-deb -f "$deb" Package)" \
        "$src/packaging/copyright-raylib-$carried" "$src/packaging/copyright-raylib-$other" <<'PY'
import re, sys
text, package = open(sys.argv[1]).read(), sys.argv[2]
carried, other = open(sys.argv[3]).read(), open(sys.argv[4]).read()
if carried not in text:
    print(f"the copyright file does not hold {sys.argv[3]} whole")
    sys.exit(1)
def faults_of(text):
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")) and name is None:
                # A line of spaces alone ends a paragraph: an empty line of a field is " .".
                return [f"a paragraph starts with the indented line {line.strip()!r}"]
            if line.startswith((" ", "\t")):
                fields[name].append(line)
            else:
                name, _, value = line.partition(":")
                fields[name] = [value.strip()]
        paragraphs.append(fields)
    faults = []
    header = paragraphs[0]
    if header.get("Format") != ["https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"]:
        faults.append(f"header Format: {header.get('Format')}")
    if header.get("Upstream-Name", [""])[0] != package:
        faults.append(f"header Upstream-Name: {header.get('Upstream-Name')}, not {package}")
    standalone = {}
    for p in paragraphs[1:]:
        if "Files" not in p and "License" in p:
            if p["License"][0] in standalone:
                faults.append(f"licence {p['License'][0]} twice")
            standalone[p["License"][0]] = len(p["License"]) > 1
    named = set()
    for p in paragraphs[1:]:
        if "Files" not in p:
            continue
        if "Copyright" not in p or "License" not in p:
            faults.append(f"Files: {p['Files'][0]} without Copyright or License")
            continue
        for licence in re.split(r"\s+(?:and|or)\s+", p["License"][0]):
            named.add(licence)
            if len(p["License"]) == 1 and not standalone.get(licence):
                faults.append(f"Files: {p['Files'][0]}: licence {licence} has no text")
    faults += [f"licence {name} named by no Files paragraph" for name in standalone if name not in named]
    return faults
faults = faults_of(text) + [f"with raylib {sys.argv[4]}: {f}" for f in faults_of(text.replace(carried, other))]
print("\n".join(faults))
sys.exit(1 if faults else 0)
PY
    echo "$output"
    [ "$status" -eq 0 ]
}

@test "the copyright file has a paragraph for each part of others the raylib carried compiles in, and for no other" {
    local root="$BATS_TEST_TMPDIR/root" copyright library symbols row prefix part held named
    dpkg-deb -x "$deb" "$root"
    copyright="$root/usr/share/doc/pixelwell/copyright"
    # The library the package was made from, before it was stripped: its symbol table shows each part it holds.
    library="$raylib_prefix/lib/libraylib.so"
    symbols=$(nm "$library" | awk '{ print $NF }')
    # <a symbol prefix of the part>|<the part's file, as its paragraph names it, a glob>
    local rows=(
        "ma_|src/external/miniaudio.h" "drwav_|src/external/dr_wav.h" "drmp3_|src/external/dr_mp3.h"
        "drflac_|src/external/dr_flac.h" "stb_vorbis_|src/external/stb_vorbis.c" "jar_xm_|src/external/jar_xm.h"
        "jar_mod_|src/external/jar_mod.h" "qoa_|src/external/qoa.h" "qoaplay_|src/external/qoaplay.c"
        "qoi_|src/external/qoi.h" "stbi_load|src/external/stb_image.h" "stbi_write_|src/external/stb_image_write.h"
        "stbir_|src/external/stb_image_resize*.h" "stbtt_|src/external/stb_truetype.h"
        "stbrp_|src/external/stb_rect_pack.h" "stb_perlin_|src/external/stb_perlin.h"
        "tinyobj_|src/external/tinyobj_loader_c.h" "par_shapes_|src/external/par_shapes.h"
        "cgltf_|src/external/cgltf.h" "_?m3d_|src/external/m3d.h" "Vox_|src/external/vox_loader.h"
        "sdefl|src/external/sdefl.h" "sinfl|src/external/sinfl.h" "msf_gif_|src/external/msf_gif.h"
        "glad_|src/external/glad.h" "_?glfw|*glfw*/\\*"
    )
    for row in "${rows[@]}"; do
        prefix=${row%%|*} part=${row#*|}
        held=no named=no
        grep -qE "^$prefix" <<<"$symbols" && held=yes
        # shellcheck disable=SC2053  # the glob is the point
        grep '^Files:\|^ src/' "$copyright" | tr ' ' '\n' | while read -r file; do [[ $file == $part ]] && echo x; done |
            grep -q x && named=yes
        echo "$part: in the library $held, in the copyright file $named"
        [ "$held" = "$named" ]
    done
    # raylib's own paragraph with the years its header gives.
    grep -A1 -x 'Files: usr/lib/\*/pixelwell/libraylib.so.\*' "$copyright" | grep -qF \
        "Copyright: $(sed -n 's/^\*   *Copyright (c) \([0-9-]* Ramon Santamaria (@raysan5)\).*/\1/p' \
            "$(dirname "$library")/../include/raylib.h" | head -n 1)"
    # raylib 6.0's GLFW is Debian's, its paragraph named by the folder set-up unpacks GLFW's source into (glfw3-<its
    # upstream version>), whichever raylib this package carries.
    grep -qx "Files: glfw3-${glfw_version%-*}/\\*" "$src/packaging/copyright-raylib-6"
}

@test "cpack refuses to package pixelwell where the toolkit has no text of NVIDIA's licence" {
    local toolkit="$BATS_TEST_TMPDIR/toolkit" real="$src/$project_cuda_compiler_dir" tree="$BATS_TEST_TMPDIR/no-licence"
    [ -x "$project_cuda_nvcc" ] || unavailable "no $project_cuda_nvcc"
    # The project's CUDA without its EULA.txt.
    mkdir -p "$toolkit"
    for entry in "$real"/* "$real"/.recipe; do
        [ "$(basename "$entry")" = EULA.txt ] || ln -s "$entry" "$toolkit/"
    done
    rm -f "$toolkit/bin"
    cp -a "$real/bin" "$toolkit/bin"
    run cmake -S "$src" -B "$tree" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=ON \
        -DCMAKE_CUDA_COMPILER="$toolkit/bin/nvcc"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $(tr -s ' \n' '  ' <<<"$output") == *"No licence text of NVIDIA's in $toolkit (EULA.txt)"* ]]
    run cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$BATS_TEST_TMPDIR/packages"
    echo "$output"
    [ "$status" -ne 0 ]
    [[ $(tr -s ' \n' '  ' <<<"$output") == *"has no text of its licence (EULA.txt) for the copyright file"* ]]
    [ -z "$(find "$BATS_TEST_TMPDIR/packages" -name '*.deb' 2>/dev/null)" ]
}

@test "cpack refuses a tree whose pixelwell is not the project's CUDA's for its architecture, or that builds none" {
    local row compiler options want tree raylib_root="-Draylib_ROOT=$raylib_prefix" cuda13=/usr/local/cuda/bin/nvcc
    # <CUDA compiler>|<options, ; between>|<what cpack says, a glob>
    local rows=(
        "$project_cuda_nvcc|-DCMAKE_CUDA_ARCHITECTURES=${project_cuda_architecture}-real|*this tree builds it with CUDA $project_cuda_version for '${project_cuda_architecture}-real'*"
        "$project_cuda_nvcc|-DCMAKE_CUDA_ARCHITECTURES=${project_cuda_architecture};75|*this tree builds it with CUDA $project_cuda_version for '${project_cuda_architecture};75'*"
        "$project_cuda_nvcc|-DPIXELWELL_CUDA_PROGRAM=OFF|*this tree does not build it (PIXELWELL_CUDA_PROGRAM is OFF)*"
    )
    # The installed CUDA 13, which cannot build for the project's architecture, where there is one.
    if [ -x "$cuda13" ] && [[ $("$cuda13" --version) == *"release 13."* ]]; then
        rows+=("$cuda13|-DPIXELWELL_NO_CUDA_RUNTIME=OFF|*this tree builds it with CUDA 13.? for '*'*")
    else
        echo "no CUDA 13 at $cuda13: its row is left out"
    fi
    # Settings that name the project's architecture alone, and a flag that adds device code no setting shows: the
    # program as built is checked, and cpack refuses it whatever the settings say.
    rows+=("$project_cuda_nvcc|-DCMAKE_CUDA_ARCHITECTURES=$project_cuda_architecture;-DCMAKE_CUDA_FLAGS=--generate-code=arch=compute_75,code=[sm_75];build|*holds sm_${project_cuda_architecture}.cubin, sm_${project_cuda_architecture}.ptx, sm_75.cubin: build the package with scripts/package*")
    for row in "${rows[@]}"; do
        IFS='|' read -r compiler options want <<<"$row"
        tree=$(mktemp -d "$BATS_TEST_TMPDIR/tree.XXXXXX")
        IFS=';' read -r -a options <<<"${options//;75/,75}"
        options=("${options[@]//,75/;75}")
        local build=""
        if [ "${options[-1]}" = build ]; then
            build=yes
            unset 'options[-1]'
        fi
        run cmake -S "$src" -B "$tree" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DCMAKE_CUDA_COMPILER="$compiler" \
            "$raylib_root" "${options[@]}"
        [ "$status" -eq 0 ] || { echo "$output"; false; }
        if [ -n "$build" ]; then
            run cmake --build "$tree" -j "$(nproc)"
            [ "$status" -eq 0 ] || { echo "$output"; false; }
        fi
        run cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$tree/packages"
        echo "$compiler ${options[*]}: $output"
        [ "$status" -ne 0 ]
        # shellcheck disable=SC2053  # the glob is the point
        [[ $(tr -s ' \n' '  ' <<<"$output") == $want ]]
        [ -z "$(find "$tree/packages" -name '*.deb' 2>/dev/null)" ]
    done
}

@test "scripts/package hands --raylib6 and the build folder on to set-up and the build, and refuses any other option" {
    local copy="$BATS_TEST_TMPDIR/copy" row args status_wanted setup_wanted build_wanted
    copy_source "$copy"
    # Stand-ins for the two commands it runs, which log how they were called.
    for stand_in in scripts/setup scripts/libexec/build_package; do
        printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "${stand_in##*/}" "$BATS_TEST_TMPDIR/calls" >"$copy/$stand_in"
    done
    # <arguments>|<status>|<set-up's arguments>|<the build's arguments>
    while IFS='|' read -r args status_wanted setup_wanted build_wanted; do
        : >"$BATS_TEST_TMPDIR/calls"
        # shellcheck disable=SC2086  # the arguments, a word each
        run "$copy/scripts/package" $args
        echo "$args: status $status; $output; $(tr '\n' ';' <"$BATS_TEST_TMPDIR/calls")"
        [ "$status" -eq "$status_wanted" ]
        [ "$(sed -n 's/^setup //p' "$BATS_TEST_TMPDIR/calls")" = "$setup_wanted" ]
        [ "$(sed -n 's/^build_package //p' "$BATS_TEST_TMPDIR/calls")" = "$build_wanted" ]
    done <<ROWS
|0|package|$copy/build-package
--raylib6|0|package --raylib6|--raylib6 $copy/build-package
--raylib6 $BATS_TEST_TMPDIR/out|0|package --raylib6|--raylib6 $BATS_TEST_TMPDIR/out
$BATS_TEST_TMPDIR/out|0|package|$BATS_TEST_TMPDIR/out
--raylib5|2||
--raylib6 --raylib6|2||
ROWS
}
