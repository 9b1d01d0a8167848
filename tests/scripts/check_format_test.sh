#!/usr/bin/env bash
# The format check fails on a file clang-format would change, names it, and passes once --fix has
# rewritten it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$repo/.clang-format" "$dir/"
printf 'int Good() {\n    return 1;\n}\n' >"$dir/good.cpp"
printf 'int   Bad( ){return 2;}\n' >"$dir/bad.cpp"
if out=$("$repo/scripts/check_format" "$dir" 2>&1); then
    echo "FAIL: a badly formatted file passed"; exit 1
fi
grep -q 'not formatted: ./bad.cpp' <<<"$out" || { echo "FAIL: the file is not named: $out"; exit 1; }
grep -q 'good.cpp' <<<"$out" && { echo "FAIL: a formatted file is named: $out"; exit 1; }
"$repo/scripts/check_format" --fix "$dir"
"$repo/scripts/check_format" "$dir" || { echo "FAIL: still not formatted after --fix"; exit 1; }
echo "ok"
