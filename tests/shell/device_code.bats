#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The device code in the kernel and main objects, read with cuobjdump: one machine code and one PTX for each
# architecture, each holding every kernel of the list, and a PTX body of test_image that is straight-line, reads no
# memory but its parameter and its own stack, and stores 0, 0, 255, 255 at the first four bytes of its pixel, in that
# order.
# Values: cuobjdump, kernel_object, main_object, required_architecture, configured_architectures (commas),
# ptx_version (empty: any), kernel_symbol (test_image's), kernel_symbols (every kernel's of the list, commas).

setup() {
    load ../helpers/common
    load_values
    device_code_of "$kernel_object" "$BATS_TEST_TMPDIR"
    elves=() ptxes=()
    for f in "$BATS_TEST_TMPDIR"/*.cubin; do [ -e "$f" ] && elves+=("$(basename "$f")"); done
    for f in "$BATS_TEST_TMPDIR"/*.ptx; do [ -e "$f" ] && ptxes+=("$(basename "$f")"); done
    echo "kernel ELF: ${elves[*]:-none}"
    echo "kernel PTX: ${ptxes[*]:-none}"
}

# The PTX of test_image for an architecture: the file, then its body (ptx_body).
ptx_of() {
    ptx=$(compgen -G "$BATS_TEST_TMPDIR/*.sm_$1.ptx" || true)
    [ -n "$ptx" ] || {
        echo "no PTX for sm_$1"
        return 1
    }
    body=$(ptx_body "$ptx" "$kernel_symbol")
    [ -n "$body" ] || {
        echo "sm_$1: test_image is not in the PTX"
        return 1
    }
}

@test "one ELF for each architecture of machine code" {
    [ "${#elves[@]}" -eq "${#real_archs[@]}" ]
    for arch in "${real_archs[@]}"; do
        compgen -G "$BATS_TEST_TMPDIR/*.sm_$arch.cubin"
    done
}

@test "one PTX for each architecture of PTX, of the ISA version and with debug information" {
    [ "${#ptxes[@]}" -eq "${#virtual_archs[@]}" ]
    for arch in "${virtual_archs[@]}"; do
        ptx_of "$arch"
        ptx_header_is "$ptx" "$arch" "$ptx_version"
    done
}

@test "every kernel of the list is in the machine code and the PTX of each architecture" {
    local symbol arch
    for symbol in ${kernel_symbols//,/ }; do
        for arch in "${real_archs[@]}"; do
            grep -q -a -F ".text.$symbol" "$BATS_TEST_TMPDIR"/*.sm_"$arch".cubin || {
                echo "sm_$arch: no machine code of $symbol"
                return 1
            }
        done
        for arch in "${virtual_archs[@]}"; do
            grep -q -F ".entry $symbol(" "$BATS_TEST_TMPDIR"/*.sm_"$arch".ptx || {
                echo "sm_$arch: no PTX of $symbol"
                return 1
            }
        done
    done
}

@test "test_image has no branch" {
    for arch in "${virtual_archs[@]}"; do
        ptx_of "$arch"
        run grep -E '^[[:space:]]*(@%p[0-9]+[[:space:]]+)?bra(\.uni)?[[:space:]]' <<<"$body"
        [ "$status" -eq 1 ] || {
            echo "sm_$arch: $output"
            return 1
        }
    done
}

@test "test_image loads nothing but its parameters and its stack" {
    for arch in "${virtual_archs[@]}"; do
        ptx_of "$arch"
        # A debug build keeps its locals on the stack (%SP, %SPL) and passes values to its helpers as parameters.
        other_loads=$(grep -E '^[[:space:]]*ld\.' <<<"$body" |
            grep -v -E '^[[:space:]]*ld\.(param|local)\.|\[%SPL?(\+[0-9]+)?\]' || true)
        [ -z "$other_loads" ] || {
            echo "sm_$arch loads: $other_loads"
            return 1
        }
    done
}

@test "test_image stores 0, 0, 255, 255 at bytes 0 to 3 of its pixel, in that order" {
    for arch in "${virtual_archs[@]}"; do
        ptx_of "$arch"
        got=$(ptx_stores <<<"$body")
        echo "sm_$arch stores (offset:value): $got"
        [ "$got" = "0:0 1:0 2:255 3:255" ]
    done
}

@test "the main object holds no kernel" {
    run "$cuobjdump" -ptx "$main_object"
    [ "$status" -eq 0 ]
    [ -n "$output" ]
    run grep -c '\.entry' <<<"$output"
    [ "$output" = 0 ]
}
