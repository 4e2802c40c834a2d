#!/usr/bin/env bash
# The DLL may import only Windows system DLLs (its runtime is linked in), and
# none of the server side of named pipes (only the simulator serves pipes);
# it carries a version resource.
#   check_imports.sh DLL OBJDUMP
set -euo pipefail
dll=$1 objdump=$2
headers=$("$objdump" -p "$dll")
imports=$(echo "$headers" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
allowed='^(kernel32|msvcrt|ucrtbase|advapi32|user32|ws2_32|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
bad=$(echo "$imports" | grep -v -E "$allowed" || true)
if [ -z "$imports" ]; then echo "no import table found in $dll" >&2; exit 1; fi
if [ -n "$bad" ]; then
  echo "$dll imports non-system DLLs:" >&2; echo "$bad" >&2; exit 1
fi
server=$(echo "$headers" | grep -o -E '\b(CreateNamedPipe[AW]?|ConnectNamedPipe|DisconnectNamedPipe)\b' | sort -u || true)
if [ -n "$server" ]; then
  echo "$dll imports the server side of named pipes:" $server >&2; exit 1
fi
if ! grep -q 'Resource Directory \[.rsrc\]' <<<"$headers"; then
  echo "$dll has no resources (no version resource)" >&2; exit 1
fi
echo "imports: $(echo $imports)"
