#!/usr/bin/env bash
# What the shell tests share: counted checks, and a skip where a tool they need is missing.

# Exit status that ctest reads as a skip (SKIP_RETURN_CODE).
skip_status=77
failed=0 passed=0

# check <what> <command...>: runs the command; a failure is reported and counted, and the test goes on.
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $what" >&2
        failed=$((failed + 1))
    fi
}

# The summary line and the test's status.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# need_tool <name> <path>: skips the test when the tool was not found. scripts/test sets PIXELWELL_REQUIRE_TOOLS=1,
# since its set-up installs every tool: there a missing one is a failure, not a skip.
need_tool() {
    local name=$1 path=$2
    if [ -n "$path" ] && command -v "$path" >/dev/null; then
        return 0
    fi
    if [ "${PIXELWELL_REQUIRE_TOOLS:-0}" = 1 ]; then
        echo "FAILED: $name is needed and was not found (scripts/setup installs it)" >&2
        exit 1
    fi
    echo "SKIPPED: $name was not found when the build was configured" >&2
    exit "$skip_status"
}

# device_forms <architecture required> <CMAKE_CUDA_ARCHITECTURES as configured>: sets real_archs and virtual_archs,
# the architectures whose machine code and PTX the device code must hold. A tree left to its defaults must hold
# machine code and PTX for the architecture required, whatever the build made of its list; a tree configured by hand
# with another list is checked against that list, and says so. Under scripts/test (PIXELWELL_REQUIRE_DEVICE_FORMS=1),
# whose trees are all left to their defaults, the required forms are checked always.
device_forms() {
    local required=$1 configured=$2
    if [ "${PIXELWELL_REQUIRE_DEVICE_FORMS:-0}" = 1 ] || [ "$configured" = "$required" ]; then
        architectures "$required"
    else
        echo "NOTE: this tree was configured by hand for the architectures '$configured': its device code is" \
            "checked against them, not against the default forms (machine code and PTX for $required)"
        architectures "$configured"
    fi
}

# architectures <CMake architecture list>: sets real_archs and virtual_archs, the numbers whose machine code and PTX
# the device code is to hold. Skips the test where the list names no architecture in numbers (all, native).
architectures() {
    local entry
    real_archs=() virtual_archs=()
    IFS=';' read -r -a entries <<<"$1"
    for entry in "${entries[@]}"; do
        if [[ $entry =~ ^([0-9]+[a-z]?)(-real|-virtual)?$ ]]; then
            [ "${BASH_REMATCH[2]}" = -virtual ] || real_archs+=("${BASH_REMATCH[1]}")
            [ "${BASH_REMATCH[2]}" = -real ] || virtual_archs+=("${BASH_REMATCH[1]}")
        else
            echo "SKIPPED: the architectures '$1' do not say which device code to expect" >&2
            exit "$skip_status"
        fi
    done
}

# extract_device_code <cuobjdump, a full path> <object or program> <folder>: every ELF and PTX of its fatbin, as
# files in the folder.
extract_device_code() {
    local cuobjdump=$1 file
    file=$(readlink -f "$2")
    (cd "$3" && "$cuobjdump" -xelf all "$file" >/dev/null && "$cuobjdump" -xptx all "$file" >/dev/null)
}

# check_ptx_header <PTX file> <architecture> [<PTX ISA version>]: the PTX targets that architecture, with debug
# information, and is of that ISA version where one is given.
check_ptx_header() {
    local ptx=$1 arch=$2 version=${3:-}
    grep -E '^\.(version|target)' "$ptx"
    check "sm_$arch: PTX target sm_$arch with debug information" grep -q -x "\.target sm_$arch, debug" "$ptx"
    if [ -n "$version" ]; then
        check "sm_$arch: PTX ISA version $version" grep -q -x "\.version $version" "$ptx"
    fi
}
