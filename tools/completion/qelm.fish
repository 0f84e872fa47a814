# fish completion for qelmtool and qelmshell (installed under both names in a folder of
# $fish_complete_path).
#
# This is the driver: it finds the command, option or argument the cursor is at. What there is to
# offer (every command, option and argument, what each does and what kind of value it takes) is
# put in below by the build, from the programs' own command lines (tools/manual/); this file
# itself lists none.

# @QELM_COMPLETION_DATA@

# Prints what a value of kind offers for the word cur, one candidate a line.
function __qelm_offer --argument-names kind cur
    switch $kind
        case folder
            __fish_complete_directories $cur
        case file
            __fish_complete_path $cur
    end
end

# Prints the entries of a described table whose names are among the words given.
function __qelm_describe --argument-names context
    set -l wanted $argv[2..-1]
    for line in (__qelm_data described $context | string split \n)
        set -l name (string split -m 1 \t -- $line)[1]
        contains -- $name $wanted; and printf '%s\n' $line
    end
end

function __qelm_complete
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l context (string replace -r '.*/' '' -- $tokens[1])
    set -l positional
    set -l kind
    set -l i 2
    while test $i -le (count $tokens)
        set -l word $tokens[$i]
        if string match -q -- '-*' $word; and not string match -q -- '*=*' $word
            set -l value (__qelm_data values "$context $word")
            if test -n "$value"
                if test $i -eq (count $tokens)
                    set kind $value
                    break
                end
                set i (math $i + 2)
                continue
            end
        end
        if not string match -q -- '-*' $word
            if test (count $positional) -eq 0; and contains -- $word (__qelm_data commands $context | string split ' ')
                set context "$context $word"
            else
                set -a positional $word
            end
        end
        set i (math $i + 1)
    end
    if test -z "$kind"; and string match -q -- '-*=*' $cur
        # --option=value: the value after the sign, offered with the option before it.
        set -l option (string split -m 1 = -- $cur)[1]
        set -l value (__qelm_data values "$context $option")
        if test -n "$value"
            __qelm_offer $value (string split -m 1 = -- $cur)[2] | string replace -r -- '^' "$option="
            return
        end
    end
    if test -n "$kind"
        __qelm_offer $kind $cur
        return
    end
    if string match -q -- '-*' $cur
        __qelm_describe $context (__qelm_data options $context | string split ' ')
        return
    end
    set -l commands (__qelm_data commands $context | string split ' ')
    if test (count $positional) -eq 0; and test -n "$commands"
        __qelm_describe $context $commands
        return
    end
    # The kind of the positional argument the word is; the last one stands for the rest when it
    # repeats ("file...").
    set -l kinds (__qelm_data positionals $context | string split ' ')
    set -l n (math (count $positional) + 1)
    if test $n -le (count $kinds)
        set kind $kinds[$n]
    else if test (count $kinds) -gt 0; and string match -q -- '*...' $kinds[-1]
        set kind $kinds[-1]
    end
    set kind (string replace -r '\.\.\.$' '' -- "$kind")
    if test "$kind" = command
        # qelmtool help COMMAND [SUBCOMMAND]: the commands below the ones named so far.
        set -l below (string split ' ' -- $context)[1]
        for word in $positional
            set below "$below $word"
        end
        __qelm_describe $below (__qelm_data commands $below | string split ' ')
        return
    end
    __qelm_offer "$kind" $cur
end

complete -c qelmtool -f -a '(__qelm_complete)'
complete -c qelmshell -f -a '(__qelm_complete)'
