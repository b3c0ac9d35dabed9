# bash completion for quorvane-cli
_quorvane_cli() {
    local cur prev words cword
    _init_completion || return

    case $prev in
        --format)
            COMPREPLY=($(compgen -W 'text spec json plist' -- "$cur"))
            return ;;
        --device)
            COMPREPLY=($(compgen -W "$(quorvane-cli devices --json 2>/dev/null |
                sed -n 's/^ *"udid": "\(.*\)",\{0,1\}$/\1/p')" -- "$cur"))
            return ;;
        --expect | --wait)
            return ;;
    esac

    local command='' action='' i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --device | --expect | --format | --wait) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then command=${words[i]}
                elif [[ -z $action ]]; then action=${words[i]}; fi ;;
        esac
    done

    if [[ $cur == -* ]]; then
        # The options of the command given so far (quorvane-cli COMMAND --help lists them).
        local taken='--json --help'
        case "$command $action" in
            ' ') taken='--help --version' ;;
            'devices '* | 'saved rename' | 'saved delete') ;;
            'show '* | 'snapshots show') taken+=' --device --format' ;;
            'apply '* | 'snapshots restore' | 'saved apply')
                taken+=' --device --yes --expect --wait --no-wait --quiet' ;;
            *) taken+=' --device' ;;
        esac
        COMPREPLY=($(compgen -W "$taken" -- "$cur"))
        return
    fi
    case $command in
        '')
            COMPREPLY=($(compgen -W 'devices show plan apply snapshots saved history diff' -- "$cur")) ;;
        plan | apply | diff)
            _filedir ;;
        snapshots)
            [[ -z $action ]] && COMPREPLY=($(compgen -W 'list show restore' -- "$cur")) ;;
        saved)
            [[ -z $action ]] && COMPREPLY=($(compgen -W 'list save apply rename delete' -- "$cur")) ;;
    esac
}
complete -F _quorvane_cli quorvane-cli
