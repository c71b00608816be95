#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The device code in the kernel and main objects, read with cuobjdump: one machine code and one PTX for each
# architecture, and a PTX body of test_image that is straight-line, reads no memory but its parameter and its own
# stack, and stores 0, 0, 255, 255 at the first four bytes of its pixel, in that order.
# Values: cuobjdump, kernel_object, main_object, required_architecture, configured_architectures (commas),
# ptx_version (empty: any), kernel_symbol.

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

# The stores of a test_image body, as "<offset from the pixel's first byte>:<byte value>" in program order. The
# offsets are followed through the adds from the one widened 32-bit index to the addresses, the values through the
# 16-bit moves of immediates; anything it cannot follow shows as "?".
stores() {
    awk '
        function imm(t) { return t ~ /^-?[0-9]+$/ ? t + 0 : "" }
        { gsub(/[,;]/, " "); $0 = $0 }
        $1 == "ld.param.u64" && $3 ~ /_param_0\]$/ { base[$2] = 1 }
        $1 ~ /^cvta\.to\.global/ && ($3 in base) { base[$2] = 1 }
        $1 == "cvt.s64.s32" { off[$2] = 0; ++widened }
        $1 ~ /^(mov|cvt\.u16)\.[bsu]16$/ && imm($3) != "" { val[$2] = (imm($3) % 256 + 256) % 256 }
        $1 ~ /^add\.[su]64$/ {
            if (($3 in off) && imm($4) != "") off[$2] = off[$3] + imm($4)
            else if (($3 in base) && ($4 in off)) at[$2] = off[$4]
            else if (($4 in base) && ($3 in off)) at[$2] = off[$3]
        }
        $1 ~ /^st(\.global)?\.u8$/ {
            addr = $2; gsub(/[][]/, "", addr); k = 0
            if (split(addr, part, "+") == 2) { addr = part[1]; k = part[2] + 0 }
            where = (addr in at) ? at[addr] + k : "?"
            what = imm($3) != "" ? (imm($3) % 256 + 256) % 256 : (($3 in val) ? val[$3] : "?")
            printf "%s%s:%s", (n++ ? " " : ""), where, what
        }
        END { if (widened != 1) printf " (%d widened indices)", widened; print "" }
    '
}

# The PTX of test_image for an architecture: the file, then its body from the .entry line to the closing brace at the
# start of a line, less comments and line information.
ptx_of() {
    ptx=$(compgen -G "$BATS_TEST_TMPDIR/*.sm_$1.ptx" || true)
    [ -n "$ptx" ] || {
        echo "no PTX for sm_$1"
        return 1
    }
    body=$(sed -n "/^\\.visible \\.entry $kernel_symbol(/,/^}\$/p" "$ptx" | grep -v -E '^[[:space:]]*(//|\.loc)' || true)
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
        got=$(stores <<<"$body")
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
