# fish completion for @app@, generated from its command tree.

# The sub-commands after the command words $argv[1], as "word<tab>description".
function __@app@_commands
  switch $argv[1]
@commands@  end
end

# The flags accepted after the command words $argv[1], as "flag<tab>description".
function __@app@_flags
  switch $argv[1]
@flags@  end
end

# What follows flag $argv[2] after the command words $argv[1]: "choices
# WORD...", "ids KIND" or "file"; nothing for a switch.
function __@app@_value
  switch "$argv[1]|$argv[2]"
@values@  end
end

# What the argument at index $argv[2] of the command $argv[1] is: "ids KIND"
# or "file".
function __@app@_argument
  switch "$argv[1]|$argv[2]"
@arguments@  end
end

function __@app@_complete
  set -l words (commandline -opc)
  set -l cur (commandline -ct)
  set -l cmdpath ''
  set -l expect ''
  set -l db
  set -l n 0
  for word in $words[2..-1]
    if test -n "$expect"
      test "$expect" = --db; and set db --db $word
      set expect ''
      continue
    end
    switch $word
      case '--db=*'
        set db --db (string replace -- --db= '' $word)
      case '-*=*'
      case '-*'
        set -l form (__@app@_value "$cmdpath" $word)
        if test -n "$form"
          set expect $word
        end
      case '*'
        if contains -- $word (__@app@_commands "$cmdpath" | string replace -r '\t.*' '')
          set cmdpath (string trim -- "$cmdpath $word")
        else
          set n (math $n + 1)
        end
    end
  end
  set -l prefix ''
  if test -z "$expect"; and string match -qr -- '^-[^=]*=' $cur
    set expect (string replace -r -- '=.*' '' $cur)
    set prefix "$expect="
  end
  set -l form
  if test -n "$expect"
    set form (__@app@_value "$cmdpath" $expect)
  else if string match -q -- '-*' $cur
    __@app@_flags "$cmdpath"
    return
  else
    set -l commands (__@app@_commands "$cmdpath")
    if test (count $commands) -gt 0
      printf '%s\n' $commands
      return
    end
    set form (__@app@_argument "$cmdpath" $n)
  end
  switch "$form"
    case 'choices *'
      for choice in (string split ' ' -- (string replace 'choices ' '' -- $form))
        echo $prefix$choice
      end
    case 'ids *'
      set -l typed (string replace -- $prefix '' $cur)
      set -l narrow
      if test (string length -- "$typed") -ge 4
        set narrow --prefix $typed
      end
      $words[1] __complete ids (string replace 'ids ' '' -- $form) $db $narrow 2>/dev/null | string replace -r -- '^' $prefix
    case file
      __fish_complete_path (string replace -- $prefix '' $cur) | string replace -r -- '^' $prefix
  end
end

complete -c @app@ -f -a '(__@app@_complete)'
