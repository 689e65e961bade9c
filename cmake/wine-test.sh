#!/bin/sh
# The emulator of the cross-built tests: runs one Windows program under Wine.
#
# The first program of a Wine session starts Wine's services, and they keep
# that program's output open; ctest waits for the output of a test to close,
# so it would wait for them. A session is therefore started first, apart: a
# persistent wineserver, then wineboot with its output elsewhere. It stays up
# for the tests that follow; `wineserver -k` ends it.
#
# Address randomization is off (setarch -R): now and then it has already put
# something where Wine maps a fixed Windows area, and the program fails to
# start ("failed to map the shared user data"). Programs started by the
# program inherit that.
norandom() {
  if command -v setarch >/dev/null 2>&1; then setarch -R "$@"; else "$@"; fi
}
prefix=${WINEPREFIX:-$HOME/.wine}
mkdir -p "$prefix"
# Tests start side by side: the one that starts the server boots Wine while
# the others wait on a lock of the Wine folder (which the server and Wine's
# services must not inherit, or it would never be released).
exec 9<"$prefix"
if command -v flock >/dev/null 2>&1; then flock 9; fi
if wineserver -p 2>/dev/null 9<&-; then
  # A new Wine folder gets no Mono or Gecko: their installers would ask.
  (
    WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
    export WINEDLLOVERRIDES
    norandom wineboot --init
  ) >/dev/null 2>&1 9<&-
fi
exec 9<&-
if command -v setarch >/dev/null 2>&1; then exec setarch -R wine "$@"; fi
exec wine "$@"
