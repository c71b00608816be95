# shellcheck shell=bash
# A source release as set-up takes it: an archive fetched from an address (or read from a path), of which only the
# files a list of checksums names are unpacked, each checked against its size before anything is written and against
# its SHA-256 once unpacked. Sourced by scripts/setup and the shell tests.

# How long a fetch may stall: no connection within this many seconds, or less than a KB a second for the second
# bound, and it gives up, so that a machine with no route hears so in seconds rather than in minutes.
source_release_connect_seconds=15
source_release_stall_seconds=20

# source_release_shown <address>: the address as it may be printed, without the user name and password it may carry.
source_release_shown() {
    local address=$1 scheme rest authority
    [[ $address == *://* ]] || {
        printf '%s\n' "$address"
        return
    }
    scheme=${address%%://*} rest=${address#*://}
    authority=${rest%%[/?#]*}
    printf '%s://%s%s\n' "$scheme" "${authority##*@}" "${rest#"$authority"}"
}

# source_release_get <address or path> <checksums> <top folder> <work folder> <most bytes> <most seconds>: unpacks the
# archive's listed files into <work folder>/tree/<top folder>/, every one checked. The checksums hold one
# "<sha256> <size> <name>" line a file (the fields of Debian's Checksums-Sha256), the names relative to the top
# folder. An archive of more than <most bytes>, or a fetch of more than <most seconds>, is given up on. Where the
# archive cannot be had, or a listed file is missing from it, of another kind or size, or differs, prints one line that
# says why (naming the file) and returns 1; nothing it unpacked is to be used then.
source_release_get() {
    local source=$1 sums=$2 top=$3 work=$4 most_bytes=$5 most_seconds=$6
    local shown archive err sum size name file scheme address status names=()
    shown=$(source_release_shown "$source")
    # Schemes are case-insensitive (RFC 3986): HTTPS:// is https://.
    address=$source
    if [[ $source == *://* ]]; then
        scheme=${source%%://*}
        address=${scheme,,}://${source#*://}
    fi
    case $source in
        *[[:cntrl:]]*)
            echo "$shown: not an http:// or https:// address, nor the path of an archive"
            return 1
            ;;
    esac
    case $address in
        http://* | https://*)
            archive="$work/release.tar.gz"
            # The address goes to curl in its configuration, on standard input: on the command line, a password in it
            # would be there for every user of the machine to read (ps). The archive goes through head, which ends the
            # transfer one byte past the bound, whether or not the server says the size beforehand.
            local quoted=${address//\\/\\\\}
            printf 'url = "%s"\n' "${quoted//\"/\\\"}" |
                curl --config - --fail --silent --show-error --location --proto '=http,https' \
                    --proto-redir '=http,https' --connect-timeout "$source_release_connect_seconds" \
                    --speed-limit 1024 --speed-time "$source_release_stall_seconds" --max-time "$most_seconds" \
                    --output - 2>"$work/curl.err" | head -c "$((most_bytes + 1))" >"$archive"
            status=${PIPESTATUS[1]}
            if [ "$(stat -c %s "$archive")" -gt "$most_bytes" ]; then
                echo "$shown is larger than the $most_bytes bytes a release of it may be"
                return 1
            fi
            if [ "$status" -ne 0 ]; then
                err=$(head -n 1 "$work/curl.err")
                err=${err#curl: }
                echo "could not fetch $shown: ${err//"$source"/"$shown"}"
                return 1
            fi
            ;;
        *://*)
            echo "$shown: not an http:// or https:// address, nor the path of an archive"
            return 1
            ;;
        *)
            archive=$source
            [ -f "$archive" ] || {
                echo "no archive at $archive"
                return 1
            }
            if [ "$(stat -L -c %s "$archive")" -gt "$most_bytes" ]; then
                echo "$shown is larger than the $most_bytes bytes a release of it may be"
                return 1
            fi
            ;;
    esac
    source_release_check_listing "$archive" "$sums" "$top" "$shown" "$work" || return 1
    while read -r sum size name; do names+=("$top/$name"); done <"$sums"
    mkdir -p "$work/tree"
    if ! err=$(tar -xzf "$archive" -C "$work/tree" --no-same-owner -- "${names[@]}" 2>&1); then
        echo "$shown is not a readable archive: $(printf '%s\n' "$err" | grep -m 1 .)"
        return 1
    fi
    while read -r sum size name; do
        file="$work/tree/$top/$name"
        if [ -L "$file" ] || [ ! -f "$file" ]; then
            echo "$top/$name in $shown is not a plain file"
            return 1
        fi
        [ "$(sha256sum <"$file" | cut -d ' ' -f 1)" = "$sum" ] || {
            echo "$top/$name in $shown differs from the release's (its sha256 is not $sum)"
            return 1
        }
    done <"$sums"
}

# source_release_check_listing <archive> <checksums> <top folder> <shown> <work folder>: the archive's own listing,
# read as tar prints it and before anything is unpacked: each member the checksums name must be in it once, a plain
# file of the size they give. The first that is not is named at once, and the listing stops there, however much of
# the archive is left (tar's listing line by line, not in blocks, so that it arrives as soon as tar reads the header).
source_release_check_listing() {
    local archive=$1 sums=$2 top=$3 shown=$4 work=$5 sum size name mode rest why="" lister status=0
    local -A want=() seen=()
    while read -r sum size name; do want["$top/$name"]=$size; done <"$sums"
    while read -r mode _ size _ _ rest; do
        case $mode in
            l*) name=${rest% -> *} ;;
            h*) name=${rest% link to *} ;;
            *) name=${rest%/} ;;
        esac
        if [ -z "${want[$name]+set}" ]; then
            # Something under a listed name: that name is a folder here.
            while [[ $name == */* ]] && [ -z "${want[$name]+set}" ]; do name=${name%/*}; done
            [ -n "${want[$name]+set}" ] || continue
            why="$name in $shown is not a plain file"
        elif [ -n "${seen[$name]+set}" ]; then
            why="$name is in $shown more than once"
        elif [ "${mode:0:1}" != - ]; then
            why="$name in $shown is not a plain file"
        elif [ "$size" != "${want[$name]}" ]; then
            why="$name in $shown is $size bytes, not the release's ${want[$name]}"
        fi
        [ -z "$why" ] || break
        seen[$name]=1
    done < <(exec stdbuf -oL tar -tvzf "$archive" --numeric-owner --quoting-style=literal 2>"$work/listing.err")
    lister=$!
    if [ -n "$why" ]; then
        kill "$lister" 2>/dev/null || true
        wait "$lister" 2>/dev/null || true
    else
        wait "$lister" || status=$?
        if [ "$status" -ne 0 ]; then
            why="$shown is not a readable archive: $(grep -m 1 . "$work/listing.err")"
        fi
    fi
    if [ -z "$why" ]; then
        while read -r sum size name; do
            [ -n "${seen[$top/$name]+set}" ] || {
                why="$shown lacks $top/$name"
                break
            }
        done <"$sums"
    fi
    [ -z "$why" ] || {
        echo "$why"
        return 1
    }
}
