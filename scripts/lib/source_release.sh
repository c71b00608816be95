# shellcheck shell=bash
# A source release as set-up takes it: an archive fetched from an address (or read from a path), of which only the
# files a list of SHA-256 sums names are unpacked, each checked against its sum. Sourced by scripts/setup and the
# shell tests.

# How long a fetch may stall: no connection within this many seconds, or less than a KB a second for the second
# bound, and it gives up, so that a machine with no route hears so in seconds rather than in minutes.
source_release_connect_seconds=15
source_release_stall_seconds=20

# source_release_get <address or path> <sums file> <top folder> <work folder>: unpacks the archive's listed files
# into <work folder>/tree/<top folder>/, every one checked. The sums file holds sha256sum's lines, the names relative
# to the top folder. Where the archive cannot be had, or a listed file is missing from it or differs, prints one line
# that says why (naming the file) and returns 1; nothing it unpacked is to be used then.
source_release_get() {
    local source=$1 sums=$2 top=$3 work=$4 archive err sum name file names=()
    case $source in
        http://* | https://*)
            archive="$work/release.tar.gz"
            if ! err=$(curl --fail --silent --show-error --location --proto '=http,https' --proto-redir '=http,https' \
                --connect-timeout "$source_release_connect_seconds" --speed-limit 1024 \
                --speed-time "$source_release_stall_seconds" --output "$archive" --url "$source" 2>&1); then
                echo "could not fetch $source: $(printf '%s\n' "${err#curl: }" | head -n 1)"
                return 1
            fi
            ;;
        *://*)
            echo "$source: not an http:// or https:// address, nor the path of an archive"
            return 1
            ;;
        *)
            archive=$source
            [ -f "$archive" ] || {
                echo "no archive at $archive"
                return 1
            }
            ;;
    esac
    while read -r sum name; do names+=("$top/$name"); done <"$sums"
    mkdir -p "$work/tree"
    # Only the listed files are read; tar names each one it does not find.
    if ! err=$(tar -xzf "$archive" -C "$work/tree" --no-same-owner -- "${names[@]}" 2>&1); then
        name=$(printf '%s\n' "$err" | sed -n 's/^tar: \(.*\): Not found in archive$/\1/p' | head -n 1)
        if [ -n "$name" ]; then
            echo "$source lacks $name"
        else
            echo "$source is not a readable archive: $(printf '%s\n' "$err" | grep -m 1 .)"
        fi
        return 1
    fi
    while read -r sum name; do
        file="$work/tree/$top/$name"
        if [ -L "$file" ] || [ ! -f "$file" ]; then
            echo "$top/$name in $source is not a plain file"
            return 1
        fi
        [ "$(sha256sum <"$file" | cut -d ' ' -f 1)" = "$sum" ] || {
            echo "$top/$name in $source differs from the release's (its sha256 is not $sum)"
            return 1
        }
    done <"$sums"
}
