#!/usr/bin/env bash
# Builds the translation archives that the Cuemora server hands out, one per language.
#
# Usage: scripts/build_translations.sh OUT_DIR
#
# Every folder translations/<Language>/ holds the sources of one language: its page
# templates (<base>_<Language>.htm) and help text (help_<Language>.txt) at the top, its
# question texts (faq*.txt) in the sub-folder <Language>/, and its two translation tables
# in ResStrings/ (<Language>_html.txt and <Language>.txt). For each language this writes
# into OUT_DIR:
#
#   <Language>.txt  the text composite: every file of the folder, each written as one line
#                   holding the path it is extracted to, the file's lines, and the end line
#                   "-- END OF FILE --"; CR LF line ends throughout
#   <Language>.zip  a zip archive holding that one file, which the server's
#                   "gettranslations" script serves (Base64) to the application
#
# The application unzips the archive into its "Downloads" folder and extracts the
# composite into its user data folder, so the paths in the composite are relative to that
# folder:
#
#   ResStrings/<name>   for the translation tables, which the application loads from there
#   Local Web/<path>    for everything else: the application reads page templates, help
#                       and (in the language's sub-folder) question texts from its local
#                       web folder, "Local Web" in the user data folder
#
# Before building, the script checks the language's pages against the English pages of
# web/: a screen not yet translated is reported (it shows in English until it is), a
# translated page left over from a screen that no longer exists stops the build.
set -euo pipefail

if [ "$#" -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUT_DIR" >&2
  exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd)
translations="$root/translations"
web="$root/web"
# The end line of every carried file; the application closes a file at any line that
# contains it.
end_line="-- END OF FILE --"

mkdir -p "$1"
out=$(cd "$1" && pwd)

fail() {
  echo "build_translations.sh: $*" >&2
  exit 1
}

warn() {
  echo "build_translations.sh: warning: $*" >&2
}

# The archive is written with a fixed time stamp, fixed attributes and the highest
# compression, so that the same sources always give the same bytes: a rebuild then leaves
# the server's archive unchanged, and archives can be compared.
zip_one_file() {
  python3 - "$1" "$2" <<'EOF'
import os
import sys
import zipfile

source, archive = sys.argv[1], sys.argv[2]
info = zipfile.ZipInfo(os.path.basename(source), date_time=(1980, 1, 1, 0, 0, 0))
info.create_system = 3
info.external_attr = 0o644 << 16
info.compress_type = zipfile.ZIP_DEFLATED
with open(source, "rb") as stream:
    data = stream.read()
with zipfile.ZipFile(archive, "w") as target:
    target.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
EOF
}

# A carried file must come through the application's line-by-line extraction unchanged:
# UTF-8 without a byte-order mark (a mark would stay in the first line, and so in the
# first key of a table), no NUL byte (the application ends a text there), no lone CR
# (the application splits lines at it too), and no end line of its own.
check_carried_file() {
  local file=$1 shown=$2
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$shown is not UTF-8"
  if [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' \n')" = "efbbbf" ]; then
    fail "$shown starts with a byte-order mark"
  fi
  if [ "$(tr -d '\000' <"$file" | wc -c)" -ne "$(wc -c <"$file")" ]; then
    fail "$shown holds a NUL byte"
  fi
  if LC_ALL=C grep -q $'\r.' "$file" || [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' \n')" = "0d" ]; then
    fail "$shown holds a carriage return that does not end a line"
  fi
  if grep -qF -- "$end_line" "$file"; then
    fail "$shown holds the end line \"$end_line\""
  fi
}

# Pages, help and questions of the language against the English ones of web/, both ways.
check_against_english() {
  local language=$1 dir=$2 name base
  for name in "$web"/*_English.htm; do
    [ -e "$name" ] || continue
    base=$(basename "$name" _English.htm)
    # The pages shown before the user is registered (and so before an archive can be
    # fetched) are installed with the program, in web/.
    [ -f "$dir/${base}_$language.htm" ] || [ -f "$web/${base}_$language.htm" ] ||
      warn "$language has no ${base}_$language.htm for web/${base}_English.htm"
  done
  for name in "$dir"/*_"$language".htm; do
    [ -e "$name" ] || continue
    base=$(basename "$name" "_$language.htm")
    [ -f "$web/${base}_English.htm" ] ||
      fail "${base}_$language.htm has no English page web/${base}_English.htm"
  done
  if [ -f "$web/help_English.txt" ] && [ ! -f "$dir/help_$language.txt" ]; then
    warn "$language has no help_$language.txt for web/help_English.txt"
  fi
  # The application counts the question files to number the questions, so both sets must
  # hold the same names.
  for name in "$web"/faq*.txt; do
    [ -e "$name" ] || continue
    [ -f "$dir/$language/$(basename "$name")" ] ||
      fail "$language has no $language/$(basename "$name") for web/$(basename "$name")"
  done
  for name in "$dir/$language"/faq*.txt; do
    [ -e "$name" ] || continue
    [ -f "$web/$(basename "$name")" ] ||
      fail "$language/$(basename "$name") has no English question web/$(basename "$name")"
  done
  for name in "${language}_html.txt" "$language.txt"; do
    [ -f "$dir/ResStrings/$name" ] || fail "$language has no ResStrings/$name"
  done
}

# Where the application must find a file of the language folder, relative to its user
# data folder; empty for a file that has no place there.
extraction_path() {
  local language=$1 relative=$2
  case "$relative" in
    "ResStrings/${language}_html.txt" | "ResStrings/$language.txt") echo "$relative" ;;
    *_"$language".htm | "help_$language.txt") [[ "$relative" == */* ]] || echo "Local Web/$relative" ;;
    "$language"/faq*.txt) [[ "${relative#*/}" == */* ]] || echo "Local Web/$relative" ;;
    *) ;;
  esac
}

work=$(mktemp -d "$out/.build_translations.XXXXXX")
trap 'rm -rf "$work"' EXIT

built=0
for dir in "$translations"/*/; do
  [ -d "$dir" ] || continue
  dir=${dir%/}
  language=$(basename "$dir")
  # The server accepts letters only in a language name, which becomes the archive's name.
  [[ "$language" =~ ^[A-Za-z]+$ ]] || fail "translations/$language: a language name has letters only"
  # English is installed with the application and never downloaded.
  [ "$language" != English ] || fail "translations/English: English needs no archive"

  check_against_english "$language" "$dir"

  composite="$work/$language.txt"
  : >"$composite"
  # A fixed order (byte order of the paths) keeps the composite, and so the archive,
  # the same from one build to the next.
  while IFS= read -r -d '' file; do
    relative=${file#"$dir"/}
    path=$(extraction_path "$language" "$relative")
    [ -n "$path" ] || fail "translations/$language/$relative has no place in the application's folders"
    check_carried_file "$file" "translations/$language/$relative"
    {
      printf '%s\r\n' "$path"
      # Each line with CR LF, whatever the source's line ends; a last line without a
      # line end gets one, as the end line must start a line of its own.
      awk '{ sub(/\r$/, ""); printf "%s\r\n", $0 }' "$file"
      printf '%s\r\n' "$end_line"
    } >>"$composite"
  done < <(find "$dir" -type f -print0 | LC_ALL=C sort -z)

  zip_one_file "$composite" "$work/$language.zip"
  # Moved into place only when complete, so that a running server never serves half an
  # archive.
  mv -f "$composite" "$out/$language.txt"
  mv -f "$work/$language.zip" "$out/$language.zip"
  echo "Built $out/$language.zip"
  built=$((built + 1))
done

[ "$built" -gt 0 ] || fail "no language folder under translations/"
