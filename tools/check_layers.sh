#!/bin/bash
# Checks the layering of the sources over their #include lines; fails,
# naming each line, when a rule is broken (docs/ARCHITECTURE.md, "Layers"):
#
#   formats/   includes only formats/ and the C++ standard library
#   system/    includes only system/ (and the standard and system headers)
#   compiler/, export/, import/
#              include only their own folder, formats/ and system/
#   world/     includes its own folder, formats/, system/, the library
#              headers of import/ and, of compiler/, only block_set.h (the
#              block budget counts with Quarnpack's own block set; every
#              file layout is in formats/)
#   anywhere   a program's run header (*_run.h) is included only in its own
#              folder; the one fuzz target that runs a program whole in its
#              process (fuzz/q16_export_fuzz.cpp, Quarnexport) may include it
#   tests/     may include anything
#
# Run from anywhere: bash tools/check_layers.sh
set -u
cd "$(dirname "$0")/.."

broken=0
report() {
  echo "$1: $2"
  broken=1
}

# Every include line of the sources outside tests/ and the build folders:
# file, line number, the included name with its delimiters.
includes() {
  find compiler export formats import system world tools bench fuzz -type f \
       \( -name '*.cpp' -o -name '*.h' -o -name '*.in' \) -print0 |
    xargs -0 grep -n -H -E '^[[:space:]]*#[[:space:]]*include' |
    sed -E 's/^([^:]*):([0-9]*):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"][^>"]*[>"]).*/\1 \2 \3/'
}

while read -r file line name; do
  where="$file:$line"
  folder=${file%%/*}
  case $name in
    \"*) header=${name//\"/} ;;
    *) header="" ;;
  esac
  header_folder=${header%%/*}
  case $folder in
    formats)
      if [[ -n $header && $header_folder != formats ]]; then
        report "$where" "formats/ includes $name: only formats/ and the standard library"
      elif [[ -z $header && ! $name =~ ^\<[a-z_]+\>$ ]]; then
        report "$where" "formats/ includes $name: only the C++ standard library, no platform header"
      fi
      ;;
    system)
      if [[ -n $header && $header_folder != system ]]; then
        report "$where" "system/ includes $name: only system/"
      fi
      ;;
    compiler | export | import)
      if [[ -n $header && $header_folder != "$folder" && $header_folder != formats && $header_folder != system ]]; then
        report "$where" "$folder/ includes $name: only $folder/, formats/ and system/"
      fi
      ;;
    world)
      case $header_folder in
        "" | world | formats | system | import) ;;
        compiler)
          if [[ $header != compiler/block_set.h ]]; then
            report "$where" "world/ includes $name: of compiler/ only block_set.h (the file layouts are in formats/)"
          fi
          ;;
        *) report "$where" "world/ includes $name: only world/, formats/, system/, compiler/ and import/" ;;
      esac
      ;;
  esac
  if [[ $header == */*_run.h && $header_folder != "$folder" && $file != fuzz/q16_export_fuzz.cpp ]]; then
    report "$where" "$name is a program's run: include its library headers instead"
  fi
done < <(includes)

if [[ $broken -ne 0 ]]; then
  echo "check_layers: the layering rules above are broken (docs/ARCHITECTURE.md, \"Layers\")"
  exit 1
fi
echo "check_layers: every include keeps to its layer"
