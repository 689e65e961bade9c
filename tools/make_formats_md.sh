#!/bin/bash
# The formats reference has one source, the man page man/quarn-formats.5;
# docs/formats.md is made from it by mandoc's Markdown output. Edit the man
# page, then run this to remake docs/formats.md, and commit both.
#
#   bash tools/make_formats_md.sh           remakes docs/formats.md
#   bash tools/make_formats_md.sh --check   changes nothing; fails when
#                                           docs/formats.md is not what the
#                                           man page makes (.ci/run install)
set -eu
cd "$(dirname "$0")/.."

page=man/quarn-formats.5
markdown=docs/formats.md
made=$(mktemp)
trap 'rm -f "$made"' EXIT
{
  echo "<!-- Made from $page by tools/make_formats_md.sh: edit the man page, then run that script. -->"
  echo
  mandoc -T markdown "$page"
} >"$made"

if [[ ${1:-} == --check ]]; then
  if ! diff -u "$markdown" "$made"; then
    echo "make_formats_md: $markdown is not what $page makes: run bash tools/make_formats_md.sh and commit both"
    exit 1
  fi
  echo "make_formats_md: $markdown is what $page makes"
else
  cp "$made" "$markdown"
fi
