# shellcheck shell=bash
# A source release as set-up takes it: an archive fetched from an address (or read from a path), of which only the
# files a list of checksums names are unpacked, each checked against its size before anything is written and against
# its SHA-256 once unpacked. Sourced by scripts/setup and the shell tests.

# How long a fetch may stall: no connection within this many seconds, or less than a KB a second for the second
# bound, and it gives up, so that a machine with no route hears so in seconds rather than in minutes.
source_release_connect_seconds=15
source_release_stall_seconds=20

# source_release_shown <address>: the address as it may be printed: without the user name and password it may carry
# (the authority ends at its last @, as curl reads it, even where the password holds an unencoded / ? or #), nor its
# query, which may hold a token, nor a fragment.
source_release_shown() {
    local address=$1 scheme rest path
    [[ $address == *://* ]] || {
        printf '%s\n' "$address"
        return
    }
    scheme=${address%%://*} rest=${address#*://}
    [[ $rest != *@* ]] || rest=${rest##*@}
    path=${rest%%[?#]*}
    [ "$path" = "$rest" ] || path="$path?..."
    printf '%s://%s\n' "$scheme" "$path"
}

# source_release_get <address or path> <checksums> <top folder> <work folder> <most bytes> <most seconds> <most members>
# <most unpacked bytes>: unpacks the archive's listed files into <work folder>/tree/<top folder>/, every one checked.
# The checksums hold one "<sha256> <size> <name>" line a file (the fields of Debian's Checksums-Sha256), the names
# relative to the top folder. An archive of more than <most bytes>, a fetch of more than <most seconds>, or one whose
# listing holds more than <most members> or more than <most unpacked bytes> in all, is given up on. Where the archive
# cannot be had, or a listed file is missing from it, of another kind or size, or differs, or a member lies outside
# the top folder, prints one line that says why (naming the file) and returns 1; where what failed is this machine's
# own (the work folder cannot be written: a full disk, say), prints that line and returns 2. Nothing it unpacked is
# to be used then.
source_release_get() {
    local source=$1 sums=$2 top=$3 work=$4 most_bytes=$5 most_seconds=$6 most_members=$7 most_unpacked=$8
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
            local quoted=${address//\\/\\\\} report head_status
            # What curl and head say, and their statuses, are kept in memory: the work folder may be the disk that is
            # full.
            report=$(
                {
                    printf 'url = "%s"\n' "${quoted//\"/\\\"}" |
                        curl --config - --fail --silent --show-error --location --proto '=http,https' \
                            --proto-redir '=http,https' --connect-timeout "$source_release_connect_seconds" \
                            --speed-limit 1024 --speed-time "$source_release_stall_seconds" --max-time "$most_seconds" \
                            --output - 2>&3 | head -c "$((most_bytes + 1))" 2>&3 >"$archive"
                    echo "statuses ${PIPESTATUS[1]} ${PIPESTATUS[2]}" >&3
                } 3>&1
            )
            read -r _ status head_status <<<"$(grep '^statuses ' <<<"$report")"
            if [ "$head_status" -ne 0 ]; then
                err=$(grep -m 1 '^head: ' <<<"$report") || err="head: (no message)"
                echo "could not write $archive: ${err#head: }"
                return 2
            fi
            if [ "$(stat -c %s -- "$archive")" -gt "$most_bytes" ]; then
                echo "$shown is larger than the $most_bytes bytes a release of it may be"
                return 1
            fi
            if [ "$status" -ne 0 ]; then
                err=$(grep -m 1 '^curl: ' <<<"$report") || err="curl: (no message)"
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
            # A relative path is read from the current folder, whatever its first character: "./-x", never an option.
            archive=$source
            [[ $archive == /* ]] || archive=./$archive
            [ -f "$archive" ] || {
                echo "no archive at $source"
                return 1
            }
            if [ "$(stat -L -c %s -- "$archive")" -gt "$most_bytes" ]; then
                echo "$shown is larger than the $most_bytes bytes a release of it may be"
                return 1
            fi
            ;;
    esac
    source_release_check_listing "$archive" "$sums" "$top" "$shown" "$work" "$most_members" "$most_unpacked" || return 1
    while read -r sum size name; do names+=("$top/$name"); done <"$sums"
    if ! err=$(mkdir -p -- "$work/tree" 2>&1 && tar -xzf "$archive" -C "$work/tree" --no-same-owner -- "${names[@]}" 2>&1); then
        # The listing read the whole archive, so what fails here is the writing. What was unpacked goes first, so
        # that on a full disk the line can be written.
        chmod -R -f u+rwX -- "$work/tree" 2>/dev/null || true
        rm -rf -- "$work/tree"
        echo "could not unpack $shown into $work: $(printf '%s\n' "$err" | grep -m 1 -E ': (Cannot|No space)' ||
            printf '%s\n' "$err" | grep -m 1 .)"
        return 2
    fi
    # A member of mode 000 is still read: its bytes are what is checked, and the build reads it.
    chmod -R u+rX -- "$work/tree"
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

# source_release_check_listing <archive> <checksums> <top folder> <shown> <work folder> <most members> <most unpacked
# bytes>: the archive's own listing, read as tar prints it and before anything is unpacked: each member the checksums
# name must be in it once, a plain file of the size they give; every member must lie in the top folder (no absolute
# name, no "..", no other top); there may be no more members, nor bytes in all, than the bounds. The first that is not
# so is named at once, and the listing stops there, however much of the archive is left (tar's listing line by line,
# not in blocks, so that it arrives as soon as tar reads the header). Names are listed escaped, so that one holding a
# newline stays one line.
source_release_check_listing() {
    local archive=$1 sums=$2 top=$3 shown=$4 work=$5 most_members=$6 most_unpacked=$7
    local sum size name mode rest why="" lister status=0 members=0 unpacked=0
    local -A want=() seen=()
    while read -r sum size name; do want["$top/$name"]=$size; done <"$sums"
    while read -r mode _ size _ _ rest; do
        case $mode in
            l*) name=${rest% -> *} ;;
            h*) name=${rest% link to *} ;;
            *) name=${rest%/} ;;
        esac
        members=$((members + 1))
        [[ $size =~ ^[0-9]+$ ]] || size=0
        unpacked=$((unpacked + size))
        if [ "$name" != "$top" ] && { [[ $name != "$top"/* ]] || [[ /$name/ == */../* ]]; }; then
            why="$shown holds ${name@Q}, outside its top folder $top"
        elif [ -z "${want[$name]+set}" ]; then
            # Something under a listed name: that name is a folder here.
            while [[ $name == */* ]] && [ -z "${want[$name]+set}" ]; do name=${name%/*}; done
            [ -z "${want[$name]+set}" ] || why="$name in $shown is not a plain file"
        elif [ -n "${seen[$name]+set}" ]; then
            why="$name is in $shown more than once"
        elif [ "${mode:0:1}" != - ]; then
            why="$name in $shown is not a plain file"
        elif [ "$size" != "${want[$name]}" ]; then
            why="$name in $shown is $size bytes, not the release's ${want[$name]}"
        fi
        if [ -z "$why" ] && [ "$members" -gt "$most_members" ]; then
            why="$shown holds more than the $most_members members a release of it may"
        elif [ -z "$why" ] && [ "$unpacked" -gt "$most_unpacked" ]; then
            why="$shown unpacks to more than the $most_unpacked bytes a release of it may"
        fi
        [ -z "$why" ] || break
        seen[$name]=1
    done < <(exec stdbuf -oL tar -tvzf "$archive" --numeric-owner --quoting-style=escape 2>"$work/listing.err")
    lister=$!
    if [ -n "$why" ]; then
        kill "$lister" 2>/dev/null || true
        wait "$lister" 2>/dev/null || true
    else
        wait "$lister" || status=$?
        if [ "$status" -ne 0 ]; then
            why="$shown is not a readable archive: $(grep -m 1 . "$work/listing.err" || echo "(no message)")"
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
