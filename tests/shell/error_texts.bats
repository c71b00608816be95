#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# The CPU stand-in names and describes every error code it knows as the real CUDA runtime does.
# Values: real (error_texts linked with the real runtime), stand_in (the same, linked with the stand-in).

setup() {
    load ../helpers/common
    load_values
}

@test "every error code the stand-in knows reads as the real runtime's" {
    run "$real"
    [ "$status" -eq 0 ]
    real_lines=$output
    run "$stand_in"
    [ "$status" -eq 0 ]
    known=0 wrong=0
    while IFS= read -r line; do
        code=${line%% *}
        [[ $line == *": unrecognized error code" ]] && continue
        known=$((known + 1))
        real_line=$(grep -m 1 "^$code " <<<"$real_lines" || true)
        if [ "$real_line" != "$line" ]; then
            echo "the stand-in: $line; the real runtime: $real_line"
            wrong=$((wrong + 1))
        fi
    done <<<"$output"
    echo "$known codes the stand-in knows, $wrong read otherwise"
    [ "$wrong" -eq 0 ]
    [ "$known" -ge 10 ]
}
