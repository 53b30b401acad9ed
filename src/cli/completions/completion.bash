# bash completion for @app@, generated from its command tree.

# The sub-commands after the command words $1.
_@app@_commands() {
  case $1 in
@commands@  esac
}

# The flags accepted after the command words $1.
_@app@_flags() {
  case $1 in
@flags@  esac
}

# What follows flag $2 after the command words $1: "choices WORD...", "ids
# KIND" or "file"; nothing for a switch.
_@app@_value() {
  case "$1|$2" in
@values@  esac
}

# What the argument at index $2 of the command $1 is: "ids KIND" or "file".
_@app@_argument() {
  case "$1|$2" in
@arguments@  esac
}

_@app@() {
  local cur=${COMP_WORDS[COMP_CWORD]} exe=${COMP_WORDS[0]/#\~/$HOME} cmdpath= word form expect= i n=0
  local -a db=()
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $expect ]]; then
      # bash splits "--flag=value" at the "=".
      [[ $word == = ]] && continue
      [[ $expect == --db ]] && db=(--db "${word/#\~/$HOME}")
      expect=
      continue
    fi
    case $word in
      --db=*) db=(--db "${word#--db=}") ;;
      -*=*) ;;
      -*) [[ -n $(_@app@_value "$cmdpath" "$word") ]] && expect=$word ;;
      *)
        if [[ " $(_@app@_commands "$cmdpath") " == *" $word "* ]]; then
          cmdpath=${cmdpath:+$cmdpath }$word
        else
          ((n++))
        fi
        ;;
    esac
  done
  [[ $cur == = ]] && cur=
  if [[ -n $expect ]]; then
    form=$(_@app@_value "$cmdpath" "$expect")
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_@app@_flags "$cmdpath")" -- "$cur")
    return
  elif [[ -n $(_@app@_commands "$cmdpath") ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_@app@_commands "$cmdpath")" -- "$cur")
    return
  else
    form=$(_@app@_argument "$cmdpath" "$n")
  fi
  case $form in
    choices\ *) mapfile -t COMPREPLY < <(compgen -W "${form#choices }" -- "$cur") ;;
    ids\ *)
      # Four characters or more are looked up by their range of IDs alone.
      local narrow=()
      ((${#cur} >= 4)) && narrow=(--prefix "$cur")
      mapfile -t COMPREPLY < <(compgen -W "$("$exe" __complete ids "${form#ids }" "${db[@]}" "${narrow[@]}" 2>/dev/null | cut -f1)" -- "$cur")
      ;;
  esac
}
complete -o default -F _@app@ @app@
