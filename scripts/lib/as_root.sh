# shellcheck shell=bash
# Root for set-up's commands that need it (sourced by scripts/setup, after scripts/lib/steps.sh): itself as root, else
# through sudo.
# Not as root, sudo is asked once, up front (root_ready), before any step line: a step's ticker would write over its
# password prompt. Every later sudo is -n and never prompts, while the credential lasts (sudo -n -v says so). Where
# sudo keeps none (timestamp_timeout=0, or a timestamp of each terminal process, common hardening), the step's ticker
# stops and sudo asks again, its prompt alone on its line; the step's own output still goes to its log.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif sudo -n -v 2>/dev/null; then
        sudo -n "$@"
    else
        stop_ticker
        sudo "$@"
    fi
}

root_ready() {
    [ "$(id -u)" -ne 0 ] || return 0
    command -v sudo >/dev/null || fail "$1" "it needs root: run scripts/setup as root, or install sudo"
    sudo -v || fail "$1" "it needs root, and sudo did not allow it"
}
