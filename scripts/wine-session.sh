# Sourced by scripts that run Windows programs: a throwaway Wine prefix and an Xvfb display for
# this run only (never the user's own prefix), both removed again when the script exits.
#   source scripts/wine-session.sh; wine_session_start
# Booting a prefix takes ~10 s; copying a booted one takes a second. wine_prefix_prepare <dir>
# boots one into <dir> once (kept while the Wine version stays the same); a session started
# with KORV_WINE_TEMPLATE=<dir> copies it instead of booting its own. scripts/wine-run runs
# one command in a session of its own (every Windows test under ctest runs that way).

wine_session_env() {
  export WINEDEBUG=-all
  # Off: the desktop menu builder (it writes entries into $HOME), the device drivers and the
  # Plug and Play service (USB and HID polling), the network store driver. Nothing run here uses
  # them, and they took a third of the CPU of a 30 s end-to-end case.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winebus.sys,wineusb.sys,winehid.sys,plugplay.exe,nsiproxy.sys=d"
  export WINEARCH=win64
}

# wine_display_start: an Xvfb display of its own; Xvfb picks a free number itself, so sessions
# started at the same moment never share one.
wine_display_start() {
  local number_file
  number_file=$(mktemp /tmp/korv-display.XXXXXX)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  WINE_SESSION_XVFB=$!
  local _
  for _ in $(seq 300); do
    [ -s "$number_file" ] && break
    kill -0 "$WINE_SESSION_XVFB" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$number_file" ]; then
    rm -f "$number_file"
    echo "wine-session: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$(tr -dc 0-9 <"$number_file")
  rm -f "$number_file"
}

# wine_prefix_boot <prefix>: a new prefix, booted, whose profile folders are plain folders.
wine_prefix_boot() {
  WINEPREFIX=$1 wineboot --init >/dev/null 2>&1 || true
  WINEPREFIX=$1 wineserver -w
  # Wine links the profile folders (Desktop, Documents...) to $HOME; a search of C: must not
  # walk the user's home, so they become plain empty folders.
  local link
  for link in "$1"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
  done
  [ -d "$1/drive_c/windows/system32" ]
}

# wine_prefix_prepare <dir>: a booted prefix in <dir> to copy, made only when missing or made by
# another Wine version. Safe to call from several processes at once.
wine_prefix_prepare() {
  local dir=$1 version
  wine_session_env
  version=$(wine --version)
  if [ "$(cat "$dir/korv-wine-version" 2>/dev/null)" = "$version" ]; then return 0; fi
  local saved_display=${DISPLAY-} saved_xvfb=${WINE_SESSION_XVFB:-}
  wine_display_start || return 1
  local fresh
  fresh=$(mktemp -d "${dir%/}.new.XXXXXX")
  local ok=0
  wine_prefix_boot "$fresh" && echo "$version" >"$fresh/korv-wine-version" || ok=1
  kill "$WINE_SESSION_XVFB" 2>/dev/null
  WINE_SESSION_XVFB=$saved_xvfb
  if [ -n "$saved_display" ]; then DISPLAY=$saved_display; else unset DISPLAY; fi
  if [ $ok -ne 0 ]; then rm -rf "$fresh"; echo "wine-session: cannot boot a prefix" >&2; return 1; fi
  if [ "$(cat "$dir/korv-wine-version" 2>/dev/null)" = "$version" ]; then
    rm -rf "$fresh"  # made meanwhile by another caller
  else
    rm -rf "$dir" && mv "$fresh" "$dir"
  fi
}

# wine_prefix_copy <template> <prefix>: a prefix of its own from a prepared one. The system
# folders (system32, winsxs: 670 of the 700 MB) become hard links to the template's files, which
# nothing writes in place (a test that changes a system file removes it and writes a new one);
# everything else is copied.
wine_prefix_copy() {
  local windows=drive_c/windows
  mkdir -p "$2" &&
    tar -C "$1" --exclude="./$windows/system32" --exclude="./$windows/winsxs" --exclude=./wineserver \
        -cf - . | tar -C "$2" -xf - &&
    cp -al "$1/$windows/system32" "$1/$windows/winsxs" "$2/$windows/"
}

# wine_sessions_sweep: removes what sessions killed outright (ctest's timeout) left behind: each
# session notes its shell and Xvfb in its folder; when that shell is gone, so goes the rest.
wine_sessions_sweep() {
  local dir owner xvfb
  for dir in /tmp/korv-wine.*; do
    [ -f "$dir/owner" ] || continue
    read -r owner xvfb <"$dir/owner" || continue
    kill -0 "$owner" 2>/dev/null && continue
    [ -d "$dir/prefix" ] && WINEPREFIX=$dir/prefix wineserver -k >/dev/null 2>&1
    if [ -n "$xvfb" ] && grep -q Xvfb "/proc/$xvfb/cmdline" 2>/dev/null; then kill "$xvfb" 2>/dev/null; fi
    rm -rf "$dir"
  done
}

wine_session_start() {
  wine_session_env
  wine_sessions_sweep
  WINE_SESSION_DIR=$(mktemp -d /tmp/korv-wine.XXXXXX)
  export WINEPREFIX=$WINE_SESSION_DIR/prefix
  trap wine_session_stop EXIT
  wine_display_start || return 1
  echo "$$ $WINE_SESSION_XVFB" >"$WINE_SESSION_DIR/owner"
  wine_prefix_make "$WINEPREFIX"
}

# wine_prefix_make <prefix>: a copy of the prepared prefix named by KORV_WINE_TEMPLATE when there
# is one, else a prefix booted here.
wine_prefix_make() {
  if [ -n "${KORV_WINE_TEMPLATE:-}" ] && [ -s "$KORV_WINE_TEMPLATE/korv-wine-version" ]; then
    wine_prefix_copy "$KORV_WINE_TEMPLATE" "$1"
  else
    wine_prefix_boot "$1"
  fi
}

wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] && [ -n "${WINE_SESSION_DIR:-}" ] && wineserver -k >/dev/null 2>&1
  [ -n "${WINE_SESSION_XVFB:-}" ] && kill "$WINE_SESSION_XVFB" 2>/dev/null
  [ -n "${WINE_SESSION_DIR:-}" ] && rm -rf "$WINE_SESSION_DIR"
  WINE_SESSION_XVFB=""; WINE_SESSION_DIR=""
  return 0
}

# A shared session: one prefix, display and Wine server that many test programs use one after
# another or side by side, for programs that leave nothing behind on C: but their own scratch
# files (the unit test programs). Booting Wine once for all of them saves a second of CPU each.
# It lives in a folder of the build (not /tmp/korv-wine.*, which the sweep would take for a
# session whose shell is gone): <dir>/prefix, <dir>/session (display and Xvfb process).
#   wine_shared_start <dir>   (a session left there before is stopped first)
#   wine_shared_enter <dir>   (in the shell of a program that runs in it)
#   wine_shared_stop <dir>
wine_shared_start() {
  local dir=$1
  wine_shared_stop "$dir"
  wine_session_env
  mkdir -p "$dir" || return 1
  export WINEPREFIX=$dir/prefix
  wine_prefix_make "$WINEPREFIX" || return 1
  # Everything started here outlives this shell: none of it may hold the caller's output open
  # (ctest would wait for it), and the Wine server does not belong to the caller's session.
  wine_display_start </dev/null || return 1
  echo "$DISPLAY $WINE_SESSION_XVFB" >"$dir/session"
  setsid wineserver -p </dev/null >/dev/null 2>&1
  # The first program boots the services; the ones after it find them running.
  setsid wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_shared_enter() {
  local dir=$1 display xvfb
  read -r display xvfb <"$dir/session" 2>/dev/null || { echo "wine-session: no shared session in $dir" >&2; return 1; }
  kill -0 "$xvfb" 2>/dev/null || { echo "wine-session: the shared session in $dir has ended" >&2; return 1; }
  wine_session_env
  export WINEPREFIX=$dir/prefix DISPLAY=$display
}

wine_shared_stop() {
  local dir=$1 display xvfb
  [ -d "$dir" ] || return 0
  [ -d "$dir/prefix" ] && WINEPREFIX=$dir/prefix wineserver -k >/dev/null 2>&1
  if read -r display xvfb <"$dir/session" 2>/dev/null && grep -q Xvfb "/proc/$xvfb/cmdline" 2>/dev/null; then
    kill "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
