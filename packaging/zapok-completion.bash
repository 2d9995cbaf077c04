# bash completion of zapok: its options, host directories after --drive X=, after --check and
# after --undo, CD images (or the directory of a mounted CD) after --cdrom X=, and a file after
# --answers.

_zapok()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --help | --version | --disk)
            return
            ;;
        --check)
            _filedir -d
            return
            ;;
        --answers)
            _filedir
            return
            ;;
        --undo)
            # Its BBSROOT, or nothing and the next option.
            if [[ $cur != -* ]]; then
                _filedir -d
                return
            fi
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
    COMPREPLY=($(compgen -W '--drive --cdrom --answers --check --all --undo --disk --dry-run --json
        --help --version' -- "$cur"))
} &&
    complete -F _zapok zapok

# ex: filetype=sh
