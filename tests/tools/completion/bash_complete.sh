#!/usr/bin/env bash
# The candidates bash's completion offers for a command line, one a line: the script is sourced,
# its registration checked with complete -p, and the function it registered called with the
# words of the line in COMP_WORDS, the last one (empty after a blank) the word being completed.
#
#   bash_complete.sh SCRIPT LINE
source "$1" || exit 2
line=$2
read -ra COMP_WORDS <<<"$line"
[[ $line == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$line
COMP_POINT=${#line}
registered=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null) || exit 3
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")
COMPREPLY=()
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}" | sort -u | sed '/^$/d'
