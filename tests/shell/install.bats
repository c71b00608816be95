#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The tree installed into a scratch prefix, then moved elsewhere, as an install is once the checkout is gone: the
# programs must load from there (raylib found inside the install, no CUDA runtime library needed), and, on a machine
# without a GPU, take their no-device path; the desktop entry and the metainfo must pass Debian's checkers. The
# libraries pixelwell names itself are checked on the linked program (tests/shell/linked_program.bats).
# Values: src, build (the build folder), cuda_program (whether pixelwell is built there: ON or OFF), raylib_library.

setup() {
    load ../helpers/common
    load_values
    cmake --install "$build" --prefix "$BATS_TEST_TMPDIR/installed" >/dev/null
    # Moved, so that nothing of it can lean on where it was installed.
    prefix="$BATS_TEST_TMPDIR/moved"
    mv "$BATS_TEST_TMPDIR/installed" "$prefix"
    programs=("$prefix/bin/pixelwell-cpu")
    [ "$cuda_program" != ON ] || programs+=("$prefix/bin/pixelwell")
}

# no_device_run <program> [<environment>...]: the program's run without a device; sets status and out.
no_device_run() {
    local program=$1
    shift
    status=0
    env -u DISPLAY "$@" "$program" </dev/null >"$BATS_TEST_TMPDIR/stdout" 2>"$BATS_TEST_TMPDIR/stderr" || status=$?
    echo "$program: status $status, stdout:"
    cat "$BATS_TEST_TMPDIR/stdout"
}

@test "the installed programs find every library they load inside the install or the system, and no CUDA runtime" {
    local program libraries runpath entry
    for program in "${programs[@]}"; do
        libraries=$(ldd "$program")
        echo "$program:"
        echo "$libraries"
        run grep -c -E 'not found' <<<"$libraries"
        [ "$output" = 0 ]
        run grep -c libcudart <<<"$libraries"
        [ "$output" = 0 ]
        run grep -c -F -e "$src" -e "$build" -e "$BATS_TEST_TMPDIR/installed" <<<"$libraries"
        [ "$output" = 0 ]
        # raylib is the system's, or the one the install carries.
        [[ $libraries == *"libraylib.so."*" => $prefix/"* ]] || [[ $raylib_library == /usr/lib/* ]]
        # Every RUNPATH entry is relative to the program.
        runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
        echo "RUNPATH: ${runpath:-none}"
        IFS=: read -r -a entries <<<"$runpath"
        for entry in "${entries[@]}"; do
            # shellcheck disable=SC2016  # $ORIGIN is the loader's own
            [[ $entry == '$ORIGIN'* ]]
        done
    done
}

@test "without a device, the installed pixelwell says so in two lines and exits with status 1" {
    [ "$cuda_program" = ON ] || skip "pixelwell is not built in this tree (PIXELWELL_CUDA_PROGRAM is OFF)"
    [ ! -e /dev/nvidia0 ] || skip "this machine has an NVIDIA device"
    no_device_run "$prefix/bin/pixelwell"
    [ "$status" -eq 1 ]
    mapfile -t lines <"$BATS_TEST_TMPDIR/stdout"
    [ "${#lines[@]}" -eq 2 ]
    [ "${lines[0]}" = "failed to get device!" ]
    [[ ${lines[1]} =~ ^Error:\ .+ ]]
    [ "$(tail -c 1 "$BATS_TEST_TMPDIR/stdout" | od -An -c | tr -d ' ')" = '\n' ]
    [ ! -s "$BATS_TEST_TMPDIR/stderr" ]
}

@test "the installed pixelwell-cpu runs from the moved install, its device there unless CPU_RUNTIME_NO_DEVICE=1" {
    local row setting want
    # <the setting, - for none>|<the device: there, or none>. With a device and no display, it ends at its window. A
    # setting set empty is none.
    local rows=("CPU_RUNTIME_NO_DEVICE=1|none" "CPU_RUNTIME_NO_DEVICE=0|there" "-|there" "CPU_RUNTIME_NO_DEVICE=|there"
        "CPU_RUNTIME_FAIL=|there")
    for row in "${rows[@]}"; do
        IFS='|' read -r setting want <<<"$row"
        if [ "$setting" = - ]; then
            no_device_run "$prefix/bin/pixelwell-cpu" -u CPU_RUNTIME_NO_DEVICE
        else
            no_device_run "$prefix/bin/pixelwell-cpu" "$setting"
        fi
        [ "$status" -eq 1 ]
        if [ "$want" = none ]; then
            [ "$(head -n 1 "$BATS_TEST_TMPDIR/stdout")" = "failed to get device!" ]
        else
            ! grep -q -x "failed to get device!" "$BATS_TEST_TMPDIR/stdout" || { echo "$setting: no device"; false; }
            grep -q -x -e "$raylib_4_no_window" -e "$raylib_later_no_window" -e ".*$raylib_4_no_window" \
                "$BATS_TEST_TMPDIR/stdout" "$BATS_TEST_TMPDIR/stderr"
        fi
    done
}

@test "the installed desktop entry, metainfo and manual page pass Debian's checkers, and the icon shows the window" {
    command -v desktop-file-validate >/dev/null || unavailable "no desktop-file-validate (desktop-file-utils)"
    command -v appstreamcli >/dev/null || unavailable "no appstreamcli (appstream)"
    desktop-file-validate "$prefix/share/applications/org.pixelwell.pixelwell.desktop"
    metainfo_passes "$prefix/share/metainfo/org.pixelwell.pixelwell.metainfo.xml"
    # The metainfo's launchable is the desktop entry installed beside it.
    local launchable
    launchable=$(sed -n 's|.*<launchable type="desktop-id">\([^<]*\)</launchable>.*|\1|p' \
        "$prefix/share/metainfo/org.pixelwell.pixelwell.metainfo.xml")
    echo "launchable: $launchable"
    [ -n "$launchable" ]
    [ -f "$prefix/share/applications/$launchable" ]
    [ -f "$prefix/share/doc/pixelwell/copyright" ]
    # The icon: a well-formed SVG, square and of some size, as its viewBox draws it, showing the program's window: a
    # bar across its top, the frame's pure blue filling most of it, and the frame counter in raylib's green at its
    # top left.
    run python3 - "$prefix/share/icons/hicolor/scalable/apps/pixelwell.svg" <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
width, height = float(root.get("width", 0)), float(root.get("height", 0))
box = [float(v) for v in root.get("viewBox", "0 0 0 0").split()]
print(root.tag, width, height, box)
if not (root.tag.endswith("svg") and width == height > 0 and box[2] == box[3] > 0):
    sys.exit(1)
side = box[2]
def shapes(tag):
    return [e for e in root.iter() if e.tag.endswith(tag)]
def size(e, name):
    return float(e.get(name, 0))
rects = [(e.get("fill", "").lower(), size(e, "x"), size(e, "y"), size(e, "width"), size(e, "height"))
         for e in shapes("rect")]
blue = [r for r in rects if r[0] == "#0000ff" and r[3] * r[4] >= 0.8 * side * side]
bar = [r for r in rects if r[0] != "#0000ff" and r[2] <= 0.1 * side and r[3] >= 0.8 * side and 0 < r[4] <= 0.25 * side]
counter = [e for e in shapes("text") if "FPS" in (e.text or "") and e.get("fill", "").lower() == "#00e430"
           and size(e, "x") < side / 2 and size(e, "y") < side / 2]
print("blue:", blue, "bar:", bar, "counter:", len(counter))
sys.exit(0 if blue and bar and counter else 1)
PY
    echo "the icon: $output"
    [ "$status" -eq 0 ]
    # The manual page reads without a warning, under each program's name.
    local page
    for page in pixelwell pixelwell-cpu pixelwell-launch; do
        run bash -c "zcat '$prefix/share/man/man1/$page.1.gz' | groff -man -Tutf8 -ww -z 2>&1"
        echo "$page.1: $output"
        [ "$status" -eq 0 ]
        [ -z "$output" ]
    done
    # Its sections begin in man-pages(7)'s order, and NAME is the one line whatis and apropos read: every program's
    # name, then what they are.
    local source sections names
    source=$(zcat "$prefix/share/man/man1/pixelwell.1.gz")
    sections=$(grep '^\.SH' <<<"$source" | head -n 3 | tr '\n' ' ')
    [ "$sections" = ".SH NAME .SH SYNOPSIS .SH DESCRIPTION " ]
    names=$(awk '/^\.SH/ { n = $2 == "NAME"; next } n' <<<"$source")
    echo "NAME: $names"
    [ "$(wc -l <<<"$names")" -eq 1 ]
    [[ $names == 'pixelwell, pixelwell-cpu, pixelwell-launch \- '?* ]]
    # No line of it is empty: in roff an empty line is a stray break, and groff does not warn of it.
    run grep -n -x '[[:space:]]*' <<<"$source"
    echo "empty lines: $output"
    [ "$status" -eq 1 ]
}

@test "every program and icon the installed desktop entry names is installed, and each Exec line starts its program" {
    local entry="$prefix/share/applications/org.pixelwell.pixelwell.desktop" line key value command icon
    [ -f "$entry" ]
    # Every Exec line, the action's too, run as a desktop runs it: its words, the install's bin first on PATH, with no
    # display (so that each ends on its own) and the stand-in's device probe failing, as on a machine without a GPU.
    local execs=0 group="" started="" name="" action_name=""
    while IFS= read -r line; do
        key=${line%%=*} value=${line#*=}
        [[ $line != \[*\] ]] || group=$line
        case $key in
            Exec | TryExec)
                command=${value%% *}
                echo "$key=$value"
                [ "$key" = TryExec ] || started+="$group $command;"
                [ -x "$prefix/bin/$command" ]
                [ "$key" = TryExec ] && continue
                execs=$((execs + 1))
                # shellcheck disable=SC2086  # the Exec line's words, as a desktop splits them
                run env -u DISPLAY -u WAYLAND_DISPLAY PATH="$prefix/bin:$PATH" CPU_RUNTIME_NO_DEVICE=1 $value </dev/null
                echo "status $status: $output"
                # The CPU build, started directly or by the launcher, ends where it can open no window; it ran.
                [ "$status" -eq 1 ]
                [[ $output == *"failed to get device!"* ]]
                ;;
            Name)
                if [ "$group" = "[Desktop Entry]" ]; then name=$value; else action_name=$value; fi
                ;;
            GenericName | Comment)
                # What the menu says of it, under the name and as a tooltip.
                echo "$key=$value"
                [ -n "$value" ]
                ;;
            Icon)
                icon=$value
                [ -n "$(find "$prefix/share/icons" -name "$icon.*" -type f)" ]
                ;;
        esac
    done <"$entry"
    [ "$execs" -eq 2 ]
    [ -n "${icon:-}" ]
    # The menu shows the program by its name, and its action by some words of its own.
    echo "Name=$name; the action's Name=$action_name"
    [ "$name" = pixelwell ]
    [ -n "$action_name" ]
    # The entry starts the launcher, which chooses the build; its action, the CPU build directly.
    [ "$started" = "[Desktop Entry] pixelwell-launch;[Desktop Action cpu] pixelwell-cpu;" ]
}

@test "a tree that built one program alone, as scripts/run builds it, installs that program and all the rest" {
    local tree="$BATS_TEST_TMPDIR/run-tree" into="$BATS_TEST_TMPDIR/run-installed" run_build
    # scripts/run's own build line, read from it, so that this follows what it builds.
    # shellcheck disable=SC2016  # the pattern's $ are its own
    run_build=$(grep -E '^cmake --build "\$build" .*--target "\$cuda_program"' "$src/scripts/run")
    [ -n "$run_build" ]
    targets=${run_build#*--target \"\$cuda_program\"}
    targets=${targets%%>*}
    run cmake -S "$src" -B "$tree" -DBUILD_TESTING=OFF -DCMAKE_CUDA_COMPILER="$(sed -n 's/^CMAKE_CUDA_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")" \
        -Draylib_ROOT="$(dirname "$(dirname "$raylib_library")")"
    [ "$status" -eq 0 ] || { echo "$output"; false; }
    # shellcheck disable=SC2086  # the targets, a word each
    run cmake --build "$tree" -j "$(nproc)" --target pixelwell-cpu $targets
    [ "$status" -eq 0 ] || { echo "$output"; false; }
    run cmake --install "$tree" --prefix "$into"
    echo "$output"
    [ "$status" -eq 0 ]
    [ -x "$into/bin/pixelwell-cpu" ]
    [ -x "$into/bin/pixelwell-launch" ]
    [ ! -e "$into/bin/pixelwell" ]
    [ -s "$into/share/man/man1/pixelwell.1.gz" ]
}
