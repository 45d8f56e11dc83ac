#!/usr/bin/env bash
# The bash completion of dorneo-render against the built tool: options, an option's
# fixed choices, parameter identifiers and a parameter's choices, as plain bash (without
# the bash-completion package) splits the line at "=".
#   bash_completion_test.sh COMPLETION-SCRIPT DORNEO-RENDER
set -u
PATH="$(dirname "$2"):$PATH"
# shellcheck source=/dev/null
source "$1"
failures=0

expect() # LINE EXPECTED-WORDS...
{
    local line=$1
    shift
    read -ra COMP_WORDS <<< "${line//=/ = }"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _dorneo_render
    local want got
    want=$(printf '%s\n' "$@" | sort)
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    if [[ $want == "$got" ]]; then
        echo "ok   [$line] -> ${COMPREPLY[*]}"
    else
        echo "FAIL [$line] -> ${COMPREPLY[*]}; expected $*"
        failures=$((failures + 1))
    fi
}

expect "dorneo-render --analy" --analyze
expect "dorneo-render --target" --target-lufs
expect "dorneo-render --bits " 16 24 32f
expect "dorneo-render --bits 3" 32f
expect "dorneo-render --set b_lim_ce" b_lim_ceil=
expect "dorneo-render --set mode=V" Vari-Mu VCA
expect "dorneo-render --set routing=" Single Series Parallel
expect "dorneo-render --set guard=" on off
expect "dorneo-render --set dither=" Off '16\ bit' '24\ bit'
expect "dorneo-render --dither " auto off 16 24
expect "dorneo-render --dither-shape " flat gentle strong
expect "dorneo-render --type " wav flac
expect "dorneo-render --rep" --report
# A file name with a space is one completion, not two.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
touch "$files/My Mix.wav"
cd "$files" || exit 1
expect "dorneo-render My" "My Mix.wav"
expect "dorneo-render --sidechain My" "My Mix.wav"
exit $((failures > 0))
