#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the project facts, set by load_values and project_env_read
# scripts/setup interrupted part way through a step (raylib 4.5's build, the one step here that needs no network) in
# four ways, then run again: the second run must finish, with the same result as a run never interrupted. And the
# recipe stamp: a prefix built by another recipe is built again, one built by this recipe left alone. And what the
# mutation tool is installed from.
# Each case runs a copy of the source whose .deps/ borrows everything else from the real one, with stand-ins for the
# host's package tools first on PATH (every package reported installed; a call of apt-get, apt or sudo fails the case).
# Values: src.

setup() {
    load ../helpers/common
    load_values
    real="$src/.deps"
    # raylib 4.5's release as set-up had it, wherever that was from; where it could have none (no route, no source
    # given), there is nothing to resume.
    PIXELWELL_RAYLIB_SOURCE=$raylib45_checked_path
    [ -f "$PIXELWELL_RAYLIB_SOURCE" ] ||
        skip "no $PIXELWELL_RAYLIB_SOURCE: set-up could have no raylib 4.5 release here (its line says why)"
    export PIXELWELL_RAYLIB_SOURCE
    for need in "$real/raylib/.recipe" "$src/$project_cuda_compiler_dir/.recipe" \
        "$src/$project_cuda_runtime_dir/.recipe" "$src/$raylib45_dir/.recipe" "$src/$clang_format_dir/.recipe" \
        "$src/$clang_tidy_dir/.recipe"; do
        [ -e "$need" ] || unavailable "no $need: scripts/setup has not set this machine up to its full depth"
    done

    scratch=$BATS_TEST_TMPDIR
    copy="$scratch/src"
    copy_source "$copy"
    mkdir -p "$copy/.deps"
    ln -s "$real/raylib" "$copy/.deps/"
    ln -s "$src/$project_cuda_compiler_dir" "$copy/$project_cuda_compiler_dir"
    ln -s "$src/$project_cuda_runtime_dir" "$copy/$project_cuda_runtime_dir"
    # The lint's tools, which the runs here would otherwise fetch and unpack anew each time.
    ln -s "$src/$clang_format_dir" "$copy/$clang_format_dir"
    ln -s "$src/$clang_tidy_dir" "$copy/$clang_tidy_dir"

    # Stand-ins for the tools of the step: a make that fails at once, or that marks that it has started and then waits
    # to be interrupted; a cp that fails on the library alone, so that only a command in the middle of the step fails.
    stand_ins="$scratch/stand-ins" bin="$scratch/bin" tools_log="$scratch/tools.log"
    mkdir -p "$stand_ins" "$bin"
    package_tools_stood_in "$bin" "$tools_log"
    printf '#!/bin/sh\nexit 1\n' >"$stand_ins/make-fails"
    printf '#!/bin/sh\ntouch "%s"\nexec sleep 60\n' "$scratch/started" >"$stand_ins/make-waits"
    # The first call waits to be stopped, as make-waits does; any later one is the real make.
    printf '#!/bin/sh\n[ -e "%s" ] && exec %s "$@"\ntouch "%s"\nexec sleep 60\n' "$scratch/started" "$(command -v make)" \
        "$scratch/started" >"$stand_ins/make-waits-once"
    printf '#!/bin/sh\ncase "$*" in *libraylib.so*) exit 1 ;; esac\nexec %s "$@"\n' "$(command -v cp)" \
        >"$stand_ins/cp-fails-on-the-library"
    chmod +x "$stand_ins"/*
    want=$(tree_of "$src/$raylib45_dir")
}

# What a case left running of a run it started in a process group of its own (first) is stopped.
teardown() {
    [ -z "${first:-}" ] || kill -KILL -- "-$first" 2>/dev/null || true
}

tree_of() { (cd "$1" && find . -printf '%P %y %l\n' | sort); }

# in_group <log>: set-up of the copy started in the background, its output in the log, with job control on: in a
# process group of its own, which does not ignore SIGINT as a background job otherwise would. Sets launched, its pid.
in_group() {
    set -m
    PATH="$bin:$PATH" "$copy/scripts/setup" tests >"$1" 2>&1 &
    launched=$!
    set +m
}

# interrupted <tool> <its stand-in> <signal, or "-"> [alone]: a run of setup with that stand-in, interrupted so, then a
# second run. The signal goes to the whole process group, as a terminal's Ctrl-C does, or with "alone" to set-up's
# process alone, as kill, timeout or CI send it: then set-up must end within two seconds, the step's tool with it.
interrupted() {
    local tool=$1 stand_in=$2 signal=$3 to=${4:-group} first status=0
    rm -rf "${copy:?}/${raylib45_dir:?}"
    ln -s "$stand_ins/$stand_in" "$bin/$tool"

    in_group "$scratch/first.log"
    first=$launched
    if [ "$signal" != - ]; then
        for _ in $(seq 100); do [ -e "$scratch/started" ] && break; sleep 0.1; done
        if [ ! -e "$scratch/started" ]; then
            kill -KILL -- "-$first" 2>/dev/null || true
            wait "$first" 2>/dev/null || true
            echo "the step never started"
            cat "$scratch/first.log"
            return 1
        fi
        if [ "$to" = group ]; then
            kill "-$signal" -- "-$first"
        fi
    fi
    if [ "$to" = alone ]; then
        # Within two seconds, with that signal's status, and nothing of its group left: the step's tool gone too.
        ends_at_once "$signal" "$first" 2000 "$scratch/first.log"
    else
        wait "$first" 2>/dev/null || status=$?
        echo "--- the first run, status $status:"
        cat "$scratch/first.log"
        [ "$status" -ne 0 ]
    fi
    # Stopped, it says so, and not that the step failed, though the step's tool ended of the signal too.
    if [ "$signal" != - ] && [ "$signal" != KILL ]; then
        grep -q -x "setup: stopped by SIG$signal during the step 'build raylib 4.5 with its Makefile'; what it staged is removed" \
            "$scratch/first.log"
        ! grep -q "failed" "$scratch/first.log" || { echo "a stop read as a failure"; false; }
    fi
    [ ! -e "$copy/$raylib45_dir" ]
    leftovers=$(find "$copy/.deps/" -maxdepth 2 -name '*.partial')
    # Only a killed run has no chance to clear what it staged; the next run must cope with it.
    if [ "$signal" = KILL ]; then
        [ -n "$leftovers" ] || {
            echo "nothing staged was left by the kill: the case tests nothing"
            return 1
        }
    else
        [ -z "$leftovers" ] || {
            echo "staged folders left: $leftovers"
            return 1
        }
    fi

    rm -f "$bin/$tool"
    run env PATH="$bin:$PATH" "$copy/scripts/setup" tests
    echo "--- the second run, status $status:"
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$(tree_of "$copy/$raylib45_dir")" = "$want" ]
    [ -z "$(find "$copy/.deps/" -maxdepth 2 -name '*.partial')" ]
    package_tools_not_called "$tools_log"
}

# A run of setup over a prefix stamped with that recipe: whether it kept the prefix (a marker left in it) or built it
# again.
over_a_prefix_of() {
    run env PATH="$bin:$PATH" "$copy/scripts/setup" tests
    [ "$status" -eq 0 ]
    printf '%s\n' "$1" >"$copy/$raylib45_dir/.recipe"
    touch "$copy/$raylib45_dir/marker"
    run env PATH="$bin:$PATH" "$copy/scripts/setup" tests
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$(tree_of "$copy/$raylib45_dir" | grep -v -x 'marker f ')" = "$want" ]
    package_tools_not_called "$tools_log"
}

@test "a step that fails, then a run that finishes" {
    interrupted make make-fails -
}

@test "a step whose middle command fails, then a run that finishes" {
    interrupted cp cp-fails-on-the-library -
}

@test "Ctrl-C during a step, then a run that finishes" {
    interrupted make make-waits INT
}

@test "killed during a step, then a run that finishes" {
    interrupted make make-waits KILL
}

@test "a TERM, INT or HUP to set-up alone during a step ends it and the step at once, then a run that finishes" {
    local signal
    for signal in TERM INT HUP; do
        rm -f "$scratch/started"
        interrupted make make-waits "$signal" alone
    done
}

@test "a second set-up of the checkout waits for the first, touches nothing of its, and goes on once it has ended" {
    local second status=0 _
    rm -rf "${copy:?}/${raylib45_dir:?}"
    ln -s "$stand_ins/make-waits-once" "$bin/make"
    in_group "$scratch/first.log"
    first=$launched
    for _ in $(seq 100); do [ -e "$scratch/started" ] && break; sleep 0.1; done
    [ -e "$scratch/started" ] || { cat "$scratch/first.log"; kill -KILL -- "-$first"; false; }
    # A second run, stopped while it waits: it ends at once, and what the first has staged is still there.
    in_group "$scratch/second.log"
    second=$launched
    for _ in $(seq 100); do grep -q 'waiting' "$scratch/second.log" && break; sleep 0.1; done
    cat "$scratch/second.log"
    grep -q -x "setup: another set-up of $copy is running: waiting for it to end" "$scratch/second.log"
    ends_at_once TERM "$second" 2000 "$scratch/second.log"
    [ -d "$copy/$raylib45_dir.fetch.partial/tree" ] || { kill -KILL -- "-$first"; false; }
    # A third waits; once the first is stopped, it builds raylib 4.5 as a run never interrupted does.
    PATH="$bin:$PATH" "$copy/scripts/setup" tests >"$scratch/third.log" 2>&1 &
    second=$!
    for _ in $(seq 100); do grep -q 'waiting' "$scratch/third.log" && break; sleep 0.1; done
    ends_at_once TERM "$first" 2000 "$scratch/first.log"
    wait "$second" || status=$?
    cat "$scratch/third.log"
    [ "$status" -eq 0 ]
    grep -q 'waiting for it to end' "$scratch/third.log"
    [ "$(tree_of "$copy/$raylib45_dir")" = "$want" ]
    [ -z "$(find "$copy/.deps/" -maxdepth 2 -name '*.partial')" ]
    package_tools_not_called "$tools_log"
}

@test "a prefix of another recipe is built again" {
    over_a_prefix_of "raylib 4.5.0 built some other way"
    [ ! -e "$copy/$raylib45_dir/marker" ]
}

@test "a prefix of this recipe is left alone" {
    over_a_prefix_of "$(cat "$src/$raylib45_dir/.recipe")"
    [ -e "$copy/$raylib45_dir/marker" ]
}

@test "a run over what an earlier one built says what is so: set-up's raylib 4.5 and CUDA runtime are there" {
    ln -s "$src/$raylib45_dir" "$copy/$raylib45_dir"
    # No CUDA toolkit (none on PATH, none in CUDA_HOME, no CUDACXX) and no NVIDIA driver: the CPU build, with the
    # project's CUDA.
    run env -u CUDACXX PATH="$bin:/usr/bin:/bin" CUDA_HOME="$scratch/no-toolkit" "$copy/scripts/setup" program
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"raylib 4.5 already in $copy/$raylib45_dir"* ]]
    [[ $output != *"no raylib $raylib_minimum or later installed"* ]]
    if [[ $output == *"no raylib $raylib_minimum or later on the system"* ]]; then
        [[ $output == *"besides set-up's own in $copy/"* ]]
    fi
    [[ $output == *"no CUDA toolkit"*"its static runtime, in $copy/$project_cuda_runtime_dir from an earlier set-up"* ]]
    [[ $output != *"to download) is left out"* ]]
    package_tools_not_called "$tools_log"
}

@test "a TMPDIR that cannot be written to is named up front, before set-up does anything" {
    local tmp
    for tmp in "$scratch/no-such" "$copy/project.env"; do
        run env TMPDIR="$tmp" PATH="$bin:$PATH" "$copy/scripts/setup" tests
        echo "$output"
        [ "$status" -eq 1 ]
        [ "$output" = "setup: TMPDIR=$tmp is not a folder this user can write to: set TMPDIR to one, or unset it" ]
    done
    mkdir "$scratch/writable"
    run env TMPDIR="$scratch/writable" PATH="$bin:$PATH" "$copy/scripts/setup" tests
    [ "$status" -eq 0 ]
    package_tools_not_called "$tools_log"
}

@test "a CUDACXX that names no program is named up front, before set-up does anything" {
    local cxx
    for cxx in "$scratch/no-such/nvcc" no-such-nvcc "$copy/project.env"; do
        run env CUDACXX="$cxx" PATH="$bin:$PATH" "$copy/scripts/setup" tests
        echo "$output"
        [ "$status" -eq 1 ]
        [ "$output" = "setup: CUDACXX=$cxx names no program: set it to a CUDA compiler (nvcc), or unset it" ]
    done
    run env CUDACXX="$src/$project_cuda_compiler_dir/bin/nvcc" PATH="$bin:$PATH" "$copy/scripts/setup" tests
    [ "$status" -eq 0 ]
    package_tools_not_called "$tools_log"
}

@test "a raylib 4.5 prefix is of this list by the first line of its recipe, whatever its flags" {
    local row first want got root=$src raylib45_prefix="$scratch/prefix" list
    # shellcheck source=scripts/lib/prefixes.sh
    . "$src/scripts/lib/prefixes.sh"
    # shellcheck source=scripts/lib/raylib45.sh
    . "$src/scripts/lib/raylib45.sh"
    list=$(file_sha256 "$src/$raylib45_sums")
    # <the recipe's first line, or "-" for none>|<of this list: yes|no>
    local rows=("raylib 4.5.0 $list make CFLAGS=-O1|yes" "raylib 4.5.0 $list make other flags|yes"
        "raylib 4.5.0 0000$list make CFLAGS=-O1|no" "raylib 6.0 built some other way|no" "-|no")
    for row in "${rows[@]}"; do
        IFS='|' read -r first want <<<"$row"
        rm -rf "$raylib45_prefix"
        mkdir -p "$raylib45_prefix"
        [ "$first" = - ] || printf '%s\nbuilt on a later line\n' "$first" >"$raylib45_prefix/.recipe"
        if raylib45_of_this_list 2>"$scratch/said"; then got=yes; else got=no; fi
        echo "$first: $got"
        [ "$got" = "$want" ]
        [ ! -s "$scratch/said" ]  # a prefix without a recipe is no error
    done
}

@test "the mutation tool is installed from project.env's pins alone, each with its hash, into a virtual environment of its own" {
    local pins="$BATS_TEST_TMPDIR/pins" want
    ln -s "$src/$raylib45_dir" "$copy/$raylib45_dir"
    # A python3 whose venv is a folder with a python that logs how pip was asked and the pins it was handed.
    # shellcheck disable=SC2016  # the stand-ins' own expansions
    printf '#!/bin/bash\nif [ "$1 $2" = "-m venv" ]; then\n    mkdir -p "$3/bin"\n    printf "%%s\\n" "#!/bin/bash" "echo \\"\\$*\\" >%q" "while [ \\$# -gt 0 ]; do [ \\"\\$1\\" != -r ] || cp \\"\\$2\\" %q; shift; done" >"$3/bin/python"\n    chmod +x "$3/bin/python"\n    exit 0\nfi\nexec %q "$@"\n' \
        "$pins.args" "$pins" "$(command -v python3)" >"$bin/python3"
    chmod +x "$bin/python3"
    run env PATH="$bin:$PATH" "$copy/scripts/setup" mutants
    echo "$output"
    [ "$status" -eq 0 ]
    [ -x "$copy/$mutants_dir/bin/python" ]
    cat "$pins.args"
    [[ " $(cat "$pins.args") " == *" -m pip install "*" --no-deps "*" --require-hashes -r "* ]]
    # Each pin a line: the package at its version, then its hash.
    want=$(xargs -n 2 <<<"$mutants_wheels")
    echo "pins: $(cat "$pins")"
    [ "$(cat "$pins")" = "$want" ]
    [[ $want == *"universalmutator=="*" --hash=sha256:"* ]]
    package_tools_not_called "$tools_log"
}
