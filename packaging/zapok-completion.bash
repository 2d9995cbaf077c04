# bash completion of zapok: its options, host directories after --drive X= and after --check
# and --undo, and CD images (or the directory of a mounted CD) after --cdrom X=.

_zapok()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --help | --version)
            return
            ;;
        --check | --undo)
            _filedir -d
            return
            ;;
        --drive | --cdrom)
            # X=PATH: bash replaces only what follows the '=', so the path alone is completed.
            [[ $cur == ?=* ]] || return
            cur=${cur:2}
            if [[ $prev == --drive ]]; then
                _filedir -d
            else
                _filedir 'iso|bin|img|cue|toc|ccd|mds|mdf|nrg'
            fi
            return
            ;;
    esac

    $split && return
    COMPREPLY=($(compgen -W '--drive --cdrom --check --undo --help --version' -- "$cur"))
} &&
    complete -F _zapok zapok

# ex: filetype=sh
