# Sourced by the install and package tests: follows every relative link of the Markdown documents
# installed in a folder (the README and the pages of doc/), so that a reader of the installed copy
# finds what each link names.
#
#   check_doc_links FOLDER WHAT
#
# FOLDER is where the README was installed; WHAT names the install in messages. A document that
# is compressed (README.md.gz) is read as zless shows it, and its links may lead to the compressed
# file beside it (doc/design.md to doc/design.md.gz), since every document there is compressed
# alike. A link must lead to a file inside FOLDER: a link that leaves it would lead to whatever
# happens to be installed beside grovin. Links to a place in the same page (#...) and to other
# sites are not followed. Calls `fail` for each link that leads nowhere and when the README has
# no link at all, which would mean that the links were not found.

# The targets of the inline links of a Markdown text, one a line, outside fenced code blocks.
doc_link_targets() {
  awk '/^ *```/ { code = !code; next } !code' |
    grep -o '\]([^)]*)' | sed 's/^](//; s/)$//; s/ .*//' || true
}

check_doc_links() { # FOLDER WHAT
  local root what doc text compressed target path resolved followed=0 readme_links=-1
  root=$(realpath "$1")
  what=$2
  while IFS= read -r -d '' doc; do
    case $doc in
    *.gz)
      text=$(gzip -dc "$doc")
      compressed=true
      ;;
    *)
      text=$(cat "$doc")
      compressed=false
      ;;
    esac
    local links=0
    while IFS= read -r target; do
      case $target in
      '' | '#'* | *://* | mailto:*) continue ;;
      esac
      links=$((links + 1))
      path=${target%%#*}
      resolved=$(realpath -m "$(dirname "$doc")/$path")
      if [[ "$resolved" != "$root"/* ]]; then
        fail "$what: ${doc#"$root"/} links $target, outside the folder it is installed in"
      elif [ ! -e "$resolved" ] && ! { $compressed && [ -e "$resolved.gz" ]; }; then
        fail "$what: ${doc#"$root"/} links $target, which leads nowhere"
      fi
    done < <(doc_link_targets <<<"$text")
    followed=$((followed + links))
    case ${doc##*/} in
    README.md | README.md.gz) readme_links=$links ;;
    esac
  done < <(find "$root" -type f \( -name '*.md' -o -name '*.md.gz' \) -print0)
  if [ "$readme_links" -eq -1 ]; then
    fail "$what: no README in $root"
  elif [ "$readme_links" -eq 0 ]; then
    fail "$what: no relative link found in the README"
  fi
  echo "$what: followed $followed relative links of the installed documents"
}
