# Sourced by scripts that run Windows programs: a throwaway Wine prefix and an Xvfb display for
# this run only (never the user's own prefix), both removed again when the script exits.
#   source scripts/wine-session.sh; wine_session_start
wine_session_start() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  WINE_SESSION_DIR=$(mktemp -d /tmp/korv-wine.XXXXXX)
  export WINEPREFIX=$WINE_SESSION_DIR/prefix
  local display=99
  while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
  Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_SESSION_XVFB=$!
  export DISPLAY=:$display
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
  trap wine_session_stop EXIT
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w
  # Wine links the profile folders (Desktop, Documents...) to $HOME; a search of C: must not
  # walk the user's home, so they become plain empty folders.
  local link
  for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
  done
}

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${WINE_SESSION_XVFB:-}" ] && kill "$WINE_SESSION_XVFB" 2>/dev/null
  [ -n "${WINE_SESSION_DIR:-}" ] && rm -rf "$WINE_SESSION_DIR"
  WINE_SESSION_XVFB=""; WINE_SESSION_DIR=""
}
