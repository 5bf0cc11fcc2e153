#!/usr/bin/env bash
# Builds the page (preset "web") and drives it in Debian's headless Chromium and Firefox ESR with
# puppeteer-core (Firefox over WebDriver BiDi), and Chromium shown on an X server of the test's own
# (Xvfb), its real Save dialog answered from the keyboard with xdotool; and WebKitGTK's MiniBrowser
# on such a server, driven by WebKitWebDriver over plain WebDriver.
# The command-line tool (preset "linux") makes the big test package once. Screenshots go to
# build/web/screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."

scripts/install-deps.sh web
cmake --preset web >/dev/null
cmake --build --preset web
cmake --preset linux >/dev/null
cmake --build --preset linux --target kestrane
. tests/lib/browser.sh
browser_modules
node tests/web/page.test.js build/web
