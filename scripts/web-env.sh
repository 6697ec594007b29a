# SPDX-License-Identifier: AGPL-3.0-or-later
# What Debian 12's emscripten needs on these machines, sourced by the web scripts. The builds
# themselves are presets (web-engine, web-engine-scalar, web-native, web-engine-tests,
# web-engine-bench in CMakePresets.json), which also set NODE_PATH and run the tests under node.

# node 20 does not search Debian's node modules, which emcc's JavaScript step imports.
export NODE_PATH=/usr/share/nodejs
# The glue that emscripten 3.1.6 writes loads its module with fetch() whenever fetch exists, and
# node's fetch cannot read a file path.
web_node=(node --no-experimental-fetch)
