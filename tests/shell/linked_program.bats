#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The linked pixelwell: the shared libraries it loads, the device code of each kernel in its fatbin and what
# test_image stores there, and the entry point each launch stub calls.
# Values: cuobjdump, program (empty where pixelwell is not built), raylib_library, launch_entry,
# required_architecture, configured_architectures (commas), ptx_version (empty: any), kernel_symbol (test_image's),
# kernel_symbols (every kernel's of the list, commas).

setup() {
    load ../helpers/common
    load_values
    [ -n "$program" ] || skip "pixelwell is not built in this tree (PIXELWELL_CUDA_PROGRAM is OFF)"
    program=$(readlink -f "$program")
}

# The fatbin's files, extracted into the case's folder, and the architectures they must be for.
extract() {
    mkdir "$BATS_TEST_TMPDIR/fatbin"
    device_code_of "$program" "$BATS_TEST_TMPDIR/fatbin"
    files=()
    for f in "$BATS_TEST_TMPDIR"/fatbin/*; do [ -e "$f" ] && files+=("$(basename "$f")"); done
    echo "fatbin: ${files[*]:-nothing}"
}

@test "it loads raylib, libGL and libX11, and no CUDA runtime library" {
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    raylib_soname=$(readelf -d "$raylib_library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
    echo "NEEDED: $(tr '\n' ' ' <<<"$needed")"
    [ -n "$raylib_soname" ]
    for library in "$raylib_soname" libGL.so.1 libX11.so.6; do
        grep -q -x -F "$library" <<<"$needed"
    done
    run grep -c libcudart <<<"$needed"
    [ "$output" = 0 ]
}

@test "every ELF and PTX of its fatbin is for one of the architectures" {
    extract
    [ "${#files[@]}" -gt 0 ]
    wanted=$(printf '%s|' "${real_archs[@]/%/.cubin}" "${virtual_archs[@]/%/.ptx}")
    for f in "${files[@]}"; do
        [[ $f =~ \.sm_(${wanted%|})$ ]] || {
            echo "$f is for none of: ${real_archs[*]} ${virtual_archs[*]}"
            return 1
        }
    done
}

@test "every kernel of the list is in exactly one ELF of each architecture" {
    extract
    for symbol in ${kernel_symbols//,/ }; do
        for arch in "${real_archs[@]}"; do
            run grep -l -a -F ".text.$symbol" "$BATS_TEST_TMPDIR"/fatbin/*.sm_"$arch".cubin
            echo "$symbol, sm_$arch: $output"
            [ "$status" -eq 0 ]
            [ "${#lines[@]}" -eq 1 ]
        done
    done
}

@test "every kernel of the list is in exactly one PTX of each architecture, of the ISA version and with debug information" {
    extract
    for symbol in ${kernel_symbols//,/ }; do
        for arch in "${virtual_archs[@]}"; do
            run grep -l -F ".entry $symbol(" "$BATS_TEST_TMPDIR"/fatbin/*.sm_"$arch".ptx
            echo "$symbol, sm_$arch: $output"
            [ "$status" -eq 0 ]
            [ "${#lines[@]}" -eq 1 ]
            ptx_header_is "${lines[0]}" "$arch" "$ptx_version"
        done
    done
}

@test "test_image, as linked, stores 0, 0, 255, 255 at bytes 0 to 3 of its pixel, in that order" {
    extract
    for arch in "${virtual_archs[@]}"; do
        ptx=$(grep -l -F ".entry $kernel_symbol(" "$BATS_TEST_TMPDIR"/fatbin/*.sm_"$arch".ptx)
        got=$(ptx_body "$ptx" "$kernel_symbol" | ptx_stores)
        echo "sm_$arch stores (offset:value): $got"
        [ "$got" = "0:0 1:0 2:255 3:255" ]
    done
}

@test "the launch stub of every kernel of the list calls the toolkit's launch entry" {
    # nvcc names the stub __device_stub_<the kernel's symbol>, taking the kernel's parameters: those the symbol ends
    # with, after _Z<length of the name><name>.
    local symbol length parameters stub calls
    for symbol in ${kernel_symbols//,/ }; do
        [[ $symbol =~ ^_Z([0-9]+) ]]
        length=${BASH_REMATCH[1]}
        parameters=${symbol:$((2 + ${#length} + length))}
        stub=$(nm "$program" | awk -v name="^_Z[0-9]+__device_stub_${symbol}${parameters}\$" '$3 ~ name { print $3 }')
        echo "$symbol: stub ${stub:-none}"
        [ -n "$stub" ]
        calls=$(objdump -d --no-show-raw-insn --disassemble="$stub" "$program" | sed -n 's/.*call .*<\(.*\)>$/\1/p')
        echo "it calls: $(tr '\n' ' ' <<<"$calls")"
        grep -q -x -F "$launch_entry" <<<"$calls"
    done
}
