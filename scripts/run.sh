#!/usr/bin/env bash
# Installs what is missing, builds KalvoraV5 and starts it against the local
# demo lab (started here in the background, stopped when the program ends).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build-demo}
LAB_DIR=${LAB_DIR:-$BUILD_DIR/demo-lab}
LAB_PORT=${LAB_PORT:-18443}
# A picture upload that is repeated after a failure goes to the lab's other
# port.
LAB_PORT2=${LAB_PORT2:-18444}
bash "$ROOT/scripts/deps.sh"
mkdir -p "$LAB_DIR"
BUILD_DIR="$BUILD_DIR" bash "$ROOT/scripts/build.sh" -DKV_BUILD_TESTS=OFF \
  -DKV_ORDER_HOST="127.0.0.1:$LAB_PORT" -DKV_CONTENT_HOST="127.0.0.1:$LAB_PORT" \
  -DKV_UPLOAD_PORT="$LAB_PORT" -DKV_UPLOAD_PORT_ALT="$LAB_PORT2" \
  -DKV_EXTRA_CA_FILE="$LAB_DIR/ca.pem"
# True when something accepts connections on the local port.
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in "$LAB_PORT" "$LAB_PORT2"; do
  if listening "$port"; then
    echo "Port $port is already in use (is another demo lab still running?)." >&2
    exit 1
  fi
done
"$BUILD_DIR/bin/kvlab" --port "$LAB_PORT" --port2 "$LAB_PORT2" --dir "$LAB_DIR" \
  --scenario "${LAB_SCENARIO:-$ROOT/testlab/demo/orderapi-scenario.json}" &
LAB_PID=$!
trap 'kill $LAB_PID 2>/dev/null || true' EXIT
# The ca.pem of an earlier run is still there while the lab starts (it takes
# it away and writes it anew), so its presence says nothing: the lab is ready
# once both its ports listen, the second one opening only after ca.pem.
ready=
for _ in $(seq 100); do
  if ! kill -0 "$LAB_PID" 2>/dev/null; then
    echo "The demo lab did not start." >&2
    exit 1
  fi
  if listening "$LAB_PORT" && listening "$LAB_PORT2" && [ -s "$LAB_DIR/ca.pem" ]; then
    ready=1
    break
  fi
  sleep 0.2
done
if [ -z "$ready" ]; then
  echo "The demo lab does not listen on ports $LAB_PORT and $LAB_PORT2." >&2
  exit 1
fi
if [ -x "$BUILD_DIR/bin/KalvoraV5" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting KalvoraV5 under Xvfb." >&2
    xvfb-run -a "$BUILD_DIR/bin/KalvoraV5" "$@"
  else
    "$BUILD_DIR/bin/KalvoraV5" "$@"
  fi
else
  echo "KalvoraV5 is not built yet; the demo lab runs on https://127.0.0.1:$LAB_PORT (Ctrl+C ends it)." >&2
  wait $LAB_PID
fi
