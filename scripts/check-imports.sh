#!/usr/bin/env bash
# Lists the static imports of a Windows executable as DLL!function lines
# (DLL names upper-cased) and compares them with an allowlist of the same
# form ('#' starts a comment). Prints each import that is not allowed and
# exits 1 when there is one, 2 when the file cannot be read.
#   check-imports.sh <exe> <allowlist>     compare
#   check-imports.sh --list <exe>          only print the imports
set -uo pipefail

objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"

list_imports() {  # exe
  # objdump -p prints "DLL Name: X" and then one "<vma> <hint> <name>" line
  # per function, up to an empty line. Imports by ordinal have no name.
  "$objdump" -p "$1" | awk '
    /^[ \t]*DLL Name:/ { dll = toupper($3); next }
    /^[ \t]*$/ { dll = ""; next }
    dll != "" && /^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+[^ \t]+/ { print dll "!" $3 }
    dll != "" && /^[ \t]*[0-9a-f]+[ \t]+<none>/ { print dll "!<ordinal " $3 ">" }
  ' | sort -u
}

if [ "${1:-}" = "--list" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 --list <exe>" >&2; exit 2; }
  list_imports "$2"
  exit $?
fi

if [ $# -ne 2 ]; then
  echo "usage: $0 <exe> <allowlist> | --list <exe>" >&2
  exit 2
fi
exe="$1"
allowlist="$2"
[ -r "$exe" ] || { echo "cannot read $exe" >&2; exit 2; }
[ -r "$allowlist" ] || { echo "cannot read $allowlist" >&2; exit 2; }

imports="$(list_imports "$exe")" || { echo "cannot list the imports of $exe" >&2; exit 2; }
if [ -z "$imports" ]; then
  echo "no imports found in $exe (not a PE file?)" >&2
  exit 2
fi

allowed="$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$allowlist" | grep -v '^$' \
  | awk -F'!' '{ print toupper($1) "!" $2 }' | sort -u)"

offending="$(comm -23 <(echo "$imports") <(echo "$allowed"))"
if [ -n "$offending" ]; then
  while IFS= read -r line; do
    echo "not allowed: $line"
  done <<<"$offending"
  exit 1
fi
exit 0
