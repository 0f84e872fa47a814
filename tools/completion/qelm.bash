# bash completion for qelmtool and qelmshell (installed under both names).

_qelm_options() {
  case "$1" in
    qelmshell) echo "--device --realtime --quiet --strict --help --version" ;;
    init) echo "--blocks --no-toc --serial --mac --bare --force --help" ;;
    toc) echo "--json --help" ;;
    map) echo "--svg --json --help" ;;
    "bin make") echo "-o --output --launch --start --help" ;;
    "bin info") echo "--json --help" ;;
    sign) echo "--image-version --language --company --product --replace --help" ;;
    crc) echo "--help" ;;
    package) echo "-o --output --os --eboot --app-data --tag --sign --force --help" ;;
    keygen) echo "--help" ;;
    sign-package) echo "--key --help" ;;
    check) echo "--device --key --json --help" ;;
    try)
      echo "--device --power-cut-sweep --sweep-step --jobs --shard --json --quiet --keep --no-map" \
        "--svg --help"
      ;;
    sweep-merge) echo "--json --help" ;;
    compare) echo "--device --package --prefix --boot --json --verbose --help" ;;
    probe-compare) echo "--device --json --help" ;;
  esac
}

_qelm_complete() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  local commands="init toc map bin sign crc package keygen sign-package check try sweep-merge compare"
  commands+=" probe-compare help"
  local context
  if [[ ${words[0]##*/} == qelmshell ]]; then
    context=qelmshell
  elif ((cword == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  else
    context=${words[1]}
    if [[ $context == help ]]; then
      ((cword == 2)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return
    fi
    if [[ $context == bin ]]; then
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "make info" -- "$cur"))
        return
      fi
      context="bin ${words[2]}"
    fi
  fi
  case "$prev" in
    --blocks | --serial | --mac | --launch | --start | --image-version | --language | \
      --company | --product | --tag | --sweep-step | --jobs | --shard | --prefix | --boot)
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_qelm_options "$context")" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

complete -o filenames -F _qelm_complete qelmtool qelmshell
