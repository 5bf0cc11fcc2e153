# Sourced by the page test and the page benchmark: puppeteer-core, at the version tests/web's lock
# file names, to drive Debian's Chromium (/usr/bin/chromium; scripts/install-deps.sh web).
browser_modules() {
  local web
  web=$(dirname "${BASH_SOURCE[0]}")/../web
  [ -d "$web/node_modules/puppeteer-core" ] || (cd "$web" && npm ci --no-audit --no-fund)
}
