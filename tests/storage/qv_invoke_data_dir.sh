#!/bin/sh
# qv-invoke answers the data-directory record of a temporary data folder.
set -eu
invoke="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data"
out="$("$invoke" get_data_directory_info '{}')"
echo "$out"
echo "$out" | grep -q "\"currentDataDir\": \"$tmp/data/Quorvelant\""
echo "$out" | grep -q '"isCustom": false'
test -d "$tmp/data/Quorvelant/books"
# A refused change fails with exit status 1.
if "$invoke" set_data_directory_command '{"directory":"rel","migrateExisting":false}' 2>"$tmp/err"; then
  exit 1
fi
grep -q '数据目录必须是有效的绝对路径。' "$tmp/err"
