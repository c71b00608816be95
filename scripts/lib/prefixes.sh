# shellcheck shell=bash
# The prefixes of .deps/, each built by a recipe that it records (sourced by scripts/setup, after scripts/lib/steps.sh).
# What a thing in .deps/ was built by: versions and options, kept in <prefix>/.recipe.
recipe_is() { [ -f "$1/.recipe" ] && [ "$(cat "$1/.recipe")" = "$2" ]; }

# build_prefix <what> <prefix> <recipe> <function>: every prefix in .deps/ is made this way. Unless the prefix was
# built by this very recipe, the function fills <prefix>.partial, given that and a scratch folder
# (<prefix>.work.partial); then the staged prefix is moved into place with its recipe, and the rename is what marks
# it done. Anything staged goes at exit, however the script ends.
build_prefix() {
    local what=$1 prefix=$2 recipe=$3 fill=$4
    if [ -e "$prefix" ] && recipe_is "$prefix" "$recipe"; then
        say "$what already in $prefix"
        return 0
    fi
    [ ! -e "$prefix" ] || say "$prefix was built by another recipe; building it again"
    local partial="$prefix.partial" work="$prefix.work.partial"
    remove_tree "$partial" "$work"
    mkdir -p "$partial" "$work"
    "$fill" "$partial" "$work"
    printf '%s\n' "$recipe" >"$partial/.recipe"
    remove_tree "$prefix"
    mv "$partial" "$prefix"
    remove_tree "$work"
    say "$what built into $prefix"
}

file_sha256() { sha256sum "$1" | cut -d ' ' -f 1; }
