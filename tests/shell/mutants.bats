#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# scripts/mutants on a small tree (tests/fixtures/mutants): limit.sh, a test of it nearest it and one further off. Each
# mutant is reported as the suite decides it: killed by the nearest test or only by the rest of the suite, survived,
# not building; a case that fails on the tree as it is kills nothing; a listed equivalent is left out.
# Values: src.

setup() {
    load ../helpers/common
    load_values
    [ -x "$src/.deps/mutants/bin/python" ] || skip "no mutation tool: scripts/setup mutants installs it"
    tree="$BATS_TEST_TMPDIR/tree"
    cp -r "$src/tests/fixtures/mutants" "$tree"
    export TMPDIR="$BATS_TEST_TMPDIR/tmp"
    mkdir -p "$TMPDIR"
}

# result_of <the line before> <the line after>: the result of limit.sh's mutant that made that change, and the case
# that decided it (- for none).
result_of() {
    awk -F '\t' -v before="$1" -v after="$2" '$1 == "limit.sh" && $6 == before && $7 == after { print $4 " " $5 }' \
        "$tree/build-mutants/results.tsv"
}

# check_results: each row of standard input, <the line before>|<the line after>|<result> <case>, as the run reported it.
check_results() {
    local before after expected got failed=0
    while IFS='|' read -r before after expected; do
        got=$(result_of "$before" "$after")
        echo "$before => $after: ${got:-not run}"
        [ "$got" = "$expected" ] || failed=1
    done
    return "$failed"
}

@test "each mutant is reported as the suite decides it, and a survivor with its diff and how to run it again" {
    run "$src/scripts/mutants" --tree "$tree" --sample 0
    echo "$output"
    [ "$status" -eq 0 ]
    check_results <<'ROWS'
if [ "$1" -gt 10 ]; then|if [ "$1" -le 10 ]; then|killed limit_nearest
echo 10|echo 0|killed limit_nearest
if [ "$1" -gt 10 ]; then|if [ "$1" -gt 0 ]; then|killed limit_far
echo "$1"|:|killed limit_far
if [ "$1" -gt 10 ]; then|if [ "$1" -ge 10 ]; then|survived -
limit() {|:|not building -
}|:|not building -
ROWS
    [[ $output == *"limit.sh: 10 killed, 1 survived, 4 not building, 0 timed out, 0 unstable"* ]]
    grep -q '^Survived: mutant 3, line 3; again: scripts/mutants --mutant limit.sh:3; its tests. log: survivor-limit.sh-3.log$' \
        "$tree/build-mutants/report.md"
    # Its tests' log: the nearest, then the rest.
    grep -q 'limit_nearest .*Passed' "$tree/build-mutants/survivor-limit.sh-3.log"
    grep -q 'limit_far .*Passed' "$tree/build-mutants/survivor-limit.sh-3.log"
    # shellcheck disable=SC2016  # the line's own $1
    grep -q '^+    if \[ "$1" -ge 10 \]; then$' "$tree/build-mutants/report.md"
    # Nothing of the run is left in its scratch folder's place, and the tree it copied is as it was.
    [ -z "$(ls -A "$TMPDIR")" ]
    diff -r -x build-mutants "$src/tests/fixtures/mutants" "$tree"
}

@test "a case that fails on the tree as it is kills nothing, and the kills of a case that passes there stand" {
    LIMIT_UNSTABLE=1 run "$src/scripts/mutants" --tree "$tree" --sample 0
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"limit_unstable fails on the tree as it is: it decides nothing"* ]]
    # Its log is kept, for the case to be mended.
    grep -q limit_unstable "$tree/build-mutants/unstable-1.log"
    check_results <<'ROWS'
if [ "$1" -gt 10 ]; then|if [ "$1" -le 10 ]; then|killed limit_nearest
if [ "$1" -gt 10 ]; then|if [ "$1" -ge 10 ]; then|killed by an unstable case limit_unstable
ROWS
}

@test "a listed equivalent is left out of the run, and one mutant alone runs as its report names it" {
    # shellcheck disable=SC2016  # the lines' own $1
    printf 'limit.sh\t%s\t%s\tthe fixture says so\n' 'if [ "$1" -gt 10 ]; then' 'if [ "$1" -ge 10 ]; then' \
        >>"$tree/scripts/data/mutants/equivalent"
    run "$src/scripts/mutants" --tree "$tree" --sample 0
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"limit.sh: 10 killed, 0 survived, 4 not building"* ]]
    check_results <<'ROWS'
if [ "$1" -gt 10 ]; then|if [ "$1" -ge 10 ]; then|
ROWS
    run "$src/scripts/mutants" --tree "$tree" --mutant limit.sh:3
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$(tail -n +2 "$tree/build-mutants/results.tsv" | cut -f 2,4)" = $'3\tsurvived' ]
}

@test "several mutants named at once are each tested, and a number the file has no mutant of is refused" {
    local inverted
    run "$src/scripts/mutants" --tree "$tree" --sample 0
    [ "$status" -eq 0 ]
    # shellcheck disable=SC2016  # the line's own $1
    inverted=$(awk -F '\t' '$7 == "if [ \"$1\" -le 10 ]; then" { print $2 }' "$tree/build-mutants/results.tsv")
    [ -n "$inverted" ]
    run "$src/scripts/mutants" --tree "$tree" --mutant "limit.sh:$inverted,3"
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$(tail -n +2 "$tree/build-mutants/results.tsv" | cut -f 2,4 | sort -n)" = \
        "$(printf '%s\t%s\n' 3 survived "$inverted" killed | sort -n)" ]
    run "$src/scripts/mutants" --tree "$tree" --mutant limit.sh:3,999
    echo "$output"
    [ "$status" -eq 2 ]
    [[ $output == *"limit.sh has no mutant 999"* ]]
    run "$src/scripts/mutants" --tree "$tree" --mutant limit.sh:3,
    [ "$status" -eq 2 ]
    [[ $output == *"usage: scripts/mutants"* ]]
    # The usage, whole, on standard error alone.
    status=0
    "$src/scripts/mutants" --tree "$tree" --no-such-option >"$BATS_TEST_TMPDIR/out" 2>"$BATS_TEST_TMPDIR/err" || status=$?
    cat "$BATS_TEST_TMPDIR/err"
    [ "$status" -eq 2 ]
    [ ! -s "$BATS_TEST_TMPDIR/out" ]
    grep -q '^usage: scripts/mutants .*--mutant FILE:N\[,N...\]\] \[FILE...\]$' "$BATS_TEST_TMPDIR/err"
}

@test "a sample is spread over the file, a mutant that builds from each part, and the same seed picks the same again" {
    local first
    run "$src/scripts/mutants" --tree "$tree" --sample 3 --seed 2
    echo "$output"
    [ "$status" -eq 0 ]
    first=$(tail -n +2 "$tree/build-mutants/results.tsv" | cut -f 2,4)
    echo "$first"
    # Its 15 mutants, numbered 2 to 16 in the file's order, in three runs of five: of each, those tried until one built.
    [ "$(awk -F '\t' '$2 != "not building" { printf "%d", ($1 - 2) / 5 }' <<<"$first")" = 012 ]
    [ "$(awk -F '\t' '{ printf "%d", ($1 - 2) / 5 }' <<<"$first" | fold -w 1 | sort -c && echo ordered)" = ordered ]
    run "$src/scripts/mutants" --tree "$tree" --sample 3 --seed 2
    [ "$(tail -n +2 "$tree/build-mutants/results.tsv" | cut -f 2,4)" = "$first" ]
}

@test "a mutant on which ctest fails naming no case is killed by ctest, checked by the same selection on the tree as it is" {
    LIMIT_LISTING=1 run "$src/scripts/mutants" --tree "$tree" --sample 0
    echo "$output"
    [ "$status" -eq 0 ]
    cut -f 3-7 "$tree/build-mutants/results.tsv"
    # The mutants that make limit 20 give another number fail as ctest lists the cases; the one before them in the
    # file's order was killed by a case, whose name must not be taken over.
    check_results <<'ROWS'
if [ "$1" -gt 10 ]; then|if [ "$1" -le 10 ]; then|killed (ctest, status 8)
echo 10|echo 0|killed (ctest, status 8)
if [ "$1" -gt 10 ]; then|if [ "$1" -ge 10 ]; then|survived -
ROWS
    [[ $output != *"fails on the tree as it is"* ]]
}

@test "a mutant whose tests outlive their time is reported timed out, not killed" {
    LIMIT_SLOW=10 LIMIT_TIMEOUT=2 run "$src/scripts/mutants" --tree "$tree" --mutant limit.sh:3
    echo "$output"
    [ "$status" -eq 0 ]
    [ "$(tail -n +2 "$tree/build-mutants/results.tsv" | cut -f 2,4,5)" = $'3\ttimed out\tlimit_nearest' ]
    [[ $output == *"limit.sh: 0 killed, 0 survived, 0 not building, 1 timed out"* ]]
}

@test "a change of the checkout while the run goes on changes nothing of it: its mutants and diffs are the copy's" {
    rm -f "$BATS_TEST_TMPDIR/started"
    LIMIT_SLOW=2 LIMIT_STARTED="$BATS_TEST_TMPDIR/started" "$src/scripts/mutants" --tree "$tree" --mutant limit.sh:3 \
        >"$BATS_TEST_TMPDIR/log" 2>&1 &
    local pid=$! status=0
    for _ in $(seq 300); do
        [ ! -e "$BATS_TEST_TMPDIR/started" ] || break
        sleep 0.1
    done
    echo '# a line written while the run went on' >>"$tree/limit.sh"
    wait "$pid" || status=$?
    cat "$BATS_TEST_TMPDIR/log"
    [ "$status" -eq 0 ]
    [ -e "$BATS_TEST_TMPDIR/started" ]
    cat "$tree/build-mutants/report.md"
    grep -q '^Survived: mutant 3, line 3' "$tree/build-mutants/report.md"
    if grep -q 'a line written while the run went on' "$tree/build-mutants/report.md"; then
        echo "the report shows the checkout's change"
        false
    fi
}

@test "a TERM, INT or HUP stops the run whole, its tests with it, and leaves no scratch copy" {
    local signal pid
    for signal in TERM INT HUP; do
        set -m
        rm -f "$BATS_TEST_TMPDIR/started"
        LIMIT_SLOW=60 LIMIT_STARTED="$BATS_TEST_TMPDIR/started" "$src/scripts/mutants" --tree "$tree" --mutant limit.sh:3 \
            >"$BATS_TEST_TMPDIR/log" 2>&1 &
        pid=$!
        set +m
        # Until the slow test runs.
        appears "$BATS_TEST_TMPDIR/started" 30
        ends_at_once "$signal" "$pid" 3000 "$BATS_TEST_TMPDIR/log"
        [ -z "$(ls -A "$TMPDIR")" ]
    done
}

@test "a Python file is mutated by the tool's Python rules, its comments, docstring and imports left alone" {
    printf '%s\n' '# limit.py <n>: n, but at most 10.' '"""Prints its argument, but at most 10."""' 'import sys' '' \
        'n = int(sys.argv[1])' 'if n > 10:' '    n = 10' 'print(n)' >"$tree/limit.py"
    printf 'limit.py python -R ^limit_py$\n' >>"$tree/scripts/data/mutants/nearest_tests"
    # shellcheck disable=SC2016  # the command's own $(...)
    printf 'add_test(NAME limit_py COMMAND sh -c "[ \\"$(python3 ${PROJECT_SOURCE_DIR}/limit.py 20)\\" = 10 ]")\n' \
        >>"$tree/CMakeLists.txt"
    run "$src/scripts/mutants" --tree "$tree" --sample 0 limit.py
    echo "$output"
    [ "$status" -eq 0 ]
    cut -f 1,3,4,5,6,7 "$tree/build-mutants/results.tsv"
    # The Python rules' own: a condition negated.
    [ "$(awk -F '\t' '$1 == "limit.py" && $7 == "if not (n > 10):" { print $4 " " $5 }' \
        "$tree/build-mutants/results.tsv")" = "killed limit_py" ]
    [ -z "$(awk -F '\t' '$1 == "limit.py" && $3 <= 3' "$tree/build-mutants/results.tsv")" ]
}

@test "a shell glob of a folder's files is no C comment's start: its line and the lines after it are mutated too" {
    # shellcheck disable=SC2016  # the script's own $1
    printf '%s\n' 'files() { printf "%s\n" "$1"/* | wc -l; }' 'small() { [ "$(files "$1")" -lt 3 ]; }' \
        'first() { [ -n "$1" ] && printf "%s\n" "$1"/* | sed -n 1p; }' >"$tree/files.sh"
    printf 'files.sh shell -R ^files_sh$\n' >>"$tree/scripts/data/mutants/nearest_tests"
    mkdir "$tree/two" && touch "$tree/two/a" "$tree/two/b"
    # shellcheck disable=SC2016  # the command's own $1
    printf 'add_test(NAME files_sh COMMAND bash -c ". ${PROJECT_SOURCE_DIR}/files.sh && [ $(files %s) = 2 ] && small %s")\n' \
        '${PROJECT_SOURCE_DIR}/two' '${PROJECT_SOURCE_DIR}/two' >>"$tree/CMakeLists.txt"
    run "$src/scripts/mutants" --tree "$tree" --sample 0 files.sh
    echo "$output"
    [ "$status" -eq 0 ]
    cut -f 1,3,4,5,6,7 "$tree/build-mutants/results.tsv"
    # The glob's own line, its wildcard dropped, and the next line's comparison turned.
    # shellcheck disable=SC2016  # the lines' own $1
    [ "$(awk -F '\t' '$1 == "files.sh" && $7 == "files() { printf \"%s\\n\" \"$1\"/ | wc -l; }" { print $4 }' \
        "$tree/build-mutants/results.tsv")" = killed ]
    # shellcheck disable=SC2016  # the lines' own $1
    [ "$(awk -F '\t' '$1 == "files.sh" && $3 == 2 && $7 == "small() { [ \"$(files \"$1\")\" -le 3 ]; }" { print $4 }' \
        "$tree/build-mutants/results.tsv")" = survived ]
    # A test's -n is turned, not dropped ([ "$1" ] asks the same); a command's -n is dropped.
    # shellcheck disable=SC2016  # the lines' own $1
    [ "$(awk -F '\t' '$1 == "files.sh" && $3 == 3 { print $7 }' "$tree/build-mutants/results.tsv" | grep -c -F \
        -e 'first() { [ -z "$1" ] &&' -e '| sed 1p; }' -e 'first() { [ "$1" ] &&')" -eq 2 ]
    if grep -q $'\x01' "$tree/build-mutants/results.tsv" "$tree/build-mutants/report.md"; then
        echo "a mutant kept the mark that hid the glob"
        false
    fi
}

@test "a file the table does not name, or none in the tree, is refused before anything is built" {
    echo 'echo' >"$tree/other.sh"
    run "$src/scripts/mutants" --tree "$tree" other.sh
    [ "$status" -eq 2 ]
    [[ $output == *"has no row for other.sh"* ]]
    run "$src/scripts/mutants" --tree "$tree" missing.sh
    [ "$status" -eq 2 ]
    [[ $output == *"no file missing.sh"* ]]
    [ ! -e "$tree/build-mutants" ]
}
