# shellcheck shell=bash
# shellcheck disable=SC2154  # the facts and set-up's settings (root, deps, logs, ...), set by scripts/setup
# shellcheck disable=SC2034  # settings read by scripts/setup and the other recipes
# Set-up's recipe for raylib 4.5 from its source release (sourced by scripts/setup).
# Built from its checked release with its Makefile (raylib45_make, raylib_settings), GLFW folded in, and installed the
# way that Makefile installs it, as libraylib.so.450.

# The Makefile's own install target does the same, but as root it also runs ldconfig on the prefix, which would put
# .deps/ into the system's linker cache.
install_raylib45() {
    local built=$1 into=$2
    mkdir -p "$into/lib" "$into/include"
    cp "$built/libraylib.so.4.5.0" "$into/lib/"
    ln -s libraylib.so.4.5.0 "$into/lib/libraylib.so.450"
    ln -s libraylib.so.450 "$into/lib/libraylib.so"
    cp "$built/raylib.h" "$built/raymath.h" "$built/rlgl.h" "$into/include/"
}

# The source is fetched and checked before this runs (ensure_raylib45); the build reads nothing else. raylib's Makefile
# hands folders to the shell and to make unquoted, so a checkout whose path holds a space, a quote or a $ could not
# build there: the source is built in a scratch folder of a plain name (plain_scratch, scripts/lib/steps.sh), whose
# name the flags map away, so that the library is the same wherever it was built.
fill_raylib45() {
    local partial=$1 scratch
    plain_scratch raylib45
    scratch=$plain_scratch_folder/$raylib45_top
    step "copy raylib 4.5's source to a scratch folder" cp -R -- "$raylib45_fetched/tree/$raylib45_top" "$scratch"
    step "build raylib 4.5 with its Makefile" make -C "$scratch/src" "${raylib45_make[@]//@FOLDER@/$scratch}" \
        -j "$(nproc)"
    step "install raylib 4.5" install_raylib45 "$scratch/src" "$partial"
    remove_tree "$plain_scratch_folder"
}

# ensure_raylib45 <what follows without it>: raylib 4.5 in its prefix, built by this recipe. Where its release cannot be
# had (no route, refused, a file that differs), it says so in one line with the reason and what follows, sets
# raylib45_missing to the reason and removes a prefix that another recipe built, so that what is in the prefix is
# always this recipe's. Where the failure is this machine's own (a full disk, a folder that cannot be written), or the
# fetch gave no reason, set-up stops: that is no word on the release, and no fallback is taken for it.
raylib45_missing=
ensure_raylib45() {
    if [ -e "$raylib45_prefix" ] && recipe_is "$raylib45_prefix" "$raylib45_recipe"; then
        say "raylib 4.5 already in $raylib45_prefix"
        return 0
    fi
    [ -e "$raylib45_fetched/checked" ] || fetch_raylib45 "$1"
    [ -z "$raylib45_missing" ] || return 0
    step "keep the checked files of the release" keep_checked_release
    build_prefix "raylib 4.5" "$raylib45_prefix" "$raylib45_recipe" fill_raylib45
    remove_tree "$raylib45_fetched" "$raylib45_why"
}

# fetch_raylib45 <what follows without it>: the release fetched and checked into raylib45_fetched (marked checked
# there), or, where it cannot be had, raylib45_missing set and its line said, as ensure_raylib45 says. It needs no more
# than curl, so that scripts/package can stop before it installs anything else.
fetch_raylib45() {
    local why status=0
    remove_tree "$raylib45_fetched"
    mkdir -p "$raylib45_fetched"
    say "fetch raylib 4.5.0's source release: $(source_release_shown "$raylib45_source")"
    # Run stoppable, its one line in a file: a command substitution would hold off set-up's trap until it ended.
    run_stoppable source_release_get "$raylib45_source" "$root/$raylib45_sums" "$raylib45_top" "$raylib45_fetched" \
        "$raylib45_most_bytes" "$raylib45_most_seconds" "$raylib45_most_members" "$raylib45_most_unpacked_bytes" \
        >"$raylib45_why" 2>/dev/null || status=$?
    if [ "$status" -eq 0 ]; then
        : >"$raylib45_fetched/checked"
        return 0
    fi
    why=$(head -n 1 "$raylib45_why" 2>/dev/null) || why=""
    remove_tree "$raylib45_prefix" "$raylib45_fetched" "$raylib45_why"
    if [ "$status" -ne 1 ] || [ -z "$why" ]; then
        fail "fetch raylib 4.5.0's source release" "${why:-it gave no reason, and could not write one to $raylib45_why}$(space_left "$deps")"
    fi
    raylib45_missing=$why
    say "raylib 4.5 cannot be had ($why): $1"
}

# raylib45_of_this_list: whether the prefix holds a raylib 4.5 built from the files of this list, whatever its flags
# (told before the packages that give the flags are installed).
raylib45_of_this_list() {
    [ -f "$raylib45_prefix/.recipe" ] &&
        [[ $(head -n 1 "$raylib45_prefix/.recipe") == "raylib 4.5.0 $(file_sha256 "$root/$raylib45_sums") "* ]]
}

# The files read and checked, kept as an archive in the release's layout for the tests, the same bytes however often it
# is made; staged, then put in place by a rename.
keep_checked_release() {
    local kept="$root/$raylib45_checked"
    tar -C "$raylib45_fetched/tree" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - "$raylib45_top" |
        gzip -n >"$kept.partial"
    mv -f "$kept.partial" "$kept"
}
