# bash completion for qelmtool and qelmshell (installed under both names).
#
# This is the driver: it finds the command, option or argument the cursor is at. What there is to
# offer (every command, option and argument, and what kind of value each takes) is put in below
# by the build, from the programs' own command lines (tools/manual/); this file itself lists none.

declare -gA _qelm_commands=() _qelm_described=() _qelm_options=() _qelm_values=() \
  _qelm_positionals=()
# @QELM_COMPLETION_DATA@

# Fills COMPREPLY with what a value of kind offers for the word cur.
_qelm_offer() {
  local kind=$1 cur=$2
  case $kind in
    folder)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    *)
      COMPREPLY=()
      ;;
  esac
}

_qelm_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local context=${COMP_WORDS[0]##*/}
  local -a positional=()
  local i=1 word kind="" value
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    if [[ $word == -* && $word != *=* && -n ${_qelm_values["$context $word"]} ]]; then
      # Its value is the next word; bash makes "--opt=value" three words.
      value=$((i + 1))
      [[ ${COMP_WORDS[value]} == "=" ]] && ((value++))
      if ((value >= COMP_CWORD)); then
        kind=${_qelm_values["$context $word"]}
        [[ $cur == "=" ]] && cur=""
        break
      fi
      i=$((value + 1))
      continue
    fi
    if [[ $word != -* && ${#positional[@]} -eq 0 &&
          " ${_qelm_commands[$context]} " == *" $word "* ]]; then
      context+=" $word"
    elif [[ $word != -* && $word != "=" ]]; then
      positional+=("$word")
    fi
    ((i++))
  done
  if [[ -n $kind ]]; then
    _qelm_offer "$kind" "$cur"
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_qelm_options[$context]}" -- "$cur")
    return
  fi
  if ((${#positional[@]} == 0)) && [[ -n ${_qelm_commands[$context]} ]]; then
    mapfile -t COMPREPLY < <(compgen -W "${_qelm_commands[$context]}" -- "$cur")
    return
  fi
  # The kind of the positional argument the word is; the last one stands for the rest when it
  # repeats ("file...").
  local -a kinds=(${_qelm_positionals[$context]})
  local n=${#positional[@]}
  if ((n < ${#kinds[@]})); then
    kind=${kinds[n]}
  elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
    kind=${kinds[-1]}
  fi
  kind=${kind%...}
  if [[ $kind == command ]]; then
    # qelmtool help COMMAND [SUBCOMMAND]: the commands below the ones named so far.
    local below=${context%% *}
    for word in "${positional[@]}"; do below+=" $word"; done
    mapfile -t COMPREPLY < <(compgen -W "${_qelm_commands[$below]}" -- "$cur")
    return
  fi
  _qelm_offer "$kind" "$cur"
}

complete -F _qelm_complete qelmtool qelmshell
