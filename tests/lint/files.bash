# shellcheck shell=bash
# shellcheck disable=SC2154  # src, set by load_values
# The files the lint cases check, found by a search of the tree (build folders, .deps/ and .git/ left out), each list
# by what a file is, not where it lies: a file that moves, or a new one, is in its list without a hand edit.

# tree_files: every file of the tree, relative to it, in a fixed order.
tree_files() {
    (cd "$src" && find . \( -path './build*' -o -path ./.deps -o -path ./.git \) -prune -o -type f -print) |
        sed 's#^\./##' | LC_ALL=C sort
}

# is_shell <file>: a shell script or a file sourced by one, by its name, its first line or a shellcheck directive.
is_shell() {
    local first=""
    case $1 in *.sh | *.bash | *.bats) return 0 ;; esac
    read -r first <"$src/$1" 2>/dev/null || true
    [[ $first =~ ^#!.*[/\ ](ba)?sh([[:space:]]|$) || $first =~ ^#!.*bats ]] && return 0
    head -n 5 "$src/$1" 2>/dev/null | grep -q '^# shellcheck shell='
}

shell_files() {
    local f
    while IFS= read -r f; do
        if is_shell "$f"; then echo "$f"; fi
    done < <(tree_files)
}
cpp_sources() { tree_files | grep -E '\.(cpp|cc|cxx)$'; }
cuda_sources() { tree_files | grep -E '\.cu$'; }
headers() { tree_files | grep -E '\.(h|hh|hpp|cuh)$'; }
# lone_headers: the headers no source or header of the tree includes (one a compile line puts first, -include):
# checked on their own; every other header is checked with the sources that include it.
lone_headers() {
    local header includers
    mapfile -t includers < <(cpp_sources; cuda_sources; headers)
    while IFS= read -r header; do
        (cd "$src" && grep -q -E "#include [<\"]([^>\"]*/)?${header##*/}[>\"]" "${includers[@]}") || echo "$header"
    done < <(headers)
}

# looks_like_source <file>: what a search wider than the lists takes for a shell, C, C++ or CUDA file: by its type as
# file(1) sees it, or by a name of one of those kinds.
looks_like_source() {
    case ${1##*/} in CMakeLists.txt | *.cmake | *.cmake.in) return 1 ;; esac
    case $1 in *.sh | *.bash | *.bats | *.c | *.cc | *.cxx | *.cpp | *.cu | *.cuh | *.h | *.hh | *.hpp) return 0 ;; esac
    case $(file -b --mime-type "$src/$1") in text/x-shellscript | text/x-c | text/x-c++) return 0 ;; esac
    return 1
}

# include_dirs: the tree's own include folders, relative to it, as the build gives them to its compiles (-I, -isystem,
# in the compile database and the response files it names), in a fixed order: what cppcheck is to search.
include_dirs() {
    python3 - "$build/compile_commands.json" "$src" <<'PY'
import json, os, shlex, sys
database, source = sys.argv[1], os.path.realpath(sys.argv[2])
found = set()
for entry in json.load(open(database)):
    words = shlex.split(entry.get("command", "")) or entry.get("arguments", [])
    i = 0
    while i < len(words):
        word = words[i]
        folder = None
        if word == "--options-file" and i + 1 < len(words):
            with open(os.path.join(entry["directory"], words[i + 1])) as rsp:
                words[i + 2:i + 2] = shlex.split(rsp.read())
            i += 1
        elif word in ("-I", "-isystem") and i + 1 < len(words):
            folder = words[i + 1]
            i += 1
        elif word.startswith("-isystem"):
            folder = word[len("-isystem"):].lstrip("=")
        elif word.startswith("-I"):
            folder = word[2:]
        i += 1
        if folder:
            folder = os.path.realpath(os.path.join(entry["directory"], folder))
            relative = os.path.relpath(folder, source)
            if not relative.startswith("..") and not relative.startswith((".deps", "build")):
                found.add(relative)
for folder in sorted(found):
    print(folder)
PY
}

# cuda_flags <file>: what clang needs of the file's compile in the build's compile database, one a line: its -I,
# -isystem and -D flags, and the headers its host compiler is told to read first (-Xcompiler=-include,<header>).
# Nothing, and status 1, where the database has no compile of it.
cuda_flags() {
    python3 - "$build/compile_commands.json" "$src/$1" <<'PY'
import json, os, shlex, sys
database, wanted = sys.argv[1], sys.argv[2]
for entry in json.load(open(database)):
    if entry["file"] != wanted:
        continue
    words = shlex.split(entry["command"])
    flags = []
    i = 0
    while i < len(words):
        word = words[i]
        if word == "--options-file" and i + 1 < len(words):
            with open(os.path.join(entry["directory"], words[i + 1])) as rsp:
                words[i + 2:i + 2] = shlex.split(rsp.read())
            i += 1
        elif word in ("-I", "-isystem", "-D") and i + 1 < len(words):
            flags += [word, words[i + 1]]
            i += 1
        elif word.startswith("-isystem="):
            flags += ["-isystem", word[len("-isystem="):]]
        elif word.startswith(("-I", "-D", "-isystem")):
            flags.append(word)
        elif word.startswith("-Xcompiler=-include,"):
            flags += ["-include", word[len("-Xcompiler=-include,"):]]
        i += 1
    print("\n".join(flags))
    sys.exit(0)
sys.exit(1)
PY
}
