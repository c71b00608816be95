#!/usr/bin/env bats
# shellcheck disable=SC2154  # the values and the project facts, set by load_values and project_env_read
# Which raylib the build takes, or how it refuses, for each kind of install: once as a configure of the project does
# it and once as scripts/setup does (cmake -P), which must agree.
# Fixture prefixes hold a raylib.h with the version macros and a stand-in libraylib.so (nothing is linked here);
# "setup's" is the real raylib that scripts/setup built into .deps/raylib.
# Values: src, nvcc.

setup() {
    load ../helpers/common
    load_values
    scratch=$BATS_TEST_TMPDIR
    fixtures="$scratch/fixtures"
    make_fixtures
    # A copy of the source without .deps/, so that each case says whether setup's raylib is there.
    copy="$scratch/src"
    copy_source "$copy"
}

header() {  # <folder> <major> <minor>: a raylib.h that says so; a minor of "-" leaves the macros out
    mkdir -p "$1"
    if [ "$3" = - ]; then
        printf '#define RAYLIB_VERSION  "%s.2"\n' "$2" >"$1/raylib.h"
    else
        printf '#define RAYLIB_VERSION_MAJOR %s\n#define RAYLIB_VERSION_MINOR %s\n#define RAYLIB_VERSION  "%s.%s"\n' \
            "$2" "$3" "$2" "$3" >"$1/raylib.h"
    fi
}
library() {  # <folder> <API version>: libraylib.so and its links, as raylib installs them
    mkdir -p "$1"
    : >"$1/libraylib.so.$2.0"
    ln -s "libraylib.so.$2.0" "$1/libraylib.so.$2"
    ln -s "libraylib.so.$2" "$1/libraylib.so"
}

make_fixtures() {
    # raylib's Makefile install: the library and the headers, nothing else.
    header "$fixtures/makefile/include" 4 5
    library "$fixtures/makefile/lib" 450
    # A distribution's install: the library in the multiarch folder.
    header "$fixtures/multiarch/include" 4 5
    library "$fixtures/multiarch/lib/$(cc -print-multiarch)" 450
    # raylib 4.5's CMake install, whose package and pkg-config files say 4.2.0.
    header "$fixtures/cmake/include" 4 5
    library "$fixtures/cmake/lib" 420
    mkdir -p "$fixtures/cmake/lib/cmake/raylib" "$fixtures/cmake/lib/pkgconfig"
    echo 'message(FATAL_ERROR "the package file was run")' >"$fixtures/cmake/lib/cmake/raylib/raylib-config.cmake"
    echo 'set(PACKAGE_VERSION "4.2.0")' >"$fixtures/cmake/lib/cmake/raylib/raylib-config-version.cmake"
    # shellcheck disable=SC2016  # the ${variable} references are the pkg-config file's own
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nVersion: 4.2.0\n' "$fixtures/cmake" \
        >"$fixtures/cmake/lib/pkgconfig/raylib.pc"
    # A pkg-config file that puts the header and the library in folders of their own.
    header "$fixtures/pkgconfig/include/raylib-4.5" 4 5
    library "$fixtures/pkgconfig/lib/raylib-4.5" 450
    mkdir -p "$fixtures/pkgconfig/share/pkgconfig"
    # shellcheck disable=SC2016
    printf '%s\n' "prefix=$fixtures/pkgconfig" 'exec_prefix=${prefix}' 'libdir="${exec_prefix}/lib/raylib-4.5"' \
        'includedir=${prefix}/include/raylib-4.5' 'Name: raylib' 'Description: raylib 4.5, installed apart' \
        'Version: 4.5.0' 'Libs: -L${libdir} -lraylib' 'Cflags: -I${includedir}' \
        >"$fixtures/pkgconfig/share/pkgconfig/raylib.pc"
    # Too old, or not a raylib that fits.
    header "$fixtures/old/include" 4 2
    library "$fixtures/old/lib" 420
    header "$fixtures/nomacros/include" 4 -
    library "$fixtures/nomacros/lib" 420
    header "$fixtures/nolibrary/include" 4 5
    mkdir -p "$fixtures/empty"
}

# searched <environment, or "-"> <cmake -D argument, or "-"> <setup's raylib there: yes|no>
#          <"<prefix>|<library>" it must take, or "fails"> [<a raylib.h the output names refused>
#          [<what its refusal must name, "|" between each: the version it read and the one needed, say>]]
# The search, as the configure runs it and as setup does: the status, the library the configure's cache holds and the
# prefix setup is handed, or none where it fails. @ stands for the fixtures' folder, % for the copy of the source.
searched() {
    local environment=${1//@/$fixtures} args=${2//@/$fixtures} with_setups=$3 wanted=${4//@/$fixtures}
    local named=${5:-} why=${6:-} setups="$src/$raylib_dir" system_raylib mode envs cmake_args prefix="" library=""
    local refusal word words
    named=${named//@/$fixtures}
    wanted=${wanted//%/$copy}
    if [ "$with_setups" = yes ] && [ ! -d "$setups" ]; then
        unavailable "scripts/setup built no raylib in $setups"
    fi
    system_raylib=$(ls /usr/local/include/raylib.h /usr/include/raylib.h 2>/dev/null || true)
    if [ "$wanted" = fails ] && [ -n "$system_raylib" ]; then
        skip "the system's folders hold a raylib, which the search would find: $system_raylib"
    fi
    [ "$wanted" = fails ] || IFS='|' read -r prefix library <<<"$wanted"
    if [ "$with_setups" = yes ]; then
        mkdir -p "$copy/.deps"
        ln -s "$setups" "$copy/$raylib_dir"
    fi
    envs=(-u CMAKE_PREFIX_PATH -u raylib_ROOT)
    [ "$environment" = - ] || envs+=("$environment")
    cmake_args=()
    [ "$args" = - ] || cmake_args+=("$args")

    for mode in configure setup; do
        rm -rf "$scratch/build" "$scratch/result"
        if [ "$mode" = configure ]; then
            run env "${envs[@]}" cmake -S "$copy" -B "$scratch/build" -DCMAKE_CUDA_COMPILER="$nvcc" \
                -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=OFF "${cmake_args[@]}"
        else
            run env "${envs[@]}" cmake "${cmake_args[@]}" -Draylib_result="$scratch/result" \
                -P "$copy/scripts/libexec/which_raylib.cmake"
        fi
        echo "--- as $mode, status $status:"
        echo "$output"
        [ -z "$named" ] || [[ $output == *"$named"* ]] || { echo "as $mode, $named not named"; return 1; }
        if [ -n "$why" ]; then
            refusal=$(grep -F "raylib refused: $named" <<<"$output" || true)
            IFS='|' read -r -a words <<<"$why"
            for word in "${words[@]}"; do
                [[ $refusal == *"$word"* ]] || { echo "as $mode, the refusal of $named does not say $word"; return 1; }
            done
        fi
        if [ "$wanted" = fails ]; then
            [ "$status" -ne 0 ]
            [ ! -e "$scratch/result" ]
        elif [ "$mode" = configure ]; then
            [ "$status" -eq 0 ]
            grep -x "raylib_LIBRARY:FILEPATH=$library" "$scratch/build/CMakeCache.txt"
        else
            [ "$status" -eq 0 ]
            [ "$(cat "$scratch/result")" = "$prefix" ]
        fi
    done
}

@test "raylib's Makefile install" {
    searched "-" "-DCMAKE_PREFIX_PATH=@/makefile" no "@/makefile|@/makefile/lib/libraylib.so"
}

@test "a library in the multiarch folder" {
    searched "-" "-Draylib_ROOT=@/multiarch" no "@/multiarch|@/multiarch/lib/$(cc -print-multiarch)/libraylib.so"
}

@test "raylib 4.5's CMake install, package files saying 4.2.0" {
    searched "CMAKE_PREFIX_PATH=/nonexistent:@/cmake" "-" no "@/cmake|@/cmake/lib/libraylib.so"
}

@test "a pkg-config file naming folders of its own" {
    searched "-" "-Draylib_ROOT=@/pkgconfig" no "@/pkgconfig|@/pkgconfig/lib/raylib-4.5/libraylib.so"
}

@test "setup's raylib 6.0, nothing named" {
    searched "-" "-" yes "%/$raylib_dir|%/$raylib_dir/lib/libraylib.so"
}

@test "setup's raylib 4.5 before setup's 6.0, nothing named" {
    mkdir -p "$copy/.deps"
    cp -a "$fixtures/makefile" "$copy/$raylib45_dir"
    searched "-" "-" yes "%/$raylib45_dir|%/$raylib45_dir/lib/libraylib.so"
}

@test "a named raylib 4.5 before setup's 6.0" {
    searched "-" "-DCMAKE_PREFIX_PATH=@/makefile" yes "@/makefile|@/makefile/lib/libraylib.so"
}

@test "raylib_ROOT before CMAKE_PREFIX_PATH" {
    searched "raylib_ROOT=@/cmake" "-DCMAKE_PREFIX_PATH=@/makefile" no "@/cmake|@/cmake/lib/libraylib.so"
}

@test "a refused raylib 4.2 before setup's 6.0" {
    searched "-" "-DCMAKE_PREFIX_PATH=@/old" yes "%/$raylib_dir|%/$raylib_dir/lib/libraylib.so" @/old/include/raylib.h
}

@test "a header that says 4.2" {
    searched "-" "-DCMAKE_PREFIX_PATH=@/old" no fails @/old/include/raylib.h "4.2|$raylib_minimum"
}

@test "a header without the version macros" {
    searched "CMAKE_PREFIX_PATH=@/nomacros" "-" no fails @/nomacros/include/raylib.h RAYLIB_VERSION_MAJOR
}

@test "a header without a library" {
    searched "-" "-Draylib_ROOT=@/nolibrary" no fails @/nolibrary/include/raylib.h "4.5|libraylib.so"
}

@test "a raylib_ROOT that names no folder is said at once, as the variable or from the environment" {
    searched "-" "-Draylib_ROOT=@/no-such" no fails @/no-such
    searched "raylib_ROOT=@/no-such" "-" no fails @/no-such
}

@test "nothing at all" {
    searched "-" "-DCMAKE_PREFIX_PATH=@/empty" no fails
}

@test "another raylib_ROOT on a tree configured before takes effect" {
    local build="$scratch/build"
    run env -u CMAKE_PREFIX_PATH -u raylib_ROOT cmake -S "$copy" -B "$build" -DCMAKE_CUDA_COMPILER="$nvcc" \
        -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=OFF -Draylib_ROOT="$fixtures/makefile"
    echo "$output"
    [ "$status" -eq 0 ]
    grep -x "raylib_LIBRARY:FILEPATH=$fixtures/makefile/lib/libraylib.so" "$build/CMakeCache.txt"
    run env -u CMAKE_PREFIX_PATH -u raylib_ROOT cmake -S "$copy" -B "$build" -Draylib_ROOT="$fixtures/pkgconfig"
    echo "$output"
    [ "$status" -eq 0 ]
    grep -x "raylib_INCLUDE_DIR:PATH=$fixtures/pkgconfig/include/raylib-4.5" "$build/CMakeCache.txt"
    grep -x "raylib_LIBRARY:FILEPATH=$fixtures/pkgconfig/lib/raylib-4.5/libraylib.so" "$build/CMakeCache.txt"
}

@test "a prefix with a pattern's characters in its name is compared as a path" {
    # A prefix whose name is not a pattern of itself.
    mkdir -p "$scratch/ray+lib"
    cp -a "$fixtures/makefile/." "$scratch/ray+lib/"
    searched "-" "-Draylib_ROOT=$scratch/ray+lib" no "$scratch/ray+lib|$scratch/ray+lib/lib/libraylib.so"
}

@test "setup's raylib inside a named prefix is setup's" {
    # The copy of the source, and so its .deps/raylib, lies inside the folder named: as a checkout under /usr/local.
    searched "-" "-DCMAKE_PREFIX_PATH=$scratch" yes "%/$raylib_dir|%/$raylib_dir/lib/libraylib.so"
}

@test "a raylib in CMAKE_INSTALL_PREFIX is not searched" {
    searched "-" "-DCMAKE_INSTALL_PREFIX=@/makefile" no fails
}

@test "a raylib.pc on PKG_CONFIG_PATH names a place of its own" {
    searched "PKG_CONFIG_PATH=@/pkgconfig/share/pkgconfig" "-" no "@/pkgconfig|@/pkgconfig/lib/raylib-4.5/libraylib.so"
}

@test "a raylib.pc whose prefix has a pattern's characters in its name is compared as a path" {
    # The pkg-config install, in a prefix whose name is not a pattern of itself: its library is found where its
    # raylib.pc says only where the prefixes are compared as paths.
    local prefix="$scratch/pkg+config"
    cp -a "$fixtures/pkgconfig" "$prefix"
    sed -i "s|^prefix=.*|prefix=$prefix|" "$prefix/share/pkgconfig/raylib.pc"
    searched "PKG_CONFIG_PATH=$prefix/share/pkgconfig" "-" no "$prefix|$prefix/lib/raylib-4.5/libraylib.so"
    # And beside a named place that its name, read as a pattern, would match ("pkg+config" matches "pkgconfig"): the
    # raylib.pc's prefix is no place named, and makes one of its own.
    mkdir -p "$scratch/pkgconfig"
    searched "PKG_CONFIG_PATH=$prefix/share/pkgconfig" "-DCMAKE_PREFIX_PATH=$scratch/pkgconfig" no "$prefix|$prefix/lib/raylib-4.5/libraylib.so"
}

@test "an install carries the raylib taken under its soname: the one it states, else its link's, else its own name" {
    local row prefix want build="$scratch/build" into
    # A library that states a soname other than its links' names; one that states none, reached through raylib's
    # links; a plain file.
    mkdir -p "$fixtures/soname/lib"
    cp -r "$fixtures/makefile/include" "$fixtures/soname/"
    gcc -shared -o "$fixtures/soname/lib/libraylib.so.450.0" -Wl,-soname,libraylib.so.45 -x c /dev/null
    ln -s libraylib.so.450.0 "$fixtures/soname/lib/libraylib.so.450"
    ln -s libraylib.so.450 "$fixtures/soname/lib/libraylib.so"
    mkdir -p "$fixtures/plain/lib"
    cp -r "$fixtures/makefile/include" "$fixtures/plain/"
    : >"$fixtures/plain/lib/libraylib.so"
    # <the raylib's prefix>|<the name it is installed under, in lib/pixelwell>
    local rows=("@/soname|libraylib.so.45" "@/makefile|libraylib.so.450" "@/plain|libraylib.so")
    for row in "${rows[@]}"; do
        IFS='|' read -r prefix want <<<"${row//@/$fixtures}"
        into="$scratch/installed-${want}"
        rm -rf "$build"
        run cmake -S "$copy" -B "$build" -DCMAKE_CUDA_COMPILER="$nvcc" -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=OFF \
            -Draylib_ROOT="$prefix"
        [ "$status" -eq 0 ] || { echo "$output"; false; }
        cmake --build "$build" --target pixelwell-install-files >/dev/null
        run cmake --install "$build" --prefix "$into"
        echo "$prefix: status $status; $(ls "$into/lib/pixelwell" 2>&1)"
        [ "$status" -eq 0 ]
        [ "$(ls "$into/lib/pixelwell")" = "$want" ]
    done
}

# raylib_report <configure output> <tree>: what the search refused and what it took, as the tree's cache holds it.
raylib_report() {
    grep -E '^-- raylib refused' <<<"$1" || true
    grep -E '^raylib_(INCLUDE_DIR|LIBRARY):' "$2/CMakeCache.txt" || true
}

@test "a reconfigure answers as a new tree with the same arguments does, whatever changed since" {
    local row first change second with_setups tree="$scratch/tree" fresh="$scratch/fresh" again new status_again
    # <first configure's -D argument>|<what changes before the second>|<the second's -D argument>|<setup's 6.0 there>
    local rows=(
        "-Draylib_ROOT=@/pkgconfig|-|-Draylib_ROOT=@/old|no"
        "-Draylib_ROOT=@/pkgconfig|-|-Draylib_ROOT=@/makefile|no"
        "-DCMAKE_PREFIX_PATH=@/makefile|its prefix removed|-DCMAKE_PREFIX_PATH=@/makefile|yes"
        "-DCMAKE_PREFIX_PATH=@/makefile|its raylib.h now 4.2|-DCMAKE_PREFIX_PATH=@/makefile|yes"
        "-Draylib_ROOT=@/pkgconfig|its raylib.pc removed|-Draylib_ROOT=@/pkgconfig|yes"
        "-DBUILD_TESTING=OFF|setup's raylib 4.5 built|-DBUILD_TESTING=OFF|yes"
    )
    [ -d "$src/$raylib_dir" ] || unavailable "scripts/setup built no raylib in $src/$raylib_dir"
    for row in "${rows[@]}"; do
        IFS='|' read -r first change second with_setups <<<"$row"
        first=${first//@/$fixtures} second=${second//@/$fixtures}
        echo "== $first, then $change, then $second"
        rm -rf "$fixtures" "$tree" "$fresh" "$copy/.deps"
        make_fixtures
        mkdir -p "$copy/.deps"
        [ "$with_setups" = no ] || ln -s "$src/$raylib_dir" "$copy/$raylib_dir"
        run env -u CMAKE_PREFIX_PATH -u raylib_ROOT -u PKG_CONFIG_PATH cmake -S "$copy" -B "$tree" \
            -DCMAKE_CUDA_COMPILER="$nvcc" -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=OFF "$first"
        [ "$status" -eq 0 ] || { echo "$output"; return 1; }
        case $change in
            "its prefix removed") rm -rf "$fixtures/makefile" ;;
            "its raylib.h now 4.2") header "$fixtures/makefile/include" 4 2 ;;
            "its raylib.pc removed") rm -rf "$fixtures/pkgconfig/share/pkgconfig" "$fixtures/pkgconfig/include" ;;
            "setup's raylib 4.5 built") cp -a "$fixtures/makefile" "$copy/$raylib45_dir" ;;
        esac
        run env -u CMAKE_PREFIX_PATH -u raylib_ROOT -u PKG_CONFIG_PATH cmake -S "$copy" -B "$tree" "$second"
        status_again=$status again=$(raylib_report "$output" "$tree")
        run env -u CMAKE_PREFIX_PATH -u raylib_ROOT -u PKG_CONFIG_PATH cmake -S "$copy" -B "$fresh" \
            -DCMAKE_CUDA_COMPILER="$nvcc" -DBUILD_TESTING=OFF -DPIXELWELL_CUDA_PROGRAM=OFF "$second"
        new=$(raylib_report "$output" "$fresh")
        printf 'reconfigured (status %s):\n%s\nnew tree (status %s):\n%s\n' "$status_again" "$again" "$status" "$new"
        [ "$status_again" -eq "$status" ]
        [ "$again" = "$new" ]
        [[ $again != *"cannot be read"* ]]
    done
}

@test "a project of a user's own takes set-up's raylib through the module, its target carrying what raylib is linked with" {
    local raylib="$src/$raylib45_dir" soname=libraylib.so.450 project="$scratch/user" tree="$scratch/user-build" target
    if [ ! -e "$raylib/lib/$soname" ]; then
        # Where raylib 4.5 could not be had (no route to its release), set-up built Debian's raylib instead.
        [ -z "${PIXELWELL_RAYLIB_SOURCE:-}" ] || unavailable "no raylib 4.5 from $PIXELWELL_RAYLIB_SOURCE"
        raylib="$src/$raylib_dir"
        [ -e "$raylib/lib/libraylib.so" ] || unavailable "scripts/setup built no raylib in $src/$raylib45_dir or $raylib"
        soname=$(objdump -p "$raylib/lib/libraylib.so" | sed -n 's/^ *SONAME *//p')
    fi
    mkdir -p "$project"
    cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(user C)
list(APPEND CMAKE_MODULE_PATH "$src/cmake")
find_package(raylib 4.5 REQUIRED)
message(STATUS "raylib_INCLUDE_DIRS: \${raylib_INCLUDE_DIRS}")
message(STATUS "raylib_LIBRARIES: \${raylib_LIBRARIES}")
get_target_property(needs raylib::raylib INTERFACE_LINK_LIBRARIES)
message(STATUS "raylib::raylib links: \${needs}")
add_executable(by_target app.c)
target_link_libraries(by_target PRIVATE raylib::raylib)
add_executable(by_variables app.c)
target_include_directories(by_variables PRIVATE \${raylib_INCLUDE_DIRS})
target_link_libraries(by_variables PRIVATE \${raylib_LIBRARIES})
CMAKE
    # raylib's shared library leaves GL and X11 to the program: each call here links only where the target says so.
    cat >"$project/app.c" <<'C'
#include <raylib.h>
/* Declared here: Xlib.h's Font is not raylib.h's. */
void glFlush(void);
void *XOpenDisplay(const char *name);
int XCloseDisplay(void *display);
int main(int argc, char **argv)
{
    (void)argv;
    SetTraceLogLevel(LOG_NONE);
    if (argc > 1) {
        glFlush();
        XCloseDisplay(XOpenDisplay(0));
    }
    return 0;
}
C
    run cmake -S "$project" -B "$tree" -Draylib_ROOT="$raylib"
    echo "$output"
    [ "$status" -eq 0 ]
    [[ $output == *"-- raylib_INCLUDE_DIRS: $raylib/include"$'\n'* ]]
    [[ $output == *"-- raylib_LIBRARIES: $raylib/lib/libraylib.so;OpenGL::GL;X11::X11"$'\n'* ]]
    [[ $output == *"-- raylib::raylib links: OpenGL::GL;X11::X11"$'\n'* ]]
    run cmake --build "$tree"
    echo "$output"
    [ "$status" -eq 0 ]
    for target in by_target by_variables; do
        "$tree/$target"
        ldd "$tree/$target" | grep -q "$soname => $raylib/lib/$soname"
    done
    # The search's cache entries are advanced: listed with -LA, not with -L.
    cmake -N -LA "$tree" | grep -q '^raylib_INCLUDE_DIR:PATH='
    cmake -N -LA "$tree" | grep -q '^raylib_LIBRARY:FILEPATH='
    run cmake -N -L "$tree"
    [[ $output != *raylib_INCLUDE_DIR* && $output != *raylib_LIBRARY* ]]
}

# find_project <folder> <how find_package is asked besides the version: "", QUIET or REQUIRED>: a project there that
# looks for raylib 4.5 with this tree's module and says whether it found it.
find_project() {
    mkdir -p "$1"
    # shellcheck disable=SC2016  # the ${variable} is CMake's
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(finds C)' \
        "list(APPEND CMAKE_MODULE_PATH \"$copy/cmake\")" "find_package(raylib 4.5 $2)" \
        'message(STATUS "raylib_FOUND: ${raylib_FOUND}")' >"$1/CMakeLists.txt"
}

# configure_project <project> <build folder> <the one prefix to search> [<cmake argument>...]: a fresh configure of it.
configure_project() {
    rm -rf "$2"
    run env -u CMAKE_PREFIX_PATH -u raylib_ROOT cmake -S "$1" -B "$2" -DCMAKE_PREFIX_PATH="$3" "${@:4}"
}

@test "a raylib found without the OpenGL or X11 its program needs is not found: an error if required, else a warning" {
    local project="$scratch/needs" row how missing status_wanted said folded
    # <how it is asked: REQUIRED, "" or QUIET>|<the status>|<what it says: error, warning or nothing>
    for missing in OpenGL X11; do
        for row in "REQUIRED|1|error" "|0|warning" "QUIET|0|nothing"; do
            IFS='|' read -r how status_wanted said <<<"$row"
            find_project "$project" "$how"
            configure_project "$project" "$scratch/needs-build" "$fixtures/makefile" \
                -DCMAKE_DISABLE_FIND_PACKAGE_$missing=ON
            echo "no $missing, ${how:-plainly}: status $status: $output"
            [ "$status" -eq "$status_wanted" ]
            # CMake folds a message's lines.
            folded=$(tr -s '[:space:]' ' ' <<<"$output")
            case $said in
                error) [[ $folded == *"CMake Error"*"needs OpenGL's libGL (libgl-dev) and libX11 (libx11-dev) too"* ]] ;;
                warning) [[ $folded == *"CMake Warning"*"needs OpenGL's libGL (libgl-dev) and libX11 (libx11-dev) too"* ]] ;;
                nothing) [[ $folded != *"libgl-dev"* ]] ;;
            esac
            [ "$said" = error ] || [[ $output == *"-- raylib_FOUND: FALSE"* ]]
        done
    done
}

@test "asked quietly, the search says nothing of what it refused, and a project goes on without raylib" {
    local project="$scratch/quiet" quietly
    [ ! -e /usr/local/include/raylib.h ] && [ ! -e /usr/include/raylib.h ] ||
        skip "the system's folders hold a raylib, which the search would find"
    for quietly in "" QUIET; do
        find_project "$project" "$quietly"
        configure_project "$project" "$scratch/quiet-build" "$fixtures/old"
        echo "${quietly:-not quietly}: status $status: $output"
        [ "$status" -eq 0 ]
        [[ $output == *"-- raylib_FOUND: FALSE"* ]]
        if [ -n "$quietly" ]; then
            [[ $output != *"$fixtures/old"* ]]
        else
            [[ $output == *"raylib refused: $fixtures/old/include/raylib.h"* ]]
        fi
    done
    # Found quietly, nothing either: not raylib, nor the OpenGL and X11 it needs.
    configure_project "$project" "$scratch/quiet-build" "$fixtures/makefile"
    echo "found quietly: status $status: $output"
    [ "$status" -eq 0 ]
    [[ $output == *"-- raylib_FOUND: TRUE"* ]]
    [[ $output != *"Found "* ]]
}

@test "a project's own variables of the names the search works with change nothing of what it takes" {
    local project="$scratch/names" row prefix found library
    [ ! -e /usr/local/include/raylib.h ] && [ ! -e /usr/include/raylib.h ] ||
        skip "the system's folders hold a raylib, which the search would find"
    # Each set to what would have a raylib taken that must be refused: a version that fits, a library that is there.
    mkdir -p "$project"
    # shellcheck disable=SC2016  # the ${variable} is CMake's
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(names C)' \
        "list(APPEND CMAKE_MODULE_PATH \"$copy/cmake\")" 'set(version 9.9)' 'set(defines "")' \
        "set(library \"$fixtures/makefile/lib/libraylib.so\")" "set(prefix \"$fixtures/makefile\")" 'set(why "")' \
        'set(places "")' 'find_package(raylib 4.5 QUIET)' \
        'message(STATUS "raylib: ${raylib_FOUND} ${raylib_LIBRARY}")' >"$project/CMakeLists.txt"
    # <the one prefix searched>|<raylib_FOUND>|<the library taken>
    for row in "nomacros|FALSE|" "nolibrary|FALSE|" "old|FALSE|" "multiarch|TRUE|@/multiarch/lib/$(cc -print-multiarch)/libraylib.so"; do
        IFS='|' read -r prefix found library <<<"$row"
        configure_project "$project" "$scratch/names-build" "$fixtures/$prefix"
        echo "$prefix: status $status: $output"
        [ "$status" -eq 0 ]
        if [ "$found" = TRUE ]; then
            [[ $output == *"-- raylib: TRUE ${library//@/$fixtures}"$'\n'* ]]
        else
            [[ $output == *"-- raylib: FALSE "* ]]
        fi
    done
}
