#!/usr/bin/env bash
# Compares the real export table of the built library with the expected list:
# any missing or extra name fails.
#   check_exports.sh so  LIB NM      EXPECTED
#   check_exports.sh dll LIB OBJDUMP EXPECTED
set -euo pipefail
kind=$1 lib=$2 tool=$3 expected=$4
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
case "$kind" in
  so)
    # Defined dynamic symbols, excluding the version node the linker adds.
    "$tool" -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort -u > "$actual" ;;
  dll)
    # The export directory's name table: lines "[ordinal] name" after "[Ordinal/Name Pointer] Table".
    "$tool" -p "$lib" | awk '/\[(Ordinal\/Name Pointer|Name Pointer\/Ordinal)\] Table/ {t=1; next} t && /^[ \t]*\[/ {print $NF; next} t && NF==0 {t=0}' | sort -u > "$actual" ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
if ! diff -u <(sort -u "$expected") "$actual"; then
  echo "export table of $lib differs from $expected (- missing, + extra)" >&2
  exit 1
fi
echo "exports: $(wc -l < "$actual") names, as expected"
