#!/usr/bin/env bash
# Compares the export list with the functions that the public header
# declares with HEXLUME_API: any name on one side only fails.
#   check_header.sh HEADER EXPORTS
set -euo pipefail
header=$1 exports=$2
# A declaration starts a line with HEXLUME_API; its name is the last word
# before the first parenthesis. Preprocessor lines (the macro's own
# definitions) are not declarations.
declared=$(grep -E '^[[:space:]]*HEXLUME_API[[:space:]]' "$header" |
  sed -E 's/\(.*//; s/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*$/\1/' | sort)
if [ -z "$declared" ]; then
  echo "no HEXLUME_API declarations found in $header" >&2
  exit 1
fi
if [ -n "$(sort "$exports" | uniq -d)" ]; then
  echo "$exports names a function twice:" $(sort "$exports" | uniq -d) >&2
  exit 1
fi
if ! diff -u <(echo "$declared") <(sort "$exports"); then
  echo "$exports differs from the declarations in $header (- declared only, + listed only)" >&2
  exit 1
fi
echo "exports: $(echo "$declared" | wc -l) names, as the header declares"
