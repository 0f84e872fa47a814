#compdef qelmtool qelmshell
# zsh completion for qelmtool and qelmshell (installed as _qelmtool in a folder of $fpath).
#
# This is the driver: it finds the command, option or argument the cursor is at. What there is to
# offer (every command, option and argument, what each does and what kind of value it takes) is
# put in below by the build, from the programs' own command lines (tools/manual/); this file
# itself lists none.

typeset -gA _qelm_commands _qelm_described _qelm_options _qelm_values _qelm_positionals
# @QELM_COMPLETION_DATA@

# Offers what a value of kind is.
_qelm_offer() {
  case $1 in
    folder) _files -/ ;;
    file) _files ;;
    *) _message -e values "${2:-value}" ;;
  esac
}

# Offers the entries of a described table whose names are among the words given.
_qelm_describe() {
  local tag=$1 context=$2
  shift 2
  local -a entries
  local line name
  for line in ${(f)_qelm_described[$context]}; do
    name=${line%%$'\t'*}
    (( ${@[(Ie)$name]} )) || continue
    entries+=("${name//:/\\:}:${line#*$'\t'}")
  done
  _describe -t $tag $tag entries
}

_qelm() {
  local context=${words[1]:t} word kind value
  local -a positional
  local -i i=2
  while (( i < CURRENT )); do
    word=${words[i]}
    if [[ $word == -* && $word != *=* && -n ${_qelm_values[$context $word]} ]]; then
      value=$(( i + 1 ))
      if (( value >= CURRENT )); then
        kind=${_qelm_values[$context $word]}
        break
      fi
      i=$(( value + 1 ))
      continue
    fi
    if [[ $word != -* ]] && (( ${#positional} == 0 )) &&
        (( ${${(s: :)_qelm_commands[$context]}[(Ie)$word]} )); then
      context+=" $word"
    elif [[ $word != -* ]]; then
      positional+=($word)
    fi
    (( i++ ))
  done
  local cur=${words[CURRENT]}
  if [[ -z $kind && $cur == -*=* ]]; then
    # --option=value: the value after the sign.
    kind=${_qelm_values[$context ${cur%%=*}]}
    [[ -n $kind ]] && compset -P '*='
  fi
  if [[ -n $kind ]]; then
    _qelm_offer $kind
    return
  fi
  if [[ $cur == -* ]]; then
    _qelm_describe options $context ${(s: :)_qelm_options[$context]}
    return
  fi
  if (( ${#positional} == 0 )) && [[ -n ${_qelm_commands[$context]} ]]; then
    _qelm_describe commands $context ${(s: :)_qelm_commands[$context]}
    return
  fi
  # The kind of the positional argument the word is; the last one stands for the rest when it
  # repeats ("file...").
  local -a kinds=(${(s: :)_qelm_positionals[$context]})
  local -i n=$(( ${#positional} + 1 ))
  kind=""
  if (( n <= ${#kinds} )); then
    kind=${kinds[n]}
  elif (( ${#kinds} > 0 )) && [[ ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  fi
  kind=${kind%...}
  if [[ $kind == command ]]; then
    # qelmtool help COMMAND [SUBCOMMAND]: the commands below the ones named so far.
    local below=${context%% *}
    for word in $positional; do below+=" $word"; done
    _qelm_describe commands $below ${(s: :)_qelm_commands[$below]}
    return
  fi
  [[ -n $kind ]] && _qelm_offer $kind
}

_qelm "$@"
