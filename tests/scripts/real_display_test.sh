#!/usr/bin/env bash
# Runs the RealDisplay tests of test_app under a real X server (Xvfb) with a window manager
# (openbox). Usage: real_display_test.sh TEST_APP
set -euo pipefail
KESTRINE_REAL_DISPLAY=1 exec "$(dirname "$0")/with_window_manager.sh" "$1" \
    --gtest_filter='RealDisplay.*'
