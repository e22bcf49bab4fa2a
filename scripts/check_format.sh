#!/usr/bin/env bash
# Checks that every C and C++ source of the project is formatted by the root
# .clang-format with clang-format 14. Lists the files that are not and exits
# non-zero; exits zero when all are formatted.
#
#   scripts/check_format.sh           check the whole tree
#   CLANG_FORMAT=/path/to/clang-format scripts/check_format.sh
#
# Fix a listed file with: clang-format-14 -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."

FOLDERS=(engine tavrix tools tests bench outside tavrix_gui quillet quilletsettingsmanager fuzz)

tool="${CLANG_FORMAT:-}"
if [ -z "$tool" ]; then
  if command -v clang-format-14 >/dev/null 2>&1; then
    tool=clang-format-14
  elif command -v clang-format >/dev/null 2>&1; then
    tool=clang-format
  else
    echo "check_format: clang-format 14 not found (Debian package clang-format-14)" >&2
    exit 2
  fi
fi
version="$("$tool" --version)"
if ! grep -q 'version 14\.' <<<"$version"; then
  echo "check_format: $tool is not clang-format 14: $version" >&2
  exit 2
fi

present=()
for d in "${FOLDERS[@]}"; do
  if [ -d "$d" ]; then present+=("$d"); fi
done

# The sources: tracked and new files of a git checkout, else every file found.
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    if [ -f "$f" ]; then files+=("$f"); fi
  done < <(git ls-files -z --cached --others --exclude-standard -- "${present[@]}" |
           grep -zE '\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc)$' | sort -zu)
else
  while IFS= read -r -d '' f; do files+=("$f"); done \
    < <(find "${present[@]}" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' \
          -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inc' \) -print0 | sort -z)
fi

# Many files per clang-format process (its start-up costs more than most
# files): a batch that --dry-run finds unformatted is compared file by file
# with its formatted text, which names the files.
unformatted=()
if [ ${#files[@]} -ne 0 ]; then
  while IFS= read -r -d '' f; do unformatted+=("$f"); done < <(
    printf '%s\0' "${files[@]}" |
      xargs -0 -n 40 -P "$(nproc)" sh -c \
        'tool="$1"; shift
         "$tool" --style=file --dry-run -Werror --ferror-limit=1 "$@" >/dev/null 2>&1 && exit 0
         for f; do "$tool" --style=file "$f" | cmp -s - "$f" || printf "%s\0" "$f"; done' \
        sh "$tool" |
      sort -z)
fi

if [ ${#unformatted[@]} -ne 0 ]; then
  echo "check_format: ${#unformatted[@]} of ${#files[@]} files are not formatted by $tool:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  echo "check_format: fix with: $tool -i <file>..." >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
