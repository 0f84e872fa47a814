#!/usr/bin/env zsh
# The candidates zsh's completion system offers for a command line, one a line: an interactive
# zsh in a pseudo-terminal (zpty) loads the completion from a folder of $fpath, is sent the line
# and a Tab, and writes down every candidate its compadd is given instead of showing them.
#
#   zsh_complete.zsh FPATH_DIR LINE
zmodload zsh/zpty || exit 2
dir=$1
line=$2
out=$(mktemp)
trap 'rm -f $out; zpty -d qelm 2>/dev/null' EXIT

# Sends text and waits until the shell has printed mark (the mark is built by the shell, so that
# the echo of the command that prints it does not count).
send_and_wait() {
  local reply
  zpty -w qelm "$1; print qelm-\$((40+2))-$2"
  zpty -r -m qelm reply "*qelm-42-$2*" || exit 3
}

zpty qelm zsh -f -i
send_and_wait "PROMPT='' RPROMPT=''" ready
send_and_wait "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D" loaded
# compadd as the completion functions call it, and the candidates it would add written down. A
# call that asks for the candidates itself (-O, -A, -D) is one step of a function's own work.
send_and_wait "compadd() {
  if (( \${@[(I)-[OAD]]} )); then builtin compadd \"\$@\"; return; fi
  local -a qelm_hits
  builtin compadd -O qelm_hits \"\$@\"
  (( \$#qelm_hits )) && print -rl -- \$qelm_hits >> ${(q)out}
  builtin compadd \"\$@\"
}
qelm-complete() { zle complete-word; print -r -- qelm-completed >> ${(q)out} }
zle -N qelm-complete; bindkey '^I' qelm-complete" bound
# Keys typed while the completion runs could make it cut its work short: the rest is sent only
# once the widget has written that it is done.
zpty -w -n qelm "$line"$'\t'
for (( i = 0; i < 400; i++ )); do
  grep -qx qelm-completed $out 2>/dev/null && break
  sleep 0.05
done
send_and_wait $'\C-e\C-u'"true" done
grep -vx qelm-completed $out | sort -u
