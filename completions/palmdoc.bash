# bash completion for palmdoc: commands, options, option values, and files
# by the extensions each command reads.
_palmdoc() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local command=${COMP_WORDS[1]}
  local sets="auto UTF-8 WINDOWS-1252 CP1252 WINDOWS-1250 CP1250 WINDOWS-1251 CP1251 WINDOWS-1253 CP1253 WINDOWS-1254 CP1254 WINDOWS-1255 CP1255 WINDOWS-1256 CP1256 WINDOWS-1257 CP1257 WINDOWS-1258 CP1258 KOI8-R KOI8-U ISO-8859-1 ISO-8859-2 ISO-8859-5 ISO-8859-7 ISO-8859-15 MACINTOSH IBM437 IBM866 UTF-16 UTF-16LE UTF-16BE SHIFT_JIS GBK GB18030 BIG5 EUC-KR"
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "identify info import export help --help --version" -- "$cur"))
    return
  fi
  case $prev in
    -p|--platform) COMPREPLY=($(compgen -W "palm unix win mac dos" -- "$cur")); return ;;
    -t|--to) COMPREPLY=($(compgen -W "text html epub tokens" -- "$cur")); return ;;
    --paragraphs) COMPREPLY=($(compgen -W "line blank indent auto" -- "$cur")); return ;;
    -f|--from) COMPREPLY=($(compgen -W "text markdown html xhtml epub fb2 docx odt" -- "$cur")); return ;;
    --bookmark-level) COMPREPLY=($(compgen -W "0 1 2 3 4 5 6" -- "$cur")); return ;;
    --images) COMPREPLY=($(compgen -W "alt placeholder none" -- "$cur")); return ;;
    --link-depth) COMPREPLY=($(compgen -W "1 2 3 4 5 10" -- "$cur")); return ;;
    --database) COMPREPLY=($(compgen -W "palmdoc ztxt" -- "$cur")); return ;;
    -e|--encoding|-i|--input-encoding) COMPREPLY=($(compgen -W "$sets" -- "$cur")); return ;;
    -d|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --css) COMPREPLY=($(compgen -f -X '!*.css' -- "$cur") $(compgen -d -- "$cur")); return ;;
    -j|--jobs|-T|--title|-b|--bookmark|--language) return ;;
  esac
  local options extension
  case $command in
    identify) options="--help"; extension="pdb|prc" ;;
    info) options="--json --encoding --help"; extension="pdb|prc" ;;
    import)
      options="--output --to --encoding --paragraphs --title --language --css --images --salvage --quiet --output-dir --recursive --jobs --no-clobber --verbose --help"
      extension="pdb|prc" ;;
    export)
      options="--output --platform --input-encoding --encoding --strict --paragraphs --bookmark --title --wrap --from --bookmark-level --images --no-spacing --follow-links --link-depth --database --quiet --output-dir --recursive --jobs --no-clobber --verbose --help"
      extension="txt|text|md|markdown|html|htm|xhtml|epub|fb2|fb2.zip|docx|odt|pdb|prc" ;;
    help) COMPREPLY=($(compgen -W "identify info import export" -- "$cur")); return ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -X "!*.@(${extension}|${extension^^})" -- "$cur") $(compgen -d -- "$cur"))
  fi
}
shopt -s extglob 2>/dev/null
complete -o filenames -F _palmdoc palmdoc
