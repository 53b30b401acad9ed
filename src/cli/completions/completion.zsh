#compdef @app@
# zsh completion for @app@, generated from its command tree.

# The sub-commands after the command words $1, as "word:description".
_@app@_commands() {
  reply=()
  case $1 in
@commands@  esac
}

# The flags accepted after the command words $1, as "flag:description".
_@app@_flags() {
  reply=()
  case $1 in
@flags@  esac
}

# What follows flag $2 after the command words $1: "choices WORD...", "ids
# KIND" or "file"; nothing for a switch.
_@app@_value() {
  REPLY=
  case "$1|$2" in
@values@  esac
}

# What the argument at index $2 of the command $1 is: "ids KIND" or "file".
_@app@_argument() {
  REPLY=
  case "$1|$2" in
@arguments@  esac
}

_@app@() {
  local cur=${words[CURRENT]} cmdpath= word form expect= i n=0 REPLY
  local -a db reply items
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if [[ -n $expect ]]; then
      [[ $expect == --db ]] && db=(--db ${~word})
      expect=
      continue
    fi
    case $word in
      (--db=*) db=(--db ${~word#--db=}) ;;
      (-*=*) ;;
      (-*) _@app@_value "$cmdpath" "$word"; [[ -n $REPLY ]] && expect=$word ;;
      (*)
        _@app@_commands "$cmdpath"
        if (( ${reply[(I)$word:*]} )); then
          cmdpath=${cmdpath:+$cmdpath }$word
        else
          (( n++ ))
        fi
        ;;
    esac
  done
  if [[ -z $expect && $cur == -*=* ]]; then
    expect=${cur%%=*}
    compset -P '*='
  fi
  if [[ -n $expect ]]; then
    _@app@_value "$cmdpath" "$expect"
    form=$REPLY
  elif [[ $cur == -* ]]; then
    _@app@_flags "$cmdpath"
    _describe -t flags flag reply
    return
  else
    _@app@_commands "$cmdpath"
    if (( $#reply )); then
      _describe -t commands command reply
      return
    fi
    _@app@_argument "$cmdpath" $n
    form=$REPLY
  fi
  case $form in
    (choices\ *)
      items=(${=form#choices })
      _describe -t values value items
      ;;
    (ids\ *)
      local -a narrow
      (( $#PREFIX >= 4 )) && narrow=(--prefix $PREFIX)
      items=(${(f)"$(${~words[1]} __complete ids ${form#ids } $db $narrow 2>/dev/null)"})
      items=(${items/$'\t'/:})
      _describe -t ids ID items
      ;;
    (file) _files ;;
  esac
}

_@app@ "$@"
