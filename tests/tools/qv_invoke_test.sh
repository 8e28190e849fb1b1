#!/bin/sh
# qv-invoke: an unknown command prints the dispatcher's text and exits 1; a
# stored key is never printed.
set -eu
invoke="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"

status=0
"$invoke" no_such_command '{}' >"$tmp/out" 2>"$tmp/err" || status=$?
test "$status" -eq 1
test "$(cat "$tmp/err")" = "Command no_such_command not found"

"$invoke" set_api_key '{"apiKey":"sk-qvinvoke-secret-123"}' >/dev/null
"$invoke" get_api_key >"$tmp/key"
"$invoke" get_llm_config >"$tmp/config.json"
if grep -q 'sk-qvinvoke-secret-123' "$tmp/key" "$tmp/config.json"; then
  echo "a key was printed" >&2
  exit 1
fi
grep -q '"apiKey": "\*\*\*\*\*\*\*\*"' "$tmp/config.json"
