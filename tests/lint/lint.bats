#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values, set by load_values
# clang-tidy and cppcheck over every C++ and CUDA source of the tree, and shellcheck over every shell file, each list
# found by a search (tests/lint/files.bash); any finding fails, and so does a file of those kinds in no list.
# Values: src, build (with compile_commands.json), benchmarks (PIXELWELL_BENCHMARKS), cuda_include, cuda_path (the
# compiler's toolkit), and the paths of the four tools, each empty where it was not found.

setup() {
    load ../helpers/common
    load files
    load_values
    cd "$src" || return
    jobs=$(nproc)
}

@test "clang-tidy finds nothing" {
    need_tool clang-tidy "$clang_tidy"
    # C++ sources, with their flags from the build's compile database. The benchmarks are in it only where the tree
    # builds them (-DPIXELWELL_BENCHMARKS=ON, as scripts/test's build/ does): elsewhere they are left out, and the case
    # says so. Any other source the tree does not build is a failure.
    local f all_cpp=() cpp_files=()
    mapfile -t all_cpp < <(cpp_sources)
    for f in "${all_cpp[@]}"; do
        if grep -q -F "\"file\": \"$src/$f\"" "$build/compile_commands.json"; then
            cpp_files+=("$f")
        elif [[ $f == bench/* && $benchmarks != ON ]]; then
            echo "clang-tidy: $f left out: $build does not build the benchmarks (PIXELWELL_BENCHMARKS is OFF)"
        else
            echo "clang-tidy: $f is not built in $build, whose compile database gives its flags"
            return 1
        fi
    done
    echo "clang-tidy: ${#cpp_files[@]} C++ sources"
    [ "${#cpp_files[@]}" -gt 0 ]
    log="$BATS_TEST_TMPDIR/clang-tidy.log"
    failed=0
    printf '%s\n' "${cpp_files[@]}" | xargs -P "$jobs" -I{} "$clang_tidy" --quiet -p "$build" {} >"$log" 2>&1 ||
        failed=1

    # The CUDA sources through clang's CUDA mode, host side only, each with the flags of its compile in the database and
    # the tree's toolkit as its CUDA installation (clang's own CUDA headers do not know every toolkit, so the toolkit's
    # runtime header is included by hand); the benchmarks', as above, where the tree builds them. The kernel is device
    # code: it is checked as plain C++ once the CPU runtime's device header is in front of it. The program's two
    # sources keep their literals as they are written, so the two checks on those are left out for them.
    local cuda_files=() flags=() checks
    mapfile -t cuda_files < <(cuda_sources)
    program_checks=--checks=-bugprone-narrowing-conversions,-bugprone-implicit-widening-of-multiplication-result
    "$clang_tidy" --quiet "$program_checks" kernel.cu -- -x c++ -std=c++17 \
        -include cpu_runtime/include/cpu_runtime/device.h -Iinclude -I"$cuda_include" >>"$log" 2>&1 || failed=1
    for f in "${cuda_files[@]}"; do
        [ "$f" != kernel.cu ] || continue
        if ! mapfile -t flags < <(cuda_flags "$f") || [ "${#flags[@]}" -eq 0 ]; then
            if [[ $f == bench/* && $benchmarks != ON ]]; then
                echo "clang-tidy: $f left out: $build does not build the benchmarks (PIXELWELL_BENCHMARKS is OFF)"
                continue
            fi
            echo "clang-tidy: $f is not built in $build, whose compile database gives its flags"
            return 1
        fi
        checks=--checks=
        [ "$f" != main.cu ] || checks=$program_checks
        echo "clang-tidy: $f" >>"$log"
        "$clang_tidy" --quiet "$checks" "$f" -- -x cuda --cuda-host-only --cuda-path="$cuda_path" -nocudalib \
            -nocudainc -std=c++17 "${flags[@]}" -I"$cuda_include" -include cstdlib -include cuda_runtime.h \
            -include tests/lint/cuda_launch.h -include __clang_cuda_builtin_vars.h >>"$log" 2>&1 || failed=1
    done
    echo "clang-tidy: ${#cuda_files[@]} CUDA sources"
    run grep -E 'warning:|error:' "$log"
    echo "$output"
    [ "$status" -eq 1 ]
    [ "$failed" -eq 0 ] || {
        cat "$log"
        return 1
    }
}

@test "cppcheck finds nothing" {
    need_tool cppcheck "$cppcheck"
    local sources folders
    mapfile -t sources < <(cpp_sources; cuda_sources; lone_headers)
    # The include folders the build gives its compiles; each source's own folder cppcheck searches by itself.
    mapfile -t folders < <(include_dirs)
    echo "cppcheck: ${#sources[@]} files, include folders: ${folders[*]}"
    [ "${#folders[@]}" -gt 0 ]
    # Later cppchecks (Debian 13's 2.17) report that they bounded their own analysis; that is no finding.
    "$cppcheck" --enable=warning,performance,portability --std=c++17 --language=c++ --library=googletest \
        --error-exitcode=1 --inline-suppr --quiet --suppress=normalCheckLevelMaxBranches \
        "${folders[@]/#/-I}" "${sources[@]}"
}

@test "shellcheck finds nothing" {
    need_tool shellcheck "$shellcheck"
    mapfile -t shell_files < <(shell_files)
    echo "shellcheck: ${#shell_files[@]} scripts"
    "$shellcheck" -x "${shell_files[@]}"
}

@test "every C++ and CUDA source is written in the tree's style (.clang-format), less the program's own two" {
    need_tool clang-format "$clang_format"
    local version files=() f unformatted=()
    # Formatters of other versions break lines otherwise; the style is written for clang-format 14, set-up's.
    version=$("$clang_format" --version | sed -n 's/.*clang-format version \([0-9]*\)\..*/\1/p')
    [ "$version" = 14 ] || skip "clang-format ${version:-of unknown version} formats otherwise than 14, the style's"
    mapfile -t files < <(cpp_sources; cuda_sources; headers)
    for f in "${files[@]}"; do
        case $f in main.cu | kernel.cu) continue ;; esac
        "$clang_format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    echo "clang-format: ${#files[@]} files"
    printf 'not in the style: %s\n' "${unformatted[@]}"
    [ "${#unformatted[@]}" -eq 0 ]
}

@test "every error the stand-in returns has its name and text" {
    local code missing=() codes
    # The codes its sources name, less the type itself; each must have its row in the table of names and texts.
    codes=$(grep -ho 'cudaError[A-Z][A-Za-z]*' cpu_runtime/*.cpp cpu_runtime/*.h | sort -u)
    echo "codes named: $(tr "\n" " " <<<"$codes")"
    [ -n "$codes" ]
    for code in $codes; do
        grep -q -E "^ *\{$code, \"$code\", \"[^\"]+\"\}," cpu_runtime/device_and_errors.cpp || missing+=("$code")
    done
    printf 'no name and text: %s\n' "${missing[@]}"
    [ "${#missing[@]}" -eq 0 ]
}

@test "every shell, C++ and CUDA file of the tree is in a list the lint checks" {
    local f missing=() listed
    listed=$(shell_files; cpp_sources; cuda_sources; headers)
    while IFS= read -r f; do
        looks_like_source "$f" || continue
        grep -qxF "$f" <<<"$listed" || missing+=("$f")
    done < <(tree_files)
    printf 'not linted: %s\n' "${missing[@]}"
    [ "${#missing[@]}" -eq 0 ]
}

@test "no line of the docs passes .editorconfig's width for them, but a table's row" {
    local width docs long
    width=$(awk '/^\[\*\.md\]/ { in_md = 1; next } /^\[/ { in_md = 0 } in_md && $1 == "max_line_length" { print $3 }' \
        .editorconfig)
    [ -n "$width" ]
    mapfile -t docs < <(tree_files | grep '\.md$')
    [ "${#docs[@]}" -gt 0 ]
    # Characters, not bytes: the docs write − and … as themselves.
    long=$(LC_ALL=C.UTF-8 grep -n -E "^[^|].{$width,}" "${docs[@]}" || true)
    echo "past $width columns: $long"
    [ -z "$long" ]
}
